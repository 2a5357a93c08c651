#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace torvane {

class ApiClient;
class MessageBarView;
class ReceptionPanelModel;
class ReceptionQueueListModel;
class ReceptionReplyField;
class ReceptionRowDelegate;
class ReceptionTranscriptView;

// The full-screen reception desk: the queue pane (scope toggle, counts, the painted rows) on
// the left, the selected session's transcript with the reply field on the right. `onBack`
// returns to the workbench; `userName` is shown in the top bar. The model polls while the
// panel exists. ↓ and ↑ move the selection while the queue has the keyboard.
class ReceptionPanel : public QWidget {
    Q_OBJECT
public:
    ReceptionPanel(std::shared_ptr<ApiClient> api, std::function<void()> onBack,
                   const QString& userName, QWidget* parent = nullptr);
    ~ReceptionPanel() override;

    ReceptionPanelModel& model() { return *model_; }
    QListView* queueView() const { return queue_; }
    QWidget* queuePane() const { return queuePane_; }
    const ReceptionQueueListModel& queueRows() const { return *rows_; }
    const ReceptionRowDelegate& rowPainter() const { return *delegate_; }

    static constexpr int kQueueWidth = 300;
    static constexpr int kRowScrollMs = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* topBar(const QString& userName);
    QWidget* buildQueuePane();
    QWidget* buildChatPane();
    void refresh();
    bool onQueueKey(QKeyEvent* event);
    void scrollSelectedRowIntoView();

    ReceptionPanelModel* model_;
    std::function<void()> onBack_;
    ReceptionQueueListModel* rows_ = nullptr;
    ReceptionRowDelegate* delegate_ = nullptr;
    QWidget* queuePane_ = nullptr;
    QList<QPushButton*> scopeButtons_;
    QString shownScope_;
    QLabel* subHeader_ = nullptr;
    QLabel* waiting_ = nullptr;
    QLabel* total_ = nullptr;
    QStackedWidget* queueStack_ = nullptr;
    QWidget* queueSpinner_ = nullptr;
    QLabel* queueEmpty_ = nullptr;
    QListView* queue_ = nullptr;
    QLabel* chatHeader_ = nullptr;
    QStackedWidget* chatStack_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* transcriptSpinner_ = nullptr;
    ReceptionTranscriptView* transcript_ = nullptr;
    ReceptionReplyField* reply_ = nullptr;
    QPushButton* resolve_ = nullptr;
    MessageBarView* messageBar_ = nullptr;
};

} // namespace torvane
