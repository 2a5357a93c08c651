#pragma once

#include "workbench/model/workbench_types.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace torvane {

class AttachmentThumb;
class FlowLayout;
class MentionPopup;
class WorkbenchScreenState;

// The input under the message list, top to bottom: the attachments waiting for the next send
// (removable thumbnails), "附件上传中…" while an upload runs, the "@" mention popup in group
// chats, and the input row: the attach button, a field of one to four lines and the send
// button, which turns into a stop button while a reply of a digital employee or a group
// streams. The text lives in the model; the field mirrors it.
//
// Keys in the field: with the mention popup open, Up and Down move the highlight (wrapping),
// Enter takes the highlighted candidate and Escape closes the popup; otherwise Enter sends
// (when allowed; it never breaks the line), Shift+Enter breaks the line, and Ctrl/Cmd+V also
// uploads an image from the clipboard while the field pastes any text.
class ComposerView : public QWidget {
    Q_OBJECT
public:
    explicit ComposerView(WorkbenchScreenState& state, QWidget* parent = nullptr);

    void refresh(const WorkbenchChanges& changes);
    QPlainTextEdit* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    QToolButton* stopButton() const { return stop_; }
    QToolButton* attachButton() const { return attach_; }
    QLabel* uploadingLabel() const { return uploading_; }
    MentionPopup* mentionPopup() const { return mention_; }
    // The thumbnails of the pending attachments, in list order.
    QList<AttachmentThumb*> pendingThumbs() const { return thumbs_; }
    // The field's hint for the open conversation.
    QString hint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendNow();
    void sync();
    void syncAttachments();
    // One to four lines high, growing with the text; then it scrolls.
    void fitHeight();
    // The key handler of the field; true when the key is consumed.
    bool handleKey(QKeyEvent* key);

    WorkbenchScreenState& state_;
    QWidget* attachments_;
    FlowLayout* attachmentsLayout_;
    QList<AttachmentThumb*> thumbs_;
    QList<Attachment> shownAttachments_;
    QLabel* uploading_;
    QWidget* mentionBox_;
    MentionPopup* mention_;
    QToolButton* attach_;
    QPlainTextEdit* field_;
    QPushButton* send_;
    QToolButton* stop_;
};

} // namespace torvane
