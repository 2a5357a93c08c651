/*
 * Shows a modal study diagnosis: a report fetched from the exercise API, drawn as six overview
 * tiles and up to ten coloured focus chips, and a button that asks the server to build a
 * diagnostic paper. The constructor draws a spinner and starts the load as a detached coroutine.
 * finishLoad stores the report or a notice, and refresh rebuilds the whole body from the dialog's
 * state fields. Starting follows the same path through start, runStart and finishStart, which
 * either hands over to the paper dialog or shows a notice. Both coroutines reach the dialog only
 * through a QPointer, so a dialog closed while a request runs is left alone.
 */
#include "api/api_client.h"
#include "api/education_read.h"
#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/education_dialog.h"
#include "education/education_format.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "education/study_dialogs.h"
#include "ui/flow_layout.h"
#include "ui/layout_clearing.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Only the first ten focus entries become chips; the rest of the list is not drawn.
constexpr int kMaxFocusChips = 10;

// One focus reason's label and chip colour.
struct FocusReason {
    QString label;
    QColor fill;
};

// Any reason other than the two matched here, an empty or missing one included, falls to the last
// label and the blue fill.
FocusReason focusReason(const QString& reason) {
    if (reason == QLatin1String("weak"))
        return {QStringLiteral("薄弱"), theme::education::redFill};
    if (reason == QLatin1String("observing"))
        return {QStringLiteral("待观察"), theme::education::orangeFill};
    return {QStringLiteral("未练"), theme::education::blueFill};
}

// "知识点总数" and the like: a large value above a small label.
QWidget* overviewTile(const QString& value, const QString& label) {
    // The tile has no parent until the caller adds it to the grid, which takes ownership.
    auto* tile = new QWidget;
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(6, 4, 6, 4);
    QLabel* number = plainLabel(value, 20, QFont::Bold, false);
    number->setAlignment(Qt::AlignCenter);
    QLabel* caption = colouredLabel(label, theme::education::hint, 12);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    column->addWidget(caption);
    return tile;
}

class DiagnosisDialog : public EducationDialog {
public:
    // The host is resolved from the caller's context before the base class replaces that context's
    // host with this dialog.
    explicit DiagnosisDialog(const EducationContext& context)
        : EducationDialog(QStringLiteral("📈 学情诊断"), context, EducationDialog::hostOf(context)) {
        setObjectName(QStringLiteral("diagnosisDialog"));
        resize(520, 560);
        body_ = new QWidget;
        bodyLayout_ = new QVBoxLayout(body_);
        auto* scroll = new QScrollArea;
        scroll->setWidget(body_);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        content()->addWidget(scroll);
        connect(addAction(QStringLiteral("关闭"), QStringLiteral("closeDiagnosis")),
                &QPushButton::clicked, this, &QDialog::reject);
        start_ = addAction(QStringLiteral("🚀 开始诊断练习"), QStringLiteral("startDiagnosis"),
                           controls::ButtonLook::primary);
        connect(start_, &QPushButton::clicked, this, &DiagnosisDialog::start);
        // The first refresh runs while loading_ is still true, so the body is a spinner and the
        // start button is disabled.
        refresh();
        // The client is taken now through api(), which gives null once the context's session has
        // ended; load then reports the not-logged-in failure.
        startDetached(lcWorkbench, "loading the diagnosis",
                      load(QPointer<DiagnosisDialog>(this), this->context().api()));
    }

private:
    static QCoro::Task<void> load(QPointer<DiagnosisDialog> self,
                                  std::shared_ptr<ApiClient> client) {
        // Without a client no request is made; the dialog, if still open, leaves the loading state
        // with a failure notice.
        if (!client) {
            if (self)
                self->finishLoad(Outcome<std::optional<Json>>::failed(QStringLiteral("未登录")));
            co_return;
        }
        const Outcome<std::optional<Json>> outcome =
            co_await outcomeOf(ExerciseApi::diagnosis(client));
        // The await can outlast the dialog; the QPointer is null then and the outcome is dropped.
        if (self)
            self->finishLoad(outcome);
    }

    void finishLoad(const Outcome<std::optional<Json>>& outcome) {
        // Loading ends on both paths, so the spinner never stays after a failure.
        loading_ = false;
        // On success report_ takes the reply as is, which may itself be an empty optional; the
        // body then shows only the heading and the no-data hint.
        if (outcome.ok())
            report_ = outcome.value();
        else
            notice_ = QStringLiteral("加载诊断报告失败：") + outcome.failure();
        refresh();
    }

    QList<Json> focus() const {
        QList<Json> out;
        // A missing report or a "focus" value that is not an array gives an empty list, which
        // disables the start button.
        const Json& list = report_ ? eduValue(*report_, {"focus"}) : Json();
        if (list.is_array()) {
            for (const Json& entry : list)
                out.append(entry);
        }
        return out;
    }

    void refresh() {
        // Every call rebuilds the body from scratch, so each state change only sets fields and
        // calls refresh.
        clearLayout(bodyLayout_);
        // The button is usable only when the report is loaded, no start is pending and there is at
        // least one focus entry.
        start_->setEnabled(!loading_ && !starting_ && !focus().isEmpty());
        start_->setText(starting_ ? QStringLiteral("开始中…") : QStringLiteral("🚀 开始诊断练习"));
        if (loading_) {
            bodyLayout_->addWidget(new Spinner(22), 0, Qt::AlignCenter);
            return;
        }
        // Once set, a notice is shown on every later rebuild until another one replaces it.
        if (notice_) {
            QLabel* notice = colouredLabel(*notice_, theme::education::darkAmber, 13);
            notice->setObjectName(QStringLiteral("diagnosisNotice"));
            bodyLayout_->addWidget(notice);
        }
        const Json& overview = report_ ? eduValue(*report_, {"overview"}) : Json();
        // The tiles appear only when the report carries an "overview" object.
        if (overview.is_object()) {
            auto* tiles = new QWidget;
            tiles->setObjectName(QStringLiteral("diagnosisOverview"));
            auto* grid = new QGridLayout(tiles);
            const auto count = [&](const char* key) {
                return QString::number(eduInt(eduValue(overview, {key})));
            };
            const auto percent = [&](const char* key) {
                return wholePercent(eduDouble(eduValue(overview, {key})));
            };
            const QList<std::pair<QString, QString>> cells{
                {count("kpTotal"), QStringLiteral("知识点总数")},
                {count("kpWeak"), QStringLiteral("薄弱知识点")},
                {percent("coverage"), QStringLiteral("已练习覆盖")},
                {count("attempts"), QStringLiteral("累计作答")},
                {percent("accuracy"), QStringLiteral("总正确率")},
                {count("kpStrong"), QStringLiteral("已掌握")}};
            // Six cells fill a grid three wide: cell 4, the accuracy, lands in row 1, column 1.
            for (int i = 0; i < cells.size(); ++i)
                grid->addWidget(overviewTile(cells[i].first, cells[i].second), i / 3, i % 3);
            bodyLayout_->addWidget(tiles);
        }
        bodyLayout_->addWidget(plainLabel(QStringLiteral("🎯 诊断聚焦（薄弱 → 待观察 → 未练习）"),
                                          14, QFont::DemiBold));
        const QList<Json> entries = focus();
        if (entries.isEmpty()) {
            bodyLayout_->addWidget(
                colouredLabel(QStringLiteral("暂无数据：先做几道题或让老师出题，再来诊断吧～"),
                              theme::education::hint));
        } else {
            auto* chips = new QWidget;
            chips->setObjectName(QStringLiteral("diagnosisFocus"));
            auto* flow = new FlowLayout(chips, 6, 6);
            // Each chip reads subject, knowledge point and reason label; the mastery percentage is
            // added only when the entry has one, so 0.42 adds " 42%".
            for (const Json& entry : entries.mid(0, kMaxFocusChips)) {
                const FocusReason reason = focusReason(eduText(entry, {"reason"}));
                QString text = subjLabel(eduText(entry, {"subject"})) + QStringLiteral("·") +
                               eduText(entry, {"knowledgePoint"}) + QLatin1Char(' ') + reason.label;
                const Json& mastery = eduValue(entry, {"mastery"});
                if (!mastery.is_null())
                    text += QLatin1Char(' ') + wholePercent(eduDouble(mastery));
                flow->addWidget(chipLabel(text, reason.fill, theme::education::text));
            }
            bodyLayout_->addWidget(chips);
        }
        // The stretch keeps the content at the top of the scroll area.
        bodyLayout_->addStretch();
    }

    void start() {
        // A second click while a start is pending does nothing; refresh also disables the button.
        if (starting_)
            return;
        starting_ = true;
        // Redrawing now shows the pending text on the button before the request goes out.
        refresh();
        startDetached(lcWorkbench, "starting a diagnosis",
                      runStart(QPointer<DiagnosisDialog>(this), context().api()));
    }

    static QCoro::Task<void> runStart(QPointer<DiagnosisDialog> self,
                                      std::shared_ptr<ApiClient> client) {
        // As in load, a missing client ends in a not-logged-in notice without a request.
        if (!client) {
            if (self)
                self->finishStart(Outcome<std::optional<Json>>::failed(QStringLiteral("未登录")));
            co_return;
        }
        const Outcome<std::optional<Json>> outcome =
            co_await outcomeOf(ExerciseApi::startDiagnosis(client));
        if (self)
            self->finishStart(outcome);
    }

    void finishStart(const Outcome<std::optional<Json>>& outcome) {
        // The pending state ends on every path, so the button can be used again unless the paper
        // replaced the dialog.
        starting_ = false;
        if (!outcome.ok()) {
            notice_ = QStringLiteral("开始诊断失败：") + outcome.failure();
        } else if (const std::optional<Json>& reply = outcome.value();
                   reply && eduPaperId(*reply, {"paperId"})) {
            // The diagnostic paper takes the dialog's place, over what the dialog was over.
            EducationContext paperContext = context();
            // The paper opens over this dialog's parent, not over this dialog, which is about to
            // close; onContinue is cleared so the paper offers no way to grow.
            paperContext.dialogHost = parentWidget();
            paperContext.onContinue = nullptr;
            // The id is read before close(), which with WA_DeleteOnClose deletes the dialog later;
            // the return skips the refresh of a closing dialog.
            const qint64 paperId = *eduPaperId(*reply, {"paperId"});
            close();
            showPaperDialog(paperContext, paperId);
            return;
        } else if (reply && eduValue(*reply, {"gaps"}).is_array() &&
                   !eduValue(*reply, {"gaps"}).empty()) {
            // Each gap's knowledge point is put in corner brackets, so gaps A and B give "「A」「B」".
            QString points;
            for (const Json& gap : eduValue(*reply, {"gaps"}))
                points +=
                    QStringLiteral("「") + eduText(gap, {"knowledgePoint"}) + QStringLiteral("」");
            notice_ = QStringLiteral("题库暂无匹配题目：") + points +
                      QStringLiteral(" 等，可在对话中请老师出题后再诊断");
        } else {
            // A reply with neither a paper id nor any gaps, or no reply at all, gets this generic
            // notice.
            notice_ = QStringLiteral("开始诊断失败，请重试");
        }
        refresh();
    }

    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QPushButton* start_;
    // True from construction until the first load ends, whatever its outcome.
    bool loading_ = true;
    bool starting_ = false;
    // Empty until a load succeeds with a reply.
    std::optional<Json> report_;
    std::optional<QString> notice_;
};

} // namespace

// open() shows the dialog without blocking; it deletes itself when closed, so the returned pointer
// is valid only while it is open.
EducationDialog* showDiagnosisModal(const EducationContext& context) {
    auto* dialog = new DiagnosisDialog(context);
    dialog->open();
    return dialog;
}

// Builds the diagnostic paper's dialog over the context's host, with the given paper id and no
// exercises passed in.
EducationDialog* showPaperDialog(const EducationContext& context, qint64 paperId) {
    auto* dialog = new EducationDialog(QStringLiteral("学情诊断卷"), context,
                                       EducationDialog::hostOf(context));
    dialog->setObjectName(QStringLiteral("paperDialog"));
    // The maximum equals the initial size, so window placement can shrink the dialog but never
    // grow it past 720 by 640.
    dialog->setMaximumSize(720, 640);
    dialog->resize(720, 640);
    dialog->titleLabel()->hide();
    auto model = std::make_shared<PaperModel>(paperId, QList<Exercise>(), dialog->context());
    model->setParent(nullptr);
    auto* scroll = new QScrollArea;
    scroll->setWidget(new PaperView(model));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    dialog->content()->addWidget(scroll);
    QObject::connect(dialog->addAction(QStringLiteral("关闭"), QStringLiteral("closePaper")),
                     &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    return dialog;
}

} // namespace torvane
