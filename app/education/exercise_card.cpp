/*
 * Builds the answer card for one exercise as a view over a shared ExerciseCardModel and keeps it
 * in step with that model. The constructor stacks, top to bottom, the chips, the question, an
 * optional figure, the input that buildInput picks by exercise type, the error line, the buttons,
 * the exam note, the report form from buildReportForm and the result panel. Inputs and buttons
 * only forward to model calls. Each time the model emits changed, refresh writes its state back
 * into every widget and rebuilds the result panel. WrappedChoice is an option button that paints
 * only its indicator and lays out a wrapping ElidedText beside it.
 */
#include "education/exercise_card.h"

#include "api/education_read.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/exercise_card_model.h"
#include "education/exercise_figure.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/flow_layout.h"
#include "ui/layout_clearing.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/text_helpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>
#include <type_traits>

namespace torvane {

namespace {

// A text field `lines` lines high.
QPlainTextEdit* linesField(const QString& placeholder, int lines) {
    // The height is the font's line spacing times `lines`, plus a fixed 14 px. For example, an 18
    // px spacing and 3 lines give a 68 px field.
    auto* field = new QPlainTextEdit;
    field->setPlaceholderText(placeholder);
    field->setFont(theme::font(13));
    const int line = field->fontMetrics().lineSpacing();
    field->setFixedHeight(line * lines + 14);
    return field;
}

// Gives the shortest text that reads back as the same double, with ".0" added to a whole number: 5
// becomes "5.0", 2.5 stays "2.5", and 1e+20 keeps its exponent.
QString shortestNumber(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Each value goes through textOf. An empty list gives an empty string, which the result panel's
// line helper then skips.
QString joined(const QList<Json>& values, const QString& separator) {
    QStringList texts;
    for (const Json& value : values)
        texts << textOf(value);
    return texts.join(separator);
}

// Turns pointer and keyboard input of a locked card's input off, keeping its look.
void setInputLocked(QWidget* input, bool locked) {
    if (!input)
        return;
    // Mouse transparency lets clicks pass through to the card, and no widget is disabled, so the
    // input keeps its normal look. On unlock, buttons get TabFocus and every other child gets
    // StrongFocus, whatever policy it had before.
    input->setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    const auto children = input->findChildren<QWidget*>();
    for (QWidget* child : children) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents, locked);
        if (locked)
            child->setFocusPolicy(Qt::NoFocus);
        else if (qobject_cast<QAbstractButton*>(child))
            child->setFocusPolicy(Qt::TabFocus);
        else
            child->setFocusPolicy(Qt::StrongFocus);
        // Text fields become read-only rather than disabled, so their text stays shown and
        // selectable in the normal style.
        if (auto* edit = qobject_cast<QLineEdit*>(child))
            edit->setReadOnly(locked);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(child))
            edit->setReadOnly(locked);
    }
}

// Lines of one option's text; a longer one ends with "…".
constexpr int kOptionLines = 20;

// An option's radio button or check box with its text beside the indicator, wrapped within
// the card (inside a word longer than a line too): a button's own text never wraps, so one
// long option would widen the card and the sheet around it. The whole row takes the click.
template <typename Button> class WrappedChoice final : public Button {
public:
    // The accessible name keeps the whole option text even when the label cuts it at kOptionLines.
    // The label ignores the mouse so a click on it reaches the button. The height-for-width policy
    // makes layouts ask heightForWidth for the wrapped text's height.
    explicit WrappedChoice(const QString& text)
        : label_(new ElidedText(kOptionLines, this)) {
        this->setAccessibleName(text);
        label_->setObjectName(QStringLiteral("optionText"));
        label_->setText(text);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
    }

    const QString& shownText() const { return label_->text(); }

    // Width is the indicator column plus the text's preferred width; height is at least one band,
    // so a short option still fits its indicator.
    QSize sizeHint() const override {
        const QSize text = label_->sizeHint();
        return {textLeft() + text.width(), std::max(band(), text.height())};
    }
    // Only the indicator column and one band are required, so the layout can narrow the button and
    // the text wraps instead of widening the card.
    QSize minimumSizeHint() const override { return {textLeft(), band()}; }
    bool hasHeightForWidth() const override { return true; }
    // The text gets the width left after the indicator, at least 1 px. For example, 300 px with
    // textLeft 24 asks the label for its height at 276 px.
    int heightForWidth(int width) const override {
        return std::max(band(), label_->heightForWidth(std::max(1, width - textLeft())));
    }

protected:
    // Any point in the button's rect counts as a hit, so clicking the wrapped text toggles the
    // option too.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

    void resizeEvent(QResizeEvent* event) override {
        Button::resizeEvent(event);
        const int width = std::max(1, this->width() - textLeft());
        // Centres the first text line within the band. For example, a 20 px band and 16 px line
        // spacing give top 2; a band shorter than a line gives 0.
        const int top = std::max(0, (band() - label_->fontMetrics().lineSpacing()) / 2);
        label_->setGeometry(textLeft(), top, width, label_->heightForWidth(width));
    }

    // The indicator alone, beside the first line of the text.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option = indicatorOption();
        // Capping the rect at the band keeps the style from centring the indicator on the full
        // height of a multi-line option.
        option.rect.setHeight(band());
        painter.drawControl(kControl, option);
    }

private:
    // Chooses the radio or check-box style elements at compile time from the Button type.
    static constexpr bool kRadio = std::is_same_v<Button, QRadioButton>;
    static constexpr QStyle::ControlElement kControl =
        kRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox;

    // The text is cleared so the style measures and draws the indicator as if the button had no
    // label; the text is shown by label_ instead.
    QStyleOptionButton indicatorOption() const {
        QStyleOptionButton option;
        this->initStyleOption(&option);
        option.text.clear();
        return option;
    }
    // Where the text begins: after the indicator and the style's spacing.
    int textLeft() const {
        const QStyleOptionButton option = indicatorOption();
        return this->style()
            ->subElementRect(kRadio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                             &option, this)
            .left();
    }
    // The height of the indicator's line: the indicator or a line of text, the higher.
    int band() const {
        const QStyleOptionButton option = indicatorOption();
        const int indicator = this->style()
                                  ->subElementRect(kRadio ? QStyle::SE_RadioButtonIndicator
                                                          : QStyle::SE_CheckBoxIndicator,
                                                   &option, this)
                                  .height();
        return std::max(indicator, label_->fontMetrics().lineSpacing());
    }

    ElidedText* label_;
};

} // namespace

// submitSpinner_ is created as a child of submit_, and resultLayout_ on result_, so both depend on
// those members being declared, and therefore built, first.
ExerciseCard::ExerciseCard(std::shared_ptr<ExerciseCardModel> model, QWidget* parent)
    : QFrame(parent)
    , model_(std::move(model))
    , layout_(new QVBoxLayout(this))
    , error_(colouredLabel(QString(), theme::education::red, 12))
    , submit_(controls::button(QString(), controls::ButtonLook::primary))
    , submitSpinner_(new Spinner(14, 2, theme::education::cardFill, submit_))
    , ask_(controls::button(QStringLiteral("问老师讲解"), controls::ButtonLook::secondary))
    , flag_(controls::button(QStringLiteral("标记有误"), controls::ButtonLook::text))
    , note_(colouredLabel(QStringLiteral("✓ 已记录（考试模式，交卷后统一评分）"),
                          theme::education::green, 12))
    , result_(new QFrame)
    , resultLayout_(new QVBoxLayout(result_)) {
    setObjectName(QStringLiteral("exerciseCard"));
    // The object-name selector keeps the border and background on the card itself, so nested
    // frames such as the result panel do not inherit them.
    setStyleSheet(theme::styleSheet(
        QStringLiteral("QFrame#exerciseCard { background: %1; border: 1px solid %2; "
                       "border-radius: 10px; }"),
        {theme::education::cardFill, theme::education::border}));
    layout_->setContentsMargins(14, 12, 14, 12);
    layout_->setSpacing(8);
    const Exercise& e = model_->exercise();

    auto* chips = new QWidget;
    // Chips sit in a flow layout so they wrap onto more rows instead of widening the card.
    auto* chipRow = new FlowLayout(chips, 6, 4);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->addWidget(
        chipLabel(typeLabel(e.type), theme::education::blueFill, theme::education::blue));
    chipRow->addWidget(
        chipLabel(subjLabel(e.subject), theme::education::chipFill, theme::education::secondary));
    // Only the knowledge-point chip, which is skipped when empty, is held to kMaxChipWidth.
    if (!e.knowledgePoint.isEmpty())
        chipRow->addWidget(chipLabel(e.knowledgePoint, theme::education::chipFill,
                                     theme::education::secondary, kMaxChipWidth));
    chipRow->addWidget(chipLabel(QStringLiteral("难度：") + diffLabel(e.difficulty),
                                 theme::education::chipFill, theme::education::secondary));
    layout_->addWidget(chips);

    // The question is cut to kMaxStemUnits before it becomes a label, so a very long text does not
    // produce a huge label.
    QLabel* stem = plainLabel(cutText(e.stem(), kMaxStemUnits), 15, QFont::DemiBold);
    stem->setObjectName(QStringLiteral("exerciseStem"));
    stem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // It wraps at the card's width; a run too long for a line never widens the card.
    QSizePolicy stemPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stemPolicy.setHeightForWidth(true);
    stem->setSizePolicy(stemPolicy);
    layout_->addWidget(stem);

    const QString svg = eduText(e.content, {"svg"}).trimmed();
    if (!svg.isEmpty()) {
        // The figure has no parent until it is added to the layout, so when it has no picture it
        // must be deleted here or it would leak.
        auto* figure = new ExerciseFigure(svg);
        if (figure->hasPicture())
            layout_->addWidget(figure, 0, Qt::AlignHCenter);
        else
            delete figure;
    }

    // The order of addWidget calls sets the vertical order, so the error line always sits right
    // under the input.
    buildInput();
    layout_->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    submit_->setObjectName(QStringLiteral("submitAnswer"));
    submit_->setMinimumWidth(96);
    ask_->setObjectName(QStringLiteral("askTeacher"));
    flag_->setObjectName(QStringLiteral("flagExercise"));
    buttons->addWidget(submit_);
    buttons->addWidget(ask_);
    buttons->addWidget(flag_);
    buttons->addStretch();
    layout_->addLayout(buttons);
    layout_->addWidget(note_);
    buildReportForm();

    result_->setObjectName(QStringLiteral("exerciseResult"));
    resultLayout_->setContentsMargins(10, 8, 10, 8);
    resultLayout_->setSpacing(4);
    layout_->addWidget(result_);

    // These handlers only call the model; every visible change arrives through changed and
    // refresh.
    connect(submit_, &QPushButton::clicked, this, [this] { model_->submit(); });
    connect(ask_, &QPushButton::clicked, this,
            [this] { model_->context().ask(model_->askPrompt()); });
    connect(flag_, &QPushButton::clicked, this, [this] { model_->toggleReport(); });
    connect(model_.get(), &ExerciseCardModel::changed, this, &ExerciseCard::refresh);
    // The first refresh shows whatever the model already holds, such as a lock, a recorded answer
    // or a result, when a card is rebuilt over an existing model.
    refresh();
}

// Any type other than single, multiple, judge or fill falls through to the free-text field;
// "steps" gets 5 lines and every other type gets 3.
void ExerciseCard::buildInput() {
    const Exercise& e = model_->exercise();
    input_ = new QWidget;
    input_->setObjectName(QStringLiteral("exerciseInput"));
    auto* column = new QVBoxLayout(input_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString& type = e.type;
    if (type == QLatin1String("single") || type == QLatin1String("multiple")) {
        const bool single = type == QLatin1String("single");
        auto* group = new QButtonGroup(input_);
        group->setExclusive(single);
        group_ = group;
        // Only the first kMaxShownRows options get buttons.
        for (const ExerciseOption& option : e.options().mid(0, kMaxShownRows)) {
            // An option without a key has nothing to answer with: it shows its text alone and
            // cannot be chosen.
            const bool answerable = !option.key.isEmpty();
            const QString label =
                answerable ? option.key + QStringLiteral(". ") + option.text : option.text;
            QAbstractButton* button = nullptr;
            if (single) {
                auto* radio = new WrappedChoice<QRadioButton>(label);
                radios_ << radio;
                button = radio;
                // toggled fires for both checking and unchecking, but only checking calls choose.
                // On a locked card, choose does nothing and restoreIfLocked puts the model's
                // choice back.
                connect(radio, &QRadioButton::toggled, this, [this, key = option.key](bool on) {
                    if (on)
                        model_->choose(key);
                    restoreIfLocked();
                });
            } else {
                auto* check = new WrappedChoice<QCheckBox>(label);
                checks_ << check;
                button = check;
                connect(check, &QCheckBox::toggled, this, [this, key = option.key](bool on) {
                    model_->setTicked(key, on);
                    restoreIfLocked();
                });
            }
            // refresh matches buttons to the model's keys through this property.
            button->setProperty("optionKey", option.key);
            button->setEnabled(answerable);
            button->setFont(theme::font(13));
            group->addButton(button);
            column->addWidget(button);
        }
    } else if (type == QLatin1String("judge")) {
        auto* row = new QHBoxLayout;
        // The two chips are not in a button group. Clicking one toggles its own check state, and
        // refresh then sets both chips from the model's judgement.
        for (const bool value : {true, false}) {
            auto* chip = new QToolButton;
            chip->setText(value ? QStringLiteral("对") : QStringLiteral("错"));
            chip->setObjectName(value ? QStringLiteral("judgeRight")
                                      : QStringLiteral("judgeWrong"));
            chip->setCheckable(true);
            controls::setLook(chip, controls::ButtonLook::secondary);
            chip->setMinimumWidth(56);
            connect(chip, &QToolButton::clicked, this, [this, value] {
                model_->judge(value);
                restoreIfLocked();
            });
            (value ? right_ : wrong_) = chip;
            row->addWidget(chip);
        }
        row->addStretch();
        column->addLayout(row);
    } else if (type == QLatin1String("fill")) {
        // One field per model blank, pre-filled from the model, so a rebuilt card keeps typed
        // text. textEdited fires only on user edits, never on the initial text, and setBlank emits
        // no change, so typing does not trigger a refresh.
        const QStringList texts = model_->blanks();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            auto* field = new QLineEdit(texts[i]);
            field->setPlaceholderText(QStringLiteral("第 %1 空").arg(i + 1));
            controls::styleField(field);
            connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                model_->setBlank(static_cast<int>(i), text);
            });
            blanks_ << field;
            column->addWidget(field);
        }
    } else {
        const bool steps = type == QLatin1String("steps");
        answer_ = linesField(steps ? QStringLiteral("解答过程") : QStringLiteral("你的答案"),
                             steps ? 5 : 3);
        // The text is set before the connection is made, so filling it does not echo back into the
        // model.
        answer_->setPlainText(model_->answerText());
        connect(answer_, &QPlainTextEdit::textChanged, this,
                [this] { model_->setAnswerText(answer_->toPlainText()); });
        column->addWidget(answer_);
    }
    layout_->addWidget(input_);
}

// The form's fields start from the model's reason and detail. refresh decides its visibility from
// reportOpen and swaps the send button's text for a spinner while a report is running.
void ExerciseCard::buildReportForm() {
    reportForm_ = new QWidget;
    reportForm_->setObjectName(QStringLiteral("reportForm"));
    auto* column = new QVBoxLayout(reportForm_);
    column->setContentsMargins(0, 0, 0, 0);
    reason_ = new QLineEdit(model_->reason());
    reason_->setObjectName(QStringLiteral("reportReason"));
    reason_->setPlaceholderText(QStringLiteral("错误类型（如 答案错误/解析不清）"));
    controls::styleField(reason_);
    detail_ = linesField(QStringLiteral("具体说明（可选）"), 3);
    detail_->setObjectName(QStringLiteral("reportDetail"));
    detail_->setPlainText(model_->detail());
    connect(reason_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setReason(text); });
    connect(detail_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setDetail(detail_->toPlainText()); });
    column->addWidget(reason_);
    column->addWidget(detail_);
    auto* row = new QHBoxLayout;
    sendReport_ = controls::button(QStringLiteral("提交上报"), controls::ButtonLook::primary);
    sendReport_->setObjectName(QStringLiteral("sendReport"));
    reportSpinner_ = new Spinner(14, 2, theme::education::blue, sendReport_);
    QPushButton* cancel = controls::button(QStringLiteral("取消"), controls::ButtonLook::secondary);
    cancel->setObjectName(QStringLiteral("cancelReport"));
    row->addWidget(sendReport_);
    row->addWidget(cancel);
    row->addStretch();
    column->addLayout(row);
    connect(sendReport_, &QPushButton::clicked, this, [this] { model_->report(); });
    connect(cancel, &QPushButton::clicked, this, [this] { model_->closeReport(); });
    layout_->addWidget(reportForm_);
}

// The model's setters return without emitting changed when it is locked, so without this a click
// would leave the widget's own toggle showing.
void ExerciseCard::restoreIfLocked() {
    // A locked card's input shows the model, whatever reached it.
    if (model_->locked())
        refresh();
}

// The order matters: choices are written under signal blockers, input is locked next, then buttons
// and texts are set, and finally the result panel is rebuilt.
void ExerciseCard::refresh() {
    const ExerciseCardModel& m = *model_;
    const bool locked = m.locked();
    const bool exam = m.examMode();
    // An exclusive group keeps one button checked: it is opened while the model's choice is
    // put back (none, on a locked card that was clicked).
    if (group_)
        group_->setExclusive(false);
    for (QRadioButton* radio : std::as_const(radios_)) {
        const QSignalBlocker block(radio);
        // An empty chosen key checks nothing, even a keyless option whose optionKey is also empty.
        radio->setChecked(!m.chosenKey().isEmpty() &&
                          radio->property("optionKey").toString() == m.chosenKey());
    }
    if (group_)
        group_->setExclusive(m.exercise().type == QLatin1String("single"));
    for (QCheckBox* check : std::as_const(checks_)) {
        const QSignalBlocker block(check);
        check->setChecked(m.tickedKeys().contains(check->property("optionKey").toString()));
    }
    if (right_) {
        // The judge chips react to clicked, which setChecked does not emit, so no signal blocker
        // is needed here.
        right_->setChecked(m.judgement() == std::optional<bool>(true));
        wrong_->setChecked(m.judgement() == std::optional<bool>(false));
    }
    setInputLocked(input_, locked);

    error_->setText(m.error().value_or(QString()));
    error_->setVisible(m.error().has_value());

    // Submit is offered only when the card is not submitting, not locked and not recorded. The
    // text is chosen in that priority: empty while the spinner shows, then locked, then exam, then
    // normal.
    setEnabledIn(this, submit_, !m.submitting() && !locked && !m.recorded());
    submit_->setText(m.submitting() ? QString()
                     : locked       ? QStringLiteral("已收卷")
                     : exam         ? QStringLiteral("记录答案")
                                    : QStringLiteral("提交作答"));
    submitSpinner_->setVisible(m.submitting());
    // The spinner is centred on the button's current size.
    submitSpinner_->move((submit_->width() - submitSpinner_->width()) / 2,
                         (submit_->height() - submitSpinner_->height()) / 2);
    // Asking the teacher is hidden in exam mode; flagging is hidden once the card is locked.
    setVisibleIn(this, ask_, !exam);
    setEnabledIn(this, ask_, !locked);
    setVisibleIn(this, flag_, !locked);
    note_->setVisible(exam && m.recorded());

    setVisibleIn(this, reportForm_, m.reportOpen());
    setEnabledIn(this, sendReport_, !m.reporting());
    sendReport_->setText(m.reporting() ? QString() : QStringLiteral("提交上报"));
    reportSpinner_->setVisible(m.reporting());
    refreshResult();
}

// The panel is emptied and rebuilt on every refresh. It stays hidden until the model holds a
// result.
void ExerciseCard::refreshResult() {
    clearLayout(resultLayout_);
    const std::optional<ExerciseResult>& r = model_->result();
    result_->setVisible(r.has_value());
    if (!r)
        return;
    // No isCorrect means a subjective answer and shows blue; true shows green and false shows red.
    // The fill and the verdict text follow the same three cases.
    const QColor colour = !r->isCorrect   ? theme::education::blue
                          : *r->isCorrect ? theme::education::green
                                          : theme::education::red;
    const QColor fill = !r->isCorrect   ? theme::education::blueFill
                        : *r->isCorrect ? theme::education::greenFill
                                        : theme::education::redFill;
    result_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QFrame#exerciseResult { background: %1; border-radius: 8px; }"), {fill}));
    QString verdict = !r->isCorrect   ? QStringLiteral("已提交（主观题，参考下方）")
                      : *r->isCorrect ? QStringLiteral("✅ 回答正确")
                                      : QStringLiteral("❌ 回答错误");
    // A score of 5, for example, appends "得分 5.0".
    if (r->score)
        verdict += QStringLiteral("    得分 ") + shortestNumber(*r->score);
    QLabel* head = colouredLabel(verdict, colour, 13, QFont::DemiBold);
    head->setObjectName(QStringLiteral("resultVerdict"));
    resultLayout_->addWidget(head);
    // Rows with empty text are skipped, so fields the server left out add nothing.
    const auto line = [this](const QString& label, const QString& text) {
        if (text.isEmpty())
            return;
        QLabel* row = plainLabel(label + text, 13);
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        resultLayout_->addWidget(row);
    };
    line(QStringLiteral("解析："), r->explanationText().value_or(QString()));
    line(QStringLiteral("参考答案："), r->reference.value_or(QString()));
    if (r->keyPoints)
        line(QStringLiteral("得分要点："), joined(*r->keyPoints, QStringLiteral("；")));
    // Each step gets a bullet on its own line, under a heading line, in one row with no label
    // prefix.
    if (r->referenceSteps && !r->referenceSteps->isEmpty()) {
        QStringList steps{QStringLiteral("参考步骤：")};
        for (const Json& step : *r->referenceSteps)
            steps << QStringLiteral("• ") + textOf(step);
        line(QString(), steps.join(QLatin1Char('\n')));
    }
    line(QStringLiteral("最终答案："), r->finalAnswer.value_or(QString()));
}

} // namespace torvane
