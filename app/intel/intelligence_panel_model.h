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

// The state and operations of the intelligence panel: the cards of the selected category, the
// local search, the card open in the detail view, read flags and bookmarks, and the quiet 5 s
// reload. Replies land only while the model exists, for the category still selected, and only
// when newer than the last one applied; of several opened cards, the last one tapped shows.
// Emits `changed` after every change of what the views read.
class IntelligencePanelModel : public QObject {
    Q_OBJECT
public:
    enum class Load { shown, quiet }; // a quiet reload leaves the spinner as it is

    explicit IntelligencePanelModel(std::shared_ptr<ApiClient> api, QObject* parent = nullptr);
    ~IntelligencePanelModel() override;

    // The first load and the poll timer.
    void start();

    const QList<IntelCard>& cards() const { return cards_; }
    QList<IntelCard> filtered() const;
    bool loading() const { return loading_; }
    // The error text of the last load when it failed (the cards shown stay); none after one
    // that succeeded.
    const std::optional<QString>& loadFailure() const { return loadFailure_; }
    const std::optional<IntelCard>& detail() const { return detail_; }
    const QString& category() const { return category_; }
    const QString& query() const { return query_; }
    // Whether any card of the category (search aside) is unread.
    bool anyUnread() const;
    // The poll interval before scaling.
    static constexpr int kPollMs = 5000;

    void setQuery(const QString& query);
    void closeDetail();

    QCoro::Task<void> load(Load mode);
    // Nothing for the category already selected.
    QCoro::Task<void> switchCategory(QString category);
    // Marks the card read, reloads and shows it (the reloaded one when the list still has it).
    QCoro::Task<void> open(IntelCard card);
    QCoro::Task<void> toggleBookmark(IntelCard card);
    // Opens the source page in the browser; only http and https addresses with a host open.
    static bool openSource(const IntelCard& card);

signals:
    void changed();

private:
    std::shared_ptr<ApiClient> api_;
    QTimer poll_;
    QList<IntelCard> cards_;
    QList<IntelCard> lastReply_; // as the client gave it: the same bytes give it again
    bool loading_ = true;
    std::optional<QString> loadFailure_;
    std::optional<IntelCard> detail_;
    QString category_ = QStringLiteral("all");
    QString query_;
    quint64 loadsStarted_ = 0;
    quint64 lastApplied_ = 0;
    quint64 opens_ = 0; // bumped by every tap and by leaving the detail view
};

} // namespace torvane
