#pragma once

#include "api/panel_records.h"
#include "panels/panel_dialog.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;

namespace torvane {

// One approval in full: its details, the rejection or revision note, its attachments (opened
// in the browser, http and https only), the comment thread with a box for a new comment and,
// for a pending approval the user may decide, "通过" and "拒绝" with an optional reason. The
// two text fields live as long as the dialog, across the reloads after a comment or decision.
class ApprovalThreadDialog : public PanelDialog {
    Q_OBJECT
public:
    ApprovalThreadDialog(AppState* session, qint64 approvalId, QWidget* parent = nullptr);

    qint64 approvalId() const { return approvalId_; }
    const std::optional<Approval>& approval() const { return approval_; }
    bool isLoading() const { return loading_; }
    bool isSendingComment() const { return sending_; }
    QPlainTextEdit* commentInput() const { return comment_; }
    QPlainTextEdit* reasonInput() const { return reason_; }

    QCoro::Task<void> load();
    QCoro::Task<void> sendComment();
    // "approved" or "rejected", with the trimmed reason when there is one.
    QCoro::Task<void> resolve(QString decision);
    // Opens the attachment's link, asking the server for one when it has only a storage key.
    QCoro::Task<void> openAttachment(Attachment attachment);

protected:
    void firstShown() override;

private:
    void redraw();
    QWidget* buildBody(const Approval& approval);
    // Takes the two fields out of the body that is about to go.
    void keepInputs();

    qint64 approvalId_;
    std::optional<Approval> approval_;
    bool loading_ = true;
    std::optional<QString> error_;
    bool sending_ = false;
    bool revealLastComment_ = false; // the next body shows the comment just posted
    int loadSequence_ = 0;
    QPlainTextEdit* comment_;
    QPlainTextEdit* reason_;
    QHBoxLayout* tagSlot_;
};

} // namespace torvane
