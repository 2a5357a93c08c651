#pragma once

#include "api/panel_records.h"
#include "feedback/feedback_message.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace torvane {

class ApiClient;
class FeedbackBubble;
class FeedbackChatModel;
class FeedbackInput;
class FlowLayout;
class MessageBarView;

// The full-screen help and feedback chat over one guest session, top to bottom: the header
// with "关闭" (which calls `onClose`), the messages (a spinner while the history loads), the
// banner strip, the pending attachments and the composer (paper clip, input, "转人工",
// "发送"). Attachments open in the file previewer on the application's navigator.
class FeedbackChatScreen : public QWidget {
    Q_OBJECT
public:
    FeedbackChatScreen(std::shared_ptr<ApiClient> api, FeedbackSession session,
                       std::function<void()> onClose, QWidget* parent = nullptr);
    ~FeedbackChatScreen() override;

    FeedbackChatModel& model() { return *model_; }
    // The bubbles shown, in order.
    QList<FeedbackBubble*> bubbles() const;
    FeedbackInput* input() const { return input_; }
    MessageBarView* messageBar() const { return messageBar_; }

    // Pushes the file previewer of an attachment with an address; false without one.
    static bool openAttachment(const Attachment& attachment);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildComposer();
    void refresh();
    void refreshMessages();
    void refreshPending();
    void send();
    void scrollToEnd();

    FeedbackChatModel* model_;
    std::function<void()> onClose_;
    QStackedWidget* body_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHash<quint64, FeedbackBubble*> bubbles_;
    QList<quint64> shownOrder_;
    QLabel* banner_ = nullptr;
    QWidget* pendingBox_ = nullptr;
    FlowLayout* pendingLayout_ = nullptr;
    QList<Attachment> shownPending_;
    FeedbackInput* input_ = nullptr;
    QToolButton* attach_ = nullptr;
    QPushButton* handoff_ = nullptr;
    QPushButton* send_ = nullptr;
    MessageBarView* messageBar_ = nullptr;
    bool followEnd_ = false; // the list keeps its end in view while its content grows
};

} // namespace torvane
