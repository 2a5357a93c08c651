/*
 * Builds the widget for one paper over a shared PaperModel and keeps it in step with the model's
 * three signals. changed() reruns refresh, which resets every label, button and panel from the
 * model's getters. exercisesChanged() rebuilds the numbered cards, and countdownChanged() updates
 * only the countdown label. User input goes the other way: the buttons call startExam, handIn and
 * askForMore, and edits in the continue bar are copied into the model at once. Because the state
 * lives in the model, a view made anew over the same model shows the same cards, countdown and
 * typed fields. The header buttons open the wrong book, bank compose and diagnosis dialogs over
 * this view's window.
 */
#include "education/paper_view.h"

#include "api/education_read.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "education/paper_model.h"
#include "education/study_dialogs.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/flow_layout.h"
#include "ui/layout_clearing.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace torvane {

namespace {

constexpr qsizetype kMaxWeakChips = 30; // a report's weak points shown

// A horizontal rule in the education border colour; the layout it is added to takes it over as a
// child.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(
        theme::styleSheet(QStringLiteral("QFrame { color: %1; }"), {theme::education::border}));
    return line;
}

// A number of the report "as the server sends it"; 0 when missing.
QString reportNumber(const Json& report, const char* key) {
    // Any non-null value is passed through textOf as the server gave it; only a null value becomes
    // "0".
    const Json& value = eduValue(report, {key});
    return value.is_null() ? QStringLiteral("0") : textOf(value);
}

} // namespace

// Builds the column top to bottom in the order the widgets appear: header row, spinner, header
// info, divider, start button, status line, cards, continue bar, error, hand-in button and report.
// Labels start empty, and the first refresh fills them.
PaperView::PaperView(std::shared_ptr<PaperModel> model, QWidget* parent)
    : QFrame(parent)
    , model_(std::move(model))
    , title_(plainLabel(QString(), 14, QFont::DemiBold, false))
    , count_(colouredLabel(QString(), theme::education::hint, 12))
    , countdown_(colouredLabel(QString(), theme::education::red, 13, QFont::DemiBold))
    , loading_(new Spinner(18))
    , info_(new QWidget)
    , infoLayout_(new QVBoxLayout(info_))
    , start_(controls::button(QString(), controls::ButtonLook::primary))
    , status_(plainLabel(QString(), 13))
    , cards_(new QWidget)
    , cardsLayout_(new QVBoxLayout(cards_))
    , continueBar_(new QWidget)
    , countField_(new QLineEdit)
    , topicField_(new QLineEdit)
    , continue_(controls::button(QStringLiteral("继续出题"), controls::ButtonLook::secondary))
    , error_(colouredLabel(QString(), theme::education::red, 12))
    , handIn_(controls::button(QStringLiteral("交卷并查看报告"), controls::ButtonLook::primary))
    , report_(new QWidget)
    , reportLayout_(new QVBoxLayout(report_)) {
    setObjectName(QStringLiteral("paperView"));
    setStyleSheet(
        theme::styleSheet(QStringLiteral("QFrame#paperView { background: %1; border: 1px solid %2; "
                                         "border-radius: 12px; }"),
                          {theme::scaffoldBackground, theme::education::border}));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(title_);
    header->addWidget(count_);
    countdown_->setObjectName(QStringLiteral("paperCountdown"));
    header->addWidget(countdown_);
    header->addStretch();
    // Adds a text-look button to the header row after the stretch, so these buttons sit at the
    // right edge, and returns it for connecting.
    const auto headerButton = [this, header](const QString& text, const QString& name) {
        QPushButton* button = controls::button(text, controls::ButtonLook::text);
        button->setObjectName(name);
        header->addWidget(button);
        return button;
    };
    connect(headerButton(QStringLiteral("错题本"), QStringLiteral("openWrongBook")),
            &QPushButton::clicked, this, [this] { showWrongBook(dialogContext()); });
    connect(headerButton(QStringLiteral("题库组卷"), QStringLiteral("openBankCompose")),
            &QPushButton::clicked, this, [this] {
                // The context is captured by value, so the callback can still post its message
                // when the compose dialog reports a new paper. The current paper's id goes to the
                // dialog.
                const EducationContext context = dialogContext();
                showBankCompose(context, model_->paperId(), [context](qint64 paperId) {
                    context.message(QStringLiteral("已生成模拟卷 #") + QString::number(paperId) +
                                    QStringLiteral("，可在对话中说「打开我的模拟卷」查看"));
                });
            });
    connect(headerButton(QStringLiteral("学情诊断"), QStringLiteral("openDiagnosis")),
            &QPushButton::clicked, this, [this] { showDiagnosisModal(dialogContext()); });
    column->addLayout(header);
    column->addWidget(loading_, 0, Qt::AlignLeft);
    infoLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(info_);
    column->addWidget(divider());

    start_->setObjectName(QStringLiteral("startExam"));
    column->addWidget(start_, 0, Qt::AlignHCenter);
    status_->setObjectName(QStringLiteral("paperStatus"));
    column->addWidget(status_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(10);
    column->addWidget(cards_);

    auto* bar = new QVBoxLayout(continueBar_);
    bar->setContentsMargins(0, 4, 0, 0);
    bar->addWidget(colouredLabel(QStringLiteral("🔁 继续出题（追加到本卷，自动去重）"),
                                 theme::education::secondary, 12));
    auto* fields = new QHBoxLayout;
    // "题数" stays beside its field: a hint inside it would go once a number is typed.
    QLabel* countLabel = plainLabel(QStringLiteral("题数"), 13);
    countLabel->setObjectName(QStringLiteral("continueCountLabel"));
    countLabel->setBuddy(countField_);
    countField_->setObjectName(QStringLiteral("continueCount"));
    controls::styleField(countField_);
    controls::styleField(topicField_);
    countField_->setPlaceholderText(QStringLiteral("题数"));
    countField_->setInputMethodHints(Qt::ImhDigitsOnly);
    countField_->setMaximumWidth(72);
    // The fields start from the model's text, so a rebuilt view shows what was typed before; a new
    // model starts the count at "3".
    countField_->setText(model_->countText());
    topicField_->setObjectName(QStringLiteral("continueTopic"));
    topicField_->setPlaceholderText(QStringLiteral("主题/知识点（可选，如：三角函数）"));
    topicField_->setText(model_->topicText());
    continue_->setObjectName(QStringLiteral("continuePaper"));
    fields->addWidget(countLabel);
    fields->addWidget(countField_);
    fields->addWidget(topicField_, 1);
    fields->addWidget(continue_);
    bar->addLayout(fields);
    column->addWidget(continueBar_);
    column->addWidget(error_);
    handIn_->setObjectName(QStringLiteral("handInPaper"));
    column->addWidget(handIn_);
    reportLayout_->setContentsMargins(0, 4, 0, 0);
    report_->setObjectName(QStringLiteral("paperReport"));
    column->addWidget(report_);
    column->addStretch(); // a taller place leaves the room below, not between the cards

    // textEdited fires only for user edits and not for the setText calls above, so the fields
    // never write back the value they were just given.
    connect(countField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setCountText(text); });
    connect(topicField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setTopicText(text); });
    connect(continue_, &QPushButton::clicked, this, [this] { model_->askForMore(); });
    connect(start_, &QPushButton::clicked, this, [this] { model_->startExam(); });
    connect(handIn_, &QPushButton::clicked, this, [this] { model_->handIn(); });
    // The model is connected before the first rebuild and refresh, so a signal sent during load()
    // already reaches this view.
    connect(model_.get(), &PaperModel::changed, this, &PaperView::refresh);
    connect(model_.get(), &PaperModel::exercisesChanged, this, &PaperView::rebuildCards);
    connect(model_.get(), &PaperModel::countdownChanged, this, &PaperView::refreshCountdown);
    rebuildCards();
    refresh();
    // load() runs last, after the view already shows the model's current state. Per the model it
    // loads only once, so a second view over the same model does not ask again.
    model_->load();
}

EducationContext PaperView::dialogContext() {
    EducationContext context = model_->context();
    // Without a dialog host in the paper's context, dialogs open over the top-level window holding
    // this view. Only the local copy is changed, so the model's context stays as it was.
    if (!context.dialogHost)
        context.dialogHost = window();
    return context;
}

// Resets every widget from the model. It is called on each changed() and once from the
// constructor, and it rebuilds the header info and the report from scratch each time.
void PaperView::refresh() {
    const PaperModel& m = *model_;
    title_->setText(m.title());
    // The count is set both here and in rebuildCards, so it follows whichever of the two signals
    // arrives.
    count_->setText(QStringLiteral("共 %1 题").arg(m.exercises().size()));
    loading_->setVisible(m.loading());
    rebuildHeaderInfo();
    refreshCountdown();

    // Before an exam starts, the cards stay hidden and only the start button shows. Once the exam
    // runs, the button goes and the cards appear.
    const bool notStarted = m.notStarted();
    setVisibleIn(this, start_, notStarted);
    // While starting() is true, the button is disabled and reads "开考中…", so it cannot be clicked
    // again until the model's start has finished.
    setEnabledIn(this, start_, !m.starting());
    if (m.starting()) {
        start_->setText(QStringLiteral("开考中…"));
    } else {
        QString text = QStringLiteral("▶ 开始考试");
        // A duration adds the limit to the label, so 90 gives "▶ 开始考试（限时 90 分钟）"; without one the
        // label stays short.
        if (m.header() && m.header()->durationMin)
            text += QStringLiteral("（限时 ") + QString::number(*m.header()->durationMin) +
                    QStringLiteral(" 分钟）");
        start_->setText(text);
    }
    setVisibleIn(this, cards_, !notStarted);
    const bool isLocked = m.locked();
    status_->setVisible(isLocked);
    // The status shows only on a locked paper. It says the time ran out when the exam status is
    // "expired", and that the paper was handed in for any other locked state.
    status_->setText(m.examStatus() == QStringLiteral("expired")
                         ? QStringLiteral("⏰ 考试时间已到，试卷已自动收卷。")
                         : QStringLiteral("✅ 本卷已交卷。"));

    // The continue bar is shown only for papers that are not exams. Its button is enabled only
    // when the context holds a continue callback.
    setVisibleIn(this, continueBar_, !m.isExam());
    setEnabledIn(this, continue_, m.canContinue());
    error_->setText(m.error().value_or(QString()));
    error_->setVisible(m.error().has_value());
    // The hand-in button shows until a report arrives or the paper locks. It is disabled, with its
    // text changed, while a hand-in is in flight.
    setVisibleIn(this, handIn_, !m.report() && !isLocked);
    setEnabledIn(this, handIn_, !m.submitting());
    handIn_->setText(m.submitting() ? QStringLiteral("交卷中…") : QStringLiteral("交卷并查看报告"));
    rebuildReport();
}

void PaperView::refreshCountdown() {
    const QString& text = model_->countdownText();
    countdown_->setText(text);
    // The label hides outside an ongoing exam, even if text is left over from an earlier tick.
    countdown_->setVisible(model_->ongoing() && !text.isEmpty());
}

// Rebuilds the title and chips from the paper header; with no header yet, the whole block hides.
void PaperView::rebuildHeaderInfo() {
    clearLayout(infoLayout_);
    const std::optional<Paper>& header = model_->header();
    info_->setVisible(header.has_value());
    if (!header)
        return;
    infoLayout_->addWidget(plainLabel(header->title, 15, QFont::DemiBold));
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto chip = [flow](const QString& text) {
        flow->addWidget(chipLabel(text, theme::education::chipFill, theme::education::secondary));
    };
    // Subject and grade chips are skipped when absent or empty, and duration and pass score only
    // when absent. The full-score chip is always shown.
    if (header->subject && !header->subject->isEmpty())
        chip(QStringLiteral("学科：") + subjLabel(*header->subject));
    if (header->grade && !header->grade->isEmpty())
        chip(QStringLiteral("年级：") + *header->grade);
    if (header->durationMin)
        chip(QStringLiteral("时长：%1 分钟").arg(*header->durationMin));
    chip(QStringLiteral("满分：%1").arg(header->totalScore));
    if (header->passScore)
        chip(QStringLiteral("及格：%1").arg(*header->passScore));
    infoLayout_->addWidget(chips);
}

// Replaces every card with a new ExerciseCard over the model's shared card model, so state held in
// the card models outlives the rebuild.
void PaperView::rebuildCards() {
    clearLayout(cardsLayout_);
    const auto& exercises = model_->exercises();
    const auto total = exercises.size();
    for (qsizetype i = 0; i < total; ++i) {
        const auto& card = exercises[i];
        auto* badgeRow = new QHBoxLayout;
        // Numbers are one-based out of the total, so the first of 5 reads "第 1 / 5 题".
        badgeRow->addWidget(chipLabel(QStringLiteral("第 %1 / %2 题").arg(i + 1).arg(total),
                                      theme::education::blueFill, theme::education::blue));
        const QString& point = card->exercise().knowledgePoint;
        // A knowledge point takes the rest of the row and is cut to one line; without one, a
        // stretch keeps the badge at the left.
        if (!point.isEmpty()) {
            badgeRow->addWidget(elidedLabel(point, 1, 12, theme::education::hint), 1);
        } else {
            badgeRow->addStretch();
        }
        cardsLayout_->addLayout(badgeRow);
        cardsLayout_->addWidget(new ExerciseCard(card));
    }
    count_->setText(QStringLiteral("共 %1 题").arg(total));
}

// Rebuilds the report panel from the model's JSON report; with no report, the panel hides and
// stays empty.
void PaperView::rebuildReport() {
    clearLayout(reportLayout_);
    const std::optional<Json>& report = model_->report();
    report_->setVisible(report.has_value());
    if (!report)
        return;
    const Json& r = *report;
    reportLayout_->addWidget(plainLabel(QStringLiteral("📊 交卷报告"), 14, QFont::DemiBold));
    reportLayout_->addWidget(plainLabel(QStringLiteral("得分 ") + reportNumber(r, "earned") +
                                            QStringLiteral(" / ") + reportNumber(r, "totalScore"),
                                        18, QFont::Bold));
    auto* line = new QHBoxLayout;
    line->addWidget(
        plainLabel(QStringLiteral("正确率 ") + reportNumber(r, "accuracy") + QStringLiteral("%")));
    line->addWidget(plainLabel(QStringLiteral("答对 ") + reportNumber(r, "correctCount") +
                               QStringLiteral("/") + reportNumber(r, "totalCount")));
    // The pass label appears only when "passed" is a JSON boolean; any other value leaves it out.
    const Json& passed = eduValue(r, {"passed"});
    if (passed.is_boolean())
        line->addWidget(passed.get<bool>()
                            ? colouredLabel(QStringLiteral("已及格"), theme::education::green)
                            : colouredLabel(QStringLiteral("未及格"), theme::education::red));
    line->addStretch();
    reportLayout_->addLayout(line);
    QStringList weak;
    const Json& points = eduValue(r, {"weakPoints"});
    if (points.is_array()) {
        for (const Json& point : points) {
            // At most kMaxWeakChips points are kept: with 45 in the report, the loop stops after
            // the 30th.
            if (weak.size() == kMaxWeakChips)
                break;
            weak << textOf(point);
        }
    }
    // When weakPoints is not an array or has no entries, the all-mastered line replaces the chip
    // row.
    if (weak.isEmpty()) {
        reportLayout_->addWidget(plainLabel(QStringLiteral("薄弱知识点：无，掌握良好 🎉")));
        return;
    }
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(plainLabel(QStringLiteral("薄弱知识点："), 13, QFont::Normal, false));
    for (const QString& point : std::as_const(weak))
        flow->addWidget(chipLabel(point, theme::education::orangeFill, theme::education::orange));
    reportLayout_->addWidget(chips);
}

} // namespace torvane
