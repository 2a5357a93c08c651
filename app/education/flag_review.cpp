/*
 * Shows the admin queue of reported exercises and sends one decision per report. FlagReviewDialog
 * loads the queue once in a detached coroutine and draws it through refresh(), which shows a
 * loading, error, empty or row state. Each row is a FlagItem that points back to the dialog.
 * Approve or reject makes the item busy and calls review(), which runs runReview: on success the
 * report is dropped from flags_ and the rows are redrawn, and on failure a message appears. When
 * the item's correction form is open, approve also sends a corrected exercise built from the
 * form's fields and two JSON texts.
 */
#include "education/flag_review.h"

#include "api/api_client.h"
#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/education_dialog.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/list_body.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

class FlagReviewDialog;

// The text as any one JSON value (nested at most kMaxJsonDepth deep); what is wrong otherwise.
std::optional<Json> jsonValueOf(const QString& text, QString* complaint) {
    // The complaint is written only on failure. It tells blank text apart from text that is not
    // valid JSON.
    if (std::optional<Json> value = parseJson(text))
        return value;
    *complaint =
        text.trimmed().isEmpty() ? QStringLiteral("内容为空") : QStringLiteral("不是有效的 JSON");
    return std::nullopt;
}

// The card of one report, with its correction form.
class FlagItem : public QFrame {
public:
    FlagItem(ExerciseFlag flag, FlagReviewDialog* dialog);

    const ExerciseFlag& flag() const { return flag_; }
    // Both buttons are disabled together, and the click handlers also check busy_, so an item has
    // at most one decision in flight.
    void setBusy(bool busy) {
        busy_ = busy;
        approve_->setEnabled(!busy);
        reject_->setEnabled(!busy);
    }

private:
    void approve();

    ExerciseFlag flag_;
    // Held as a QPointer so that the handlers find it null, and do nothing, once the dialog is
    // gone.
    QPointer<FlagReviewDialog> dialog_;
    bool busy_ = false;
    QPushButton* approve_;
    QPushButton* reject_;
    QWidget* form_;
    QLineEdit* type_;
    QLineEdit* subject_;
    QLineEdit* point_;
    QLineEdit* difficulty_;
    QPlainTextEdit* content_;
    QPlainTextEdit* correct_;
};

class FlagReviewDialog : public EducationDialog {
public:
    explicit FlagReviewDialog(const EducationContext& context)
        : EducationDialog(QStringLiteral("🛠 纠错审核"), context,
                          EducationDialog::hostOf(context)) {
        setObjectName(QStringLiteral("flagReview"));
        resize(620, 560);
        body_ = new EducationListBody;
        addScrollingBody(body_, 420);
        connect(addAction(QStringLiteral("关闭"), QStringLiteral("closeReview")),
                &QPushButton::clicked, this, &QDialog::reject);
        // loading_ starts true, so this first refresh shows the loading state until load()
        // finishes.
        refresh();
        startDetached(lcWorkbench, "loading the review queue",
                      load(QPointer<FlagReviewDialog>(this), this->context().api()));
    }

    // Sends the decision; a decided report leaves the list. `card` goes busy meanwhile when
    // given.
    void review(const ExerciseFlag& flag, const QString& action, std::optional<Json> correction,
                QPointer<FlagItem> card) {
        startDetached(lcWorkbench, "reviewing a reported exercise",
                      runReview(QPointer<FlagReviewDialog>(this), context().api(), flag.id, action,
                                std::move(correction), std::move(card)));
    }

private:
    static QCoro::Task<void> load(QPointer<FlagReviewDialog> self,
                                  std::shared_ptr<ApiClient> client) {
        // Without a client the task returns at once, and loading_ stays true, so the dialog keeps
        // showing the loading state.
        if (!client)
            co_return;
        const Outcome<QList<ExerciseFlag>> outcome = co_await outcomeOf(ExerciseApi::flags(client));
        // The dialog may be closed while the request runs, so self is checked before any member is
        // touched.
        if (!self)
            co_return;
        self->loading_ = false;
        if (outcome.ok())
            self->flags_ = outcome.value();
        else
            self->error_ = QStringLiteral("加载审核队列失败：") + outcome.failure();
        self->refresh();
    }

    static QCoro::Task<void> runReview(QPointer<FlagReviewDialog> self,
                                       std::shared_ptr<ApiClient> client, qint64 flagId,
                                       QString action, std::optional<Json> correction,
                                       QPointer<FlagItem> card) {
        if (!client)
            co_return;
        const Outcome<Json> outcome =
            co_await outcomeOf(ExerciseApi::review(client, flagId, action, std::move(correction)));
        // The item is re-enabled through its own QPointer before the dialog check, so that an item
        // which still exists can be used again after a failure.
        if (card)
            card->setBusy(false);
        if (!self)
            co_return;
        if (!outcome.ok()) {
            self->message(QStringLiteral("操作失败：") + outcome.failure());
            co_return;
        }
        // The report is matched by id, and every entry with that id is removed; refresh() then
        // redraws the rows without it.
        self->flags_.removeIf([flagId](const ExerciseFlag& f) { return f.id == flagId; });
        // Any action other than "approve" is reported as rejected.
        self->message(action == QLatin1String("approve") ? QStringLiteral("已通过")
                                                         : QStringLiteral("已驳回"));
        self->refresh();
    }

    void refresh() {
        if (loading_) {
            body_->showLoading();
        } else if (error_) {
            body_->showError(*error_)->setObjectName(QStringLiteral("reviewError"));
        } else if (flags_.isEmpty()) {
            body_->showEmpty(QStringLiteral("暂无待审核项"));
        } else {
            body_->showRows([this](QVBoxLayout* rows) {
                // Only the first kMaxShownRows reports get an item. Each item receives this dialog
                // as its target for review().
                for (const ExerciseFlag& flag : flags_.mid(0, kMaxShownRows))
                    rows->addWidget(new FlagItem(flag, this));
            });
        }
    }

    EducationListBody* body_;
    bool loading_ = true;
    QList<ExerciseFlag> flags_;
    std::optional<QString> error_;
};

FlagItem::FlagItem(ExerciseFlag flag, FlagReviewDialog* dialog)
    : flag_(std::move(flag))
    , dialog_(dialog)
    , approve_(controls::button(QStringLiteral("通过"), controls::ButtonLook::primary))
    , reject_(controls::button(QStringLiteral("驳回"), controls::ButtonLook::secondary))
    , form_(new QWidget)
    , type_(new QLineEdit(QStringLiteral("single")))
    , subject_(new QLineEdit)
    , point_(new QLineEdit)
    , difficulty_(new QLineEdit(QStringLiteral("medium")))
    , content_(new QPlainTextEdit)
    , correct_(new QPlainTextEdit) {
    setObjectName(QStringLiteral("flagItem"));
    setStyleSheet(
        theme::styleSheet(QStringLiteral("QFrame#flagItem { background: %1; border: 1px solid %2; "
                                         "border-radius: 10px; }"),
                          {theme::education::cardFill, theme::education::border}));
    auto* column = new QVBoxLayout(this);
    column->addWidget(
        plainLabel(subjLabel(flag_.subject) + QStringLiteral(" · ") + typeLabel(flag_.type), 13,
                   QFont::DemiBold));
    if (!flag_.knowledgePoint.isEmpty())
        column->addWidget(plainLabel(QStringLiteral("知识点：") + flag_.knowledgePoint));
    column->addWidget(elidedLabel(QStringLiteral("题干：") + cutText(flag_.stem(), 300), 2));
    column->addWidget(
        colouredLabel(QStringLiteral("错误类型：") + flag_.reason, theme::education::red));
    if (!flag_.detail.isEmpty())
        column->addWidget(
            colouredLabel(QStringLiteral("说明：") + flag_.detail, theme::education::hint, 12));
    auto* buttons = new QHBoxLayout;
    approve_->setObjectName(QStringLiteral("approveFlag"));
    reject_->setObjectName(QStringLiteral("rejectFlag"));
    QPushButton* correction =
        controls::button(QStringLiteral("提供修正版"), controls::ButtonLook::text);
    correction->setObjectName(QStringLiteral("toggleCorrection"));
    buttons->addWidget(approve_);
    buttons->addWidget(reject_);
    buttons->addWidget(correction);
    buttons->addStretch();
    column->addLayout(buttons);

    form_->setObjectName(QStringLiteral("correctionForm"));
    form_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QWidget#correctionForm { background: %1; border-radius: 8px; }"),
        {theme::education::chipFill}));
    auto* fields = new QFormLayout(form_);
    // The two JSON boxes are three lines tall plus 14 px of padding; with a line spacing of 17
    // that is 65 px.
    for (QPlainTextEdit* edit : {content_, correct_})
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 14);
    for (QLineEdit* field : {type_, subject_, point_, difficulty_})
        controls::styleField(field);
    type_->setObjectName(QStringLiteral("correctionType"));
    subject_->setObjectName(QStringLiteral("correctionSubject"));
    point_->setObjectName(QStringLiteral("correctionPoint"));
    difficulty_->setObjectName(QStringLiteral("correctionDifficulty"));
    content_->setObjectName(QStringLiteral("correctionContent"));
    correct_->setObjectName(QStringLiteral("correctionCorrect"));
    fields->addRow(QStringLiteral("题型"), type_);
    fields->addRow(QStringLiteral("科目"), subject_);
    fields->addRow(QStringLiteral("知识点"), point_);
    fields->addRow(QStringLiteral("难度"), difficulty_);
    fields->addRow(QStringLiteral("content (JSON)"), content_);
    fields->addRow(QStringLiteral("correct (JSON)"), correct_);
    // The form starts hidden. Whether it is visible when approve is clicked decides if a
    // correction is sent.
    form_->hide();
    column->addWidget(form_);

    connect(correction, &QPushButton::clicked, this,
            [this] { form_->setVisible(form_->isHidden()); });
    connect(approve_, &QPushButton::clicked, this, &FlagItem::approve);
    connect(reject_, &QPushButton::clicked, this, [this] {
        if (!dialog_ || busy_)
            return;
        // Busy too, so that a second click sends no second decision.
        setBusy(true);
        dialog_->review(flag_, QStringLiteral("reject"), std::nullopt, QPointer<FlagItem>(this));
    });
}

void FlagItem::approve() {
    if (!dialog_ || busy_)
        return;
    std::optional<Json> correction;
    // With the form open, a correction is required. content is parsed first, and correct is parsed
    // only if content succeeded, so the complaint names the first field that failed. If either
    // fails, a message shows and nothing is sent.
    if (!form_->isHidden()) {
        QString complaint;
        const std::optional<Json> content = jsonValueOf(content_->toPlainText(), &complaint);
        const std::optional<Json> correct =
            content ? jsonValueOf(correct_->toPlainText(), &complaint) : std::nullopt;
        if (!content || !correct) {
            dialog_->message(QStringLiteral("修正版 JSON 解析失败：") + complaint);
            return;
        }
        // The four text fields are trimmed and sent as strings, even when empty; content and
        // correct are sent as the parsed JSON values.
        Json body = Json::object();
        body["type"] = utf8(type_->text().trimmed());
        body["subject"] = utf8(subject_->text().trimmed());
        body["knowledgePoint"] = utf8(point_->text().trimmed());
        body["difficulty"] = utf8(difficulty_->text().trimmed());
        body["content"] = *content;
        body["correct"] = *correct;
        correction = std::move(body);
    }
    // The item goes busy only after the form has passed the check, so a parse failure leaves both
    // buttons usable.
    setBusy(true);
    dialog_->review(flag_, QStringLiteral("approve"), std::move(correction),
                    QPointer<FlagItem>(this));
}

} // namespace

// open() shows the dialog without blocking, and the caller receives it already open.
EducationDialog* showFlagReview(const EducationContext& context) {
    auto* dialog = new FlagReviewDialog(context);
    dialog->open();
    return dialog;
}

} // namespace torvane
