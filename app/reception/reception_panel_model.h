#pragma once

#include "api/panel_records.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace torvane {

class ApiClient;

// The state and operations of the reception desk: the rows of the current scope with their
// quiet 5 s reload, the selected session and its transcript, the reply being typed, reply and
// resolve. A queue reply lands only for the scope still current and when newer than the last
// one applied; a transcript only for the session still selected. A delivered reply is never
// reported as failed, and a failed one puts its text back while the field is empty.
// Emits `changed` after every change of what the views read, `messageShown` for the bar.
class ReceptionPanelModel : public QObject {
    Q_OBJECT
public:
    enum class Step { down, up };

    explicit ReceptionPanelModel(std::shared_ptr<ApiClient> api, QObject* parent = nullptr);
    ~ReceptionPanelModel() override;

    // The first load and the poll timer.
    void start();

    const QString& scope() const { return scope_; }
    const QList<ReceptionSession>& items() const { return items_; }
    bool loading() const { return loading_; }
    // The last queue load's failure text, until a load succeeds.
    const std::optional<QString>& loadFailure() const { return loadFailure_; }
    const std::optional<ReceptionSession>& selected() const { return selected_; }
    // The row of the selection among the items, -1 for none.
    qsizetype selectedRow() const;
    const QList<ReceptionMessage>& messages() const { return messages_; }
    bool loadingMessages() const { return loadingMessages_; }
    const QString& draft() const { return draft_; }
    // Rows needing a human, as the sub-header's pill counts them.
    qsizetype waitingCount() const;

    static constexpr int kPollMs = 5000;
    static constexpr int kMessageMs = 4000;
    // Bounds on what one reply may put on screen.
    static constexpr qsizetype kMaxRows = 10000;
    static constexpr qsizetype kMaxMessages = 1000; // the newest are kept

    void setDraft(const QString& text);

    // Every reply ends the spinner; only creation and a scope switch start it.
    QCoro::Task<void> load();
    // Nothing for the scope already current.
    QCoro::Task<void> switchScope(QString scope);
    QCoro::Task<void> openSession(ReceptionSession session);
    QCoro::Task<void> sendReply();
    QCoro::Task<void> resolve();
    // Moves the selection one row (nothing selected: down picks the first, up the last), clamped
    // at both ends, and opens the session it lands on. Whether the selection moved.
    bool step(Step direction);

signals:
    void changed();
    void messageShown(const QString& text, int durationMs);

private:
    void clearSelection();

    std::shared_ptr<ApiClient> api_;
    QTimer poll_;
    QString scope_ = QStringLiteral("pending");
    QList<ReceptionSession> items_;
    bool loading_ = true;
    std::optional<QString> loadFailure_;
    std::optional<ReceptionSession> selected_;
    QList<ReceptionMessage> messages_;
    bool loadingMessages_ = false;
    QString draft_;
    quint64 loadsStarted_ = 0;
    quint64 lastApplied_ = 0;
    quint64 opens_ = 0; // bumped by every opening and every change of the selection
};

} // namespace torvane
