/*
 * Shows the learning dashboard, either for all subjects or for one. LearningPanelDialog first
 * shows the loading state, then a detached coroutine loads the progress and then the
 * recommendations; if either fails, loading ends with an error, and if both succeed, the data is
 * stored and refresh() draws every section from it. The fold toggles only flip a flag and call
 * refresh() again, without reloading. Subject tiles close this dialog and open that subject's
 * dashboard with opener_; suggestion buttons close it and ask the teacher; recent rows and the
 * history list redo an exercise. The second free function only builds a context from its parts.
 */
#include "education/learning_panel.h"

#include "api/api_client.h"
#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/education_dialog.h"
#include "education/education_format.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/flag_review.h"
#include "education/list_body.h"
#include "education/mastery_bar.h"
#include "education/practice_history.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/flow_layout.h"
#include "ui/outside_click_cover.h"
#include "ui/theme.h"
#include "ui/window_fit.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvane {

namespace {

// These are the counts shown while a list is folded; a toggle appears only when a list is longer
// than its count.
constexpr int kFoldedWeakPoints = 3;
constexpr int kFoldedSuggestions = 3;
constexpr int kRecentRows = 5;

// Shows a large bold centred number above a small grey caption.
QWidget* statTile(const QString& value, const QString& label) {
    auto* tile = new QWidget;
    auto* column = new QVBoxLayout(tile);
    QLabel* number = plainLabel(value, 20, QFont::Bold, false);
    number->setAlignment(Qt::AlignCenter);
    QLabel* caption = colouredLabel(label, theme::education::hint, 12);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    column->addWidget(caption);
    return tile;
}

QLabel* heading(const QString& text) {
    return plainLabel(text, 14, QFont::DemiBold);
}

QLabel* greyLine(const QString& text) {
    return colouredLabel(text, theme::education::hint, 13);
}

QLabel* boxLabel(const QString& text, const QColor& fill, const QColor& colour) {
    QLabel* label = plainLabel(text, 13);
    label->setStyleSheet(theme::styleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 8px; }"),
        {fill, colour}));
    return label;
}

// An empty knowledge point shows as "（未标注）" after the subject.
QString pointName(const QString& subject, const QString& point) {
    return subjLabel(subject) + QStringLiteral("·") +
           (point.isEmpty() ? QStringLiteral("（未标注）") : point);
}

// Only "high" and "low" have their own labels; any other priority, empty included, reads as "建议".
QString priorityName(const QString& priority) {
    if (priority == QLatin1String("high"))
        return QStringLiteral("高优先级");
    if (priority == QLatin1String("low"))
        return QStringLiteral("复习");
    return QStringLiteral("建议");
}

// The verdict of an attempt as a mark: none (a grey outline), correct or wrong.
QLabel* verdictMark(const std::optional<bool>& verdict) {
    if (!verdict)
        return colouredLabel(QStringLiteral("○"), theme::education::hint, 14);
    return *verdict ? colouredLabel(QStringLiteral("✔"), theme::education::green, 14)
                    : colouredLabel(QStringLiteral("✘"), theme::education::red, 14);
}

QPushButton* linkButton(const QString& text, const QString& name) {
    QPushButton* button = controls::button(text, controls::ButtonLook::text);
    button->setObjectName(name);
    return button;
}

class LearningPanelDialog : public EducationDialog {
public:
    // An empty subject string counts as no subject and gives the overall title.
    LearningPanelDialog(const EducationContext& context, LearningPanelArgs args)
        : EducationDialog(args.subject && !args.subject->isEmpty()
                              ? QStringLiteral("📊 ") + subjLabel(*args.subject) +
                                    QStringLiteral(" 学情")
                              : QStringLiteral("📊 学情看板"),
                          context, EducationDialog::hostOf(context))
        , opener_(context)
        , args_(std::move(args)) {
        setObjectName(QStringLiteral("learningPanel"));
        resize(640, 680);
        body_ = new EducationListBody;
        body_->layout()->setSpacing(10);
        auto* scroll = new QScrollArea;
        scroll->setWidget(body_);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // As wide as the dialog: long texts are cut to it, never scrolled to the side.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        content()->addWidget(scroll);
        connect(addAction(QStringLiteral("关闭"), QStringLiteral("closeLearningPanel")),
                &QPushButton::clicked, this, &QDialog::reject);
        refresh();
        startDetached(lcWorkbench, "loading the learning dashboard",
                      load(QPointer<LearningPanelDialog>(this), this->context().api(), args_));
    }

private:
    static QCoro::Task<void> load(QPointer<LearningPanelDialog> self,
                                  std::shared_ptr<ApiClient> client, LearningPanelArgs args) {
        if (!client)
            co_return;
        // The recommendations are requested only after the progress succeeds, and self is checked
        // after each await because the dialog may close meanwhile.
        const Outcome<LearningProgress> progress =
            co_await outcomeOf(ExerciseApi::progress(client, args.grade, args.subject, args.track));
        // If self is gone, the recommendations are never requested.
        if (!self)
            co_return;
        if (!progress.ok()) {
            self->failed(progress.failure());
            co_return;
        }
        const Outcome<QList<RecommendSuggestion>> suggestions = co_await outcomeOf(
            ExerciseApi::recommend(client, args.grade, args.subject, args.track));
        if (!self)
            co_return;
        if (!suggestions.ok()) {
            self->failed(suggestions.failure());
            co_return;
        }
        // loading_ is cleared here only when both loads succeed; failed() clears it on either
        // failure.
        self->loading_ = false;
        self->progress_ = progress.value();
        self->suggestions_ = suggestions.value();
        self->refresh();
    }

    void failed(const QString& text) {
        loading_ = false;
        error_ = QStringLiteral("加载学情失败：") + text;
        refresh();
    }

    // Each call redraws every section from stored data, so the fold flags take effect with no new
    // request.
    void refresh() {
        if (loading_) {
            body_->showLoading();
        } else if (error_) {
            body_->showError(*error_)->setObjectName(QStringLiteral("learningError"));
        } else {
            body_->showRows([this](QVBoxLayout* rows) { addSections(rows); });
        }
    }

    void addSections(QVBoxLayout* rows) {
        addOverview(rows);
        addSubjects(rows);
        addWeakPoints(rows);
        addSuggestions(rows);
        addRecent(rows);
        // The review link is shown only when canReview is set; the shown code does no other check.
        if (args_.canReview) {
            QPushButton* review =
                linkButton(QStringLiteral("纠错审核"), QStringLiteral("openReview"));
            connect(review, &QPushButton::clicked, this, [this] { showFlagReview(context()); });
            rows->addWidget(review, 0, Qt::AlignLeft);
        }
    }

    // Each section is an empty named widget added to rows first; its caller then puts a layout on
    // it and fills it.
    static QWidget* section(QVBoxLayout* rows, const char* name) {
        auto* widget = new QWidget;
        widget->setObjectName(QString::fromLatin1(name));
        rows->addWidget(widget);
        return widget;
    }

    void addOverview(QVBoxLayout* rows) {
        auto* row = new QHBoxLayout(section(rows, "learningOverview"));
        row->addWidget(statTile(QString::number(progress_.attempts()), QStringLiteral("练习次数")));
        row->addWidget(statTile(onePlacePercent(progress_.accuracy()), QStringLiteral("正确率")));
        row->addWidget(
            statTile(onePlacePercent(progress_.overallMastery()), QStringLiteral("平均掌握度")));
        row->addWidget(
            statTile(QString::number(progress_.distinctExercises()), QStringLiteral("已练习题")));
    }

    void addSubjects(QVBoxLayout* rows) {
        auto* column = new QVBoxLayout(section(rows, "learningSubjects"));
        column->setContentsMargins(0, 0, 0, 0);
        if (args_.subject && !args_.subject->isEmpty()) {
            // With one subject, its mastery is the first subject entry if there is one, else the
            // overall mastery.
            const double m = progress_.subjects.isEmpty() ? progress_.overallMastery()
                                                          : progress_.subjects.first().mastery;
            column->addWidget(plainLabel(subjLabel(*args_.subject) + QStringLiteral(" · 掌握度")));
            column->addWidget(colouredLabel(onePlacePercent(m), masteryColour(m), 24, QFont::Bold));
            column->addWidget(new MasteryBar(m));
            return;
        }
        if (progress_.subjects.isEmpty()) {
            column->addWidget(greyLine(QStringLiteral("暂无分科掌握度数据")));
            return;
        }
        column->addWidget(heading(QStringLiteral("分科掌握度（点击查看单科）")));
        auto* tiles = new QWidget;
        auto* flow = new FlowLayout(tiles, 8, 8);
        for (const SubjectMastery& s : progress_.subjects.mid(0, kMaxShownRows)) {
            QPushButton* tile = controls::button(QString(), controls::ButtonLook::secondary);
            tile->setObjectName(QStringLiteral("subjectTile"));
            tile->setProperty("subject", s.subject);
            tile->setFixedWidth(150);
            auto* inner = new QVBoxLayout(tile);
            inner->addWidget(plainLabel(subjLabel(s.subject), 13, QFont::DemiBold, false));
            inner->addWidget(new MasteryBar(s.mastery));
            inner->addWidget(colouredLabel(wholePercent(s.mastery), masteryColour(s.mastery), 12));
            // A button's size hint knows nothing of the labels laid out inside it.
            tile->setMinimumHeight(std::max(64, inner->sizeHint().height()));
            connect(tile, &QPushButton::clicked, this,
                    [this, subject = s.subject] { openSubject(subject); });
            flow->addWidget(tile);
        }
        column->addWidget(tiles);
    }

    // A tile closes this dashboard and opens the one of its subject, from where this one was.
    void openSubject(const QString& subject) {
        // args is copied so that only the new dashboard gets the subject. Both values are copied
        // to locals before close(), so the new dashboard does not read this dialog's members after
        // it closes.
        LearningPanelArgs args = args_;
        args.subject = subject;
        const EducationContext opener = opener_;
        close();
        showLearningPanel(opener, args);
    }

    void addWeakPoints(QVBoxLayout* rows) {
        auto* column = new QVBoxLayout(section(rows, "learningWeakPoints"));
        column->setContentsMargins(0, 0, 0, 0);
        // The "no weak points" line shows only when all three lists are empty. The mastered or
        // review boxes can show with no chips below them.
        if (progress_.weakPoints.isEmpty() && progress_.mastered.isEmpty() &&
            progress_.reviewDue.isEmpty()) {
            column->addWidget(greyLine(QStringLiteral("暂无薄弱点 🎉")));
            return;
        }
        column->addWidget(heading(QStringLiteral("薄弱点")));
        if (!progress_.mastered.isEmpty()) {
            QStringList names;
            for (const MasteredPoint& p : progress_.mastered.mid(0, kMaxShownRows))
                names << pointName(p.subject, p.knowledgePoint);
            // The count is the full number of mastered points, while the names listed stop at
            // kMaxShownRows.
            column->addWidget(boxLabel(QStringLiteral("🎉 太棒了！最近攻克了 %1 个知识点：")
                                               .arg(progress_.mastered.size()) +
                                           names.join(QStringLiteral("、")),
                                       theme::education::greenFill, theme::education::green));
        }
        if (!progress_.reviewDue.isEmpty())
            column->addWidget(boxLabel(QStringLiteral("⏰ %1 个知识点超过 14 天没练了，该复习啦")
                                           .arg(progress_.reviewDue.size()),
                                       theme::education::orangeFill, theme::education::orange));
        if (progress_.weakPoints.isEmpty())
            return;
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("weakChips"));
        auto* flow = new FlowLayout(chips, 6, 6);
        const auto& points = progress_.weakPoints;
        // For example, with 7 weak points the folded view shows 3 chips and "查看全部薄弱点（7）"; the
        // expanded view shows min(7, kMaxShownRows) chips and "收起".
        const qsizetype shown = weakExpanded_
                                    ? std::min(points.size(), kMaxShownRows)
                                    : std::min<qsizetype>(points.size(), kFoldedWeakPoints);
        for (qsizetype i = 0; i < shown; ++i) {
            const WeakPoint& p = points[i];
            QString text = subjLabel(p.subject) + QStringLiteral("·") + p.knowledgePoint +
                           QStringLiteral("（") + wholePercent(p.mastery) + QStringLiteral("）");
            // Points under observation get an eye, the suffix "待观察" and the orange fill. Any point
            // with correctToPass of 1 or more also gets "再对N题".
            if (p.observing())
                text = QStringLiteral("👁 ") + text + QStringLiteral(" 待观察");
            if (p.correctToPass >= 1)
                text += QStringLiteral(" · 再对%1题").arg(p.correctToPass);
            flow->addWidget(fittingChipLabel(
                text, p.observing() ? theme::education::orangeFill : theme::education::chipFill,
                theme::education::text));
        }
        column->addWidget(chips);
        if (points.size() > kFoldedWeakPoints) {
            QPushButton* more = linkButton(
                weakExpanded_ ? QStringLiteral("收起")
                              : QStringLiteral("查看全部薄弱点（%1）").arg(points.size()),
                QStringLiteral("toggleWeakPoints"));
            connect(more, &QPushButton::clicked, this, [this] {
                weakExpanded_ = !weakExpanded_;
                // Only this flag changes; the suggestions' fold state is kept through the redraw.
                refresh();
            });
            column->addWidget(more, 0, Qt::AlignRight);
        }
    }

    void addSuggestions(QVBoxLayout* rows) {
        auto* column = new QVBoxLayout(section(rows, "learningSuggestions"));
        column->setContentsMargins(0, 0, 0, 0);
        if (suggestions_.isEmpty()) {
            column->addWidget(greyLine(QStringLiteral("暂无推荐练习")));
            return;
        }
        column->addWidget(
            heading(QStringLiteral("🤖 推荐练习（薄弱点优先 / 间隔复习）")));
        // Folded, at most kFoldedSuggestions cards show; expanded, at most kMaxShownRows.
        const qsizetype shown = suggestionsExpanded_
                                    ? std::min(suggestions_.size(), kMaxShownRows)
                                    : std::min<qsizetype>(suggestions_.size(), kFoldedSuggestions);
        for (qsizetype i = 0; i < shown; ++i) {
            const RecommendSuggestion& s = suggestions_[i];
            auto* card = new QFrame;
            card->setObjectName(QStringLiteral("suggestionCard"));
            auto* row = new QHBoxLayout(card);
            auto* text = new QVBoxLayout;
            QString title = subjLabel(s.subject);
            // A missing or empty knowledge point leaves the subject alone as the title.
            if (s.knowledgePoint && !s.knowledgePoint->isEmpty())
                title += QStringLiteral("·") + *s.knowledgePoint;
            ElidedText* heading = elidedLabel(title, 1);
            heading->setFont(theme::font(13, QFont::DemiBold));
            text->addWidget(heading);
            text->addWidget(elidedLabel(priorityName(s.priority) + QStringLiteral(" · ") + s.reason,
                                        2, 12, theme::education::hint));
            row->addLayout(text, 1);
            QPushButton* ask =
                controls::button(QStringLiteral("让老师出这题"), controls::ButtonLook::secondary);
            ask->setObjectName(QStringLiteral("askSuggestion"));
            // The context is copied before close(), so the prompt is sent after the dialog closes
            // without reading its members.
            connect(ask, &QPushButton::clicked, this, [this, prompt = s.prompt] {
                const EducationContext context = this->context();
                close();
                context.ask(prompt);
            });
            row->addWidget(ask);
            column->addWidget(card);
        }
        if (suggestions_.size() > kFoldedSuggestions) {
            QPushButton* more =
                linkButton(suggestionsExpanded_
                               ? QStringLiteral("收起")
                               : QStringLiteral("查看全部推荐（%1）").arg(suggestions_.size()),
                           QStringLiteral("toggleSuggestions"));
            connect(more, &QPushButton::clicked, this, [this] {
                suggestionsExpanded_ = !suggestionsExpanded_;
                refresh();
            });
            column->addWidget(more, 0, Qt::AlignRight);
        }
    }

    void addRecent(QVBoxLayout* rows) {
        if (progress_.recent.isEmpty())
            return;
        auto* column = new QVBoxLayout(section(rows, "learningRecent"));
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(heading(QStringLiteral("最近练习（点击可重做）")));
        const auto& recent = progress_.recent;
        // At most kRecentRows attempts are shown here; the history link appears only when there
        // are more.
        for (qsizetype i = 0; i < std::min<qsizetype>(recent.size(), kRecentRows); ++i) {
            const RecentAttempt& a = recent[i];
            QPushButton* row = controls::button(QString(), controls::ButtonLook::text);
            row->setObjectName(QStringLiteral("recentRow"));
            fitHeightToWidth(row);
            row->setMinimumHeight(48);
            auto* line = new QHBoxLayout(row);
            line->addWidget(verdictMark(a.isCorrect));
            auto* text = new QVBoxLayout;
            text->addWidget(
                elidedLabel(a.prompt.isEmpty() ? QStringLiteral("(习题)") : a.prompt, 1));
            text->addWidget(
                colouredLabel(subjLabel(a.subject) + QStringLiteral(" · ") + typeLabel(a.type),
                              theme::education::hint, 12));
            line->addLayout(text, 1);
            line->addWidget(colouredLabel(QStringLiteral("↻"), theme::education::blue, 14));
            connect(row, &QPushButton::clicked, this, [this, id = a.exerciseId] { redo(id); });
            column->addWidget(row);
        }
        if (recent.size() > kRecentRows) {
            QPushButton* all =
                linkButton(QStringLiteral("🕘 查看全部历史"), QStringLiteral("openHistory"));
            connect(all, &QPushButton::clicked, this, [this] {
                // The history list can call back after this dashboard has closed, so redo runs
                // only while self is alive.
                const QPointer<LearningPanelDialog> self(this);
                showPracticeHistory(context(), args_, [self](qint64 id) {
                    if (self)
                        self->redo(id);
                });
            });
            column->addWidget(all, 0, Qt::AlignRight);
        }
    }

    void redo(qint64 exerciseId) {
        redoExercise(exerciseId, QStringLiteral("重做练习"), "redoing an exercise");
    }

    EducationContext opener_;
    LearningPanelArgs args_;
    EducationListBody* body_;
    bool loading_ = true;
    std::optional<QString> error_;
    LearningProgress progress_;
    QList<RecommendSuggestion> suggestions_;
    bool weakExpanded_ = false;
    bool suggestionsExpanded_ = false;
};

} // namespace

// The dashboard opens through openClosingOnOutsidePress and is returned already open.
EducationDialog* showLearningPanel(const EducationContext& context, const LearningPanelArgs& args) {
    auto* dialog = new LearningPanelDialog(context, args);
    openClosingOnOutsidePress(dialog);
    return dialog;
}

// Builds a context from the client, the ask callback and the parent as dialog host, then opens the
// dashboard as the other overload does.
EducationDialog* showLearningPanel(QWidget* parent, const std::shared_ptr<ApiClient>& client,
                                   QString grade, bool canReview,
                                   std::function<void(const QString& prompt)> onAsk,
                                   std::optional<QString> track, std::optional<QString> subject) {
    EducationContext context;
    context.setClient(client);
    context.onAsk = std::move(onAsk);
    context.dialogHost = parent;
    return showLearningPanel(context, LearningPanelArgs{std::move(grade), canReview,
                                                        std::move(track), std::move(subject)});
}

} // namespace torvane
