/*
 * Lets the user tick exercises from the question bank and append them to one paper. The
 * constructor shows a loading state and starts load(), which fills exercises_ or error_ and calls
 * refresh(). refresh() decides what the list body shows and rebuilds the rows; each tick reads and
 * writes selection_. compose() sends the ticked ids through runCompose(), which on success reports
 * the counts, calls onDone_ with the paper id and closes the dialog.
 */
#include "api/api_client.h"
#include "api/education_read.h"
#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/education_dialog.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/list_body.h"
#include "education/study_dialogs.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// A row of the bank: a click anywhere on it toggles its tick, not only one on the box.
class TickRow : public QWidget {
public:
    explicit TickRow(QCheckBox* tick)
        : tick_(tick) {
        setObjectName(QStringLiteral("bankRow"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Taken, so that the release comes here: the texts of the row pass presses on.
        event->setAccepted(event->button() == Qt::LeftButton);
    }
    // Toggling only on a release inside the row means a press dragged off the row changes nothing;
    // toggle() emits toggled, so the selection follows as it does for a click on the box itself.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tick_->toggle();
    }

private:
    QCheckBox* tick_;
};

class BankComposeDialog : public EducationDialog {
public:
    BankComposeDialog(const EducationContext& context, qint64 paperId,
                      std::function<void(qint64)> onDone)
        : EducationDialog(QStringLiteral("📚 从题库追加到本卷"), context,
                          EducationDialog::hostOf(context))
        , paperId_(paperId)
        , onDone_(std::move(onDone)) {
        setObjectName(QStringLiteral("bankComposeDialog"));
        resize(640, 560);
        body_ = new EducationListBody;
        addScrollingBody(body_, 440);
        connect(addAction(QStringLiteral("取消"), QStringLiteral("cancelCompose")),
                &QPushButton::clicked, this, &QDialog::reject);
        compose_ = addAction(QStringLiteral("追加到本卷"), QStringLiteral("composePaper"),
                             controls::ButtonLook::primary);
        connect(compose_, &QPushButton::clicked, this, &BankComposeDialog::compose);
        // Runs before load() so the body shows the loading state and the compose button starts
        // disabled while the bank is fetched.
        refresh();
        startDetached(lcWorkbench, "loading the question bank",
                      load(QPointer<BankComposeDialog>(this), this->context().api()));
    }

private:
    // Static and holding only a QPointer, because the dialog can be closed while the request is
    // awaited; after the await it touches nothing once self is null.
    static QCoro::Task<void> load(QPointer<BankComposeDialog> self,
                                  std::shared_ptr<ApiClient> client) {
        if (!client)
            co_return;
        const Outcome<QList<Exercise>> outcome = co_await outcomeOf(ExerciseApi::bank(client));
        if (!self)
            co_return;
        self->loading_ = false;
        if (outcome.ok())
            self->exercises_ = outcome.value();
        else
            self->error_ = QStringLiteral("加载题库失败：") + outcome.failure();
        self->refresh();
    }

    void refresh() {
        // Enabled only once the bank has loaded with at least one exercise; an empty selection
        // still reaches compose(), which answers it with an error.
        compose_->setEnabled(!loading_ && !exercises_.isEmpty());
        if (loading_) {
            body_->showLoading();
        } else if (error_ && exercises_.isEmpty()) {
            body_->showError(*error_);
        } else if (exercises_.isEmpty()) {
            body_->showEmpty(
                QStringLiteral("题库暂无沉淀习题。\n让老师自由出题（非模拟卷）即可自动入库。"));
        } else {
            body_->showRows([this](QVBoxLayout* rows) { addRows(rows); });
        }
    }

    // The count of ticked exercises with its clear button, the failure of the last try, and
    // the exercises.
    void addRows(QVBoxLayout* rows) {
        auto* selected = new QHBoxLayout;
        QLabel* count = plainLabel(QStringLiteral("已选 %1 题").arg(selection_.size()), 13);
        count->setObjectName(QStringLiteral("bankSelected"));
        selected->addWidget(count);
        selected->addStretch();
        QPushButton* clear = controls::button(QStringLiteral("清空"), controls::ButtonLook::text);
        clear->setObjectName(QStringLiteral("clearSelection"));
        clear->setEnabled(!selection_.isEmpty());
        connect(clear, &QPushButton::clicked, this, [this] {
            selection_.clear();
            refresh();
        });
        selected->addWidget(clear);
        rows->addLayout(selected);
        if (error_) {
            QLabel* error = colouredLabel(*error_, theme::education::red, 12);
            error->setObjectName(QStringLiteral("bankError"));
            rows->addWidget(error);
        }
        // At most kMaxShownRows rows are built, so exercises past that count cannot be ticked
        // here.
        for (const Exercise& exercise : exercises_.mid(0, kMaxShownRows))
            rows->addWidget(row(exercise));
    }

    QWidget* row(const Exercise& exercise) {
        auto* tick = new QCheckBox;
        auto* row = new TickRow(tick);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        tick->setObjectName(QStringLiteral("bankTick%1").arg(exercise.id));
        // Set from selection_ before the toggled handler is connected, so rebuilding the rows
        // keeps the ticks without appending the id a second time.
        tick->setChecked(selection_.contains(exercise.id));
        line->addWidget(tick, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        const QString stem = exercise.stem();
        text->addWidget(
            elidedLabel(stem.isEmpty() ? QStringLiteral("(习题)") : cutText(stem, 120), 2));
        QString meta =
            subjLabel(exercise.subject) + QStringLiteral(" · ") + typeLabel(exercise.type);
        if (!exercise.knowledgePoint.isEmpty())
            meta += QStringLiteral(" · ") + exercise.knowledgePoint;
        text->addWidget(colouredLabel(meta, theme::education::hint, 12));
        line->addLayout(text, 1);
        const qint64 id = exercise.id;
        // The contains check keeps each id once in selection_, which holds ids in the order they
        // were ticked; removeAll drops every copy.
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on && !selection_.contains(id))
                selection_.append(id);
            else if (!on)
                selection_.removeAll(id);
            // The count and the clear button follow; the rows stay.
            if (auto* count = findChild<QLabel*>(QStringLiteral("bankSelected")))
                count->setText(QStringLiteral("已选 %1 题").arg(selection_.size()));
            if (auto* clear = findChild<QPushButton*>(QStringLiteral("clearSelection")))
                clear->setEnabled(!selection_.isEmpty());
        });
        return row;
    }

    void compose() {
        if (selection_.isEmpty()) {
            error_ = QStringLiteral("请先勾选至少一道题");
            refresh();
            return;
        }
        // selection_ is passed by value, so ticks changed while the request is under way do not
        // change what is sent.
        startDetached(
            lcWorkbench, "composing a paper from the bank",
            runCompose(QPointer<BankComposeDialog>(this), context().api(), paperId_, selection_));
    }

    static QCoro::Task<void> runCompose(QPointer<BankComposeDialog> self,
                                        std::shared_ptr<ApiClient> client, qint64 paperId,
                                        QList<qint64> ids) {
        if (!client)
            co_return;
        const Outcome<std::optional<Json>> outcome =
            co_await outcomeOf(ExerciseApi::addFromBank(client, paperId, ids));
        if (!self)
            co_return;
        if (!outcome.ok()) {
            self->error_ = QStringLiteral("组卷失败：") + outcome.failure();
            self->refresh();
            co_return;
        }
        if (!outcome.value())
            co_return; // refused without a word: the dialog stays for another try
        const Json& reply = *outcome.value();
        // For a reply with added 3 and deduped 1 the message reads 已追加 3 题（去重 1 题）到当前卷.
        self->message(QStringLiteral("已追加 %1 题（去重 %2 题）到当前卷")
                          .arg(eduInt(eduValue(reply, {"added"})))
                          .arg(eduInt(eduValue(reply, {"deduped"}))));
        // onDone_ gets the paper id before the dialog closes.
        if (self->onDone_)
            self->onDone_(paperId);
        self->close();
    }

    qint64 paperId_;
    std::function<void(qint64)> onDone_;
    EducationListBody* body_;
    QPushButton* compose_;
    bool loading_ = true;
    QList<Exercise> exercises_;
    QList<qint64> selection_;
    std::optional<QString> error_;
};

} // namespace

// open() shows it window-modal and returns at once; the result arrives through onDone, which is
// called only after a successful append.
EducationDialog* showBankCompose(const EducationContext& context, qint64 paperId,
                                 std::function<void(qint64 paperId)> onDone) {
    auto* dialog = new BankComposeDialog(context, paperId, std::move(onDone));
    dialog->open();
    return dialog;
}

} // namespace torvane
