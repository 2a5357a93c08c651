/*
 * Drives the reception desk's state through coroutines that call the ApiClient and apply a reply
 * only if it is still current. load fetches the queue for the scope captured when it starts and
 * numbers each start with loadsStarted_; a reply is kept only if its number is not below
 * lastApplied_. openSession bumps opens_ so that only the last opening's transcript lands, and
 * clearSelection bumps it too, which drops transcripts still in flight. sendReply and resolve end
 * by reopening the selection or reloading the queue, and step opens a neighbouring row. start must
 * be called for the first load and to begin the poll.
 */
#include "reception/reception_panel_model.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "platform/timing.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace torvane {

ReceptionPanelModel::ReceptionPanelModel(std::shared_ptr<ApiClient> api, QObject* parent)
    : QObject(parent)
    , api_(std::move(api)) {
    // kPollMs goes through Timing::scaledMs, so the real interval is whatever that function makes
    // of 5000 ms.
    poll_.setInterval(Timing::scaledMs(std::chrono::milliseconds(kPollMs)));
    // Each tick starts a new detached load; an older tick's reply that arrives after a newer one
    // has been applied fails the sequence check in load and is dropped.
    connect(&poll_, &QTimer::timeout, this,
            [this] { startDetached(lcWorkbench, "polling the reception queue", load()); });
}

ReceptionPanelModel::~ReceptionPanelModel() = default;

void ReceptionPanelModel::start() {
    // loading_ starts true and start leaves it alone; the first reply that load applies ends the
    // spinner.
    startDetached(lcWorkbench, "loading the reception queue", load());
    poll_.start();
}

qsizetype ReceptionPanelModel::selectedRow() const {
    // The selection is found by sessionId on each call rather than kept as an index, because a
    // poll can reorder or drop rows; the search is linear over at most kMaxRows.
    if (!selected_)
        return -1;
    for (qsizetype row = 0; row < items_.size(); ++row) {
        if (items_[row].sessionId == selected_->sessionId)
            return row;
    }
    return -1;
}

qsizetype ReceptionPanelModel::waitingCount() const {
    return std::count_if(items_.begin(), items_.end(),
                         [](const ReceptionSession& session) { return session.needsHuman; });
}

void ReceptionPanelModel::setDraft(const QString& text) {
    // Equal text returns early, so setting the draft from the field's own content emits changed
    // only on real edits.
    if (text == draft_)
        return;
    draft_ = text;
    emit changed();
}

void ReceptionPanelModel::clearSelection() {
    ++opens_; // a transcript still on its way no longer lands
    // Nothing is emitted here; every caller emits changed itself after its other updates.
    selected_.reset();
    messages_.clear();
    loadingMessages_ = false;
}

QCoro::Task<void> ReceptionPanelModel::load() {
    // The QPointer guards against the model being destroyed while a request is awaited; each
    // resumption checks it before touching members.
    QPointer<ReceptionPanelModel> self(this);
    if (!api_)
        co_return;
    // The number is taken before the await. For example, with loads 3 and 4 in flight, 4 lands
    // first and sets lastApplied_ to 4, and 3 is then discarded because 3 < 4.
    const quint64 sequence = ++loadsStarted_;
    // The scope is copied so the reply can be checked against the scope that is current when it
    // lands.
    const QString scope = scope_;
    std::optional<Outcome<ReceptionQueue>> reply;
    // The leads scope has its own endpoint; every other scope string is passed to the queue
    // endpoint unchanged.
    if (scope == QLatin1String("leads")) {
        Outcome<ReceptionQueue> leads = co_await outcomeOf(api_->checkedReceptionLeads());
        reply.emplace(std::move(leads));
    } else {
        Outcome<ReceptionQueue> queue = co_await outcomeOf(api_->checkedReceptionQueue(scope));
        reply.emplace(std::move(queue));
    }
    if (!self)
        co_return;
    // A reply for a scope the user left, or older than the rows shown, would put back rows
    // that are no longer what the pane is about.
    if (scope != scope_ || sequence < lastApplied_)
        co_return;
    lastApplied_ = sequence;
    // Any applied reply ends the spinner, whether it succeeded or failed.
    loading_ = false;
    if (reply->ok()) {
        loadFailure_.reset();
        // Rows past kMaxRows are dropped; a reply of 12000 items keeps the first 10000.
        items_ = reply->value().items.mid(0, kMaxRows);
    } else {
        // On failure the rows are emptied rather than left stale, and the failure text stays until
        // a later load succeeds.
        loadFailure_ = reply->failure();
        items_.clear();
    }
    // The selection is replaced by its row's new copy so its fields follow the poll; if its
    // session has left the queue, the selection and transcript are cleared.
    if (selected_) {
        const qsizetype row = selectedRow();
        if (row < 0)
            clearSelection();
        else
            selected_ = items_[row];
    }
    emit changed();
}

QCoro::Task<void> ReceptionPanelModel::switchScope(QString scope) {
    if (scope == scope_)
        co_return;
    scope_ = std::move(scope);
    // The selection, rows and failure are cleared and the spinner set before the load, so nothing
    // from the old scope stays visible; the scope check in load discards any earlier load still in
    // flight.
    clearSelection();
    items_.clear();
    loadFailure_.reset();
    loading_ = true;
    emit changed();
    co_await load();
}

QCoro::Task<void> ReceptionPanelModel::openSession(ReceptionSession session) {
    QPointer<ReceptionPanelModel> self(this);
    if (!api_)
        co_return;
    // Bumping opens_ makes this the newest opening; an earlier openSession still awaiting then
    // sees a different opens_ and drops its transcript.
    const quint64 opening = ++opens_;
    const QString sessionId = session.sessionId;
    // The selection and the emptied transcript are published before the request, so the row is
    // highlighted at once while the transcript is loading.
    selected_ = std::move(session);
    messages_.clear();
    loadingMessages_ = true;
    emit changed();
    const Outcome<QList<ReceptionMessage>> transcript =
        co_await outcomeOf(api_->receptionSessionMessages(sessionId));
    if (!self)
        co_return;
    // Only the last session opened shows its transcript.
    if (opening == opens_) {
        if (transcript.ok()) {
            const QList<ReceptionMessage>& all = transcript.value();
            // Only the newest kMaxMessages are kept: 1500 messages give mid(500), the last 1000;
            // with 40 messages max(0, -960) is 0 and all of them stay.
            messages_ = all.mid(std::max<qsizetype>(0, all.size() - kMaxMessages));
        } else {
            // On failure messages_ stays empty and nothing goes to the message bar.
            qCDebug(lcWorkbench) << "a transcript failed to load; it stays empty";
        }
        loadingMessages_ = false;
        emit changed();
    }
    // The reload runs after every opening, whether it failed or was superseded, as long as the
    // model still exists.
    startDetached(lcWorkbench, "reloading the reception queue", load());
}

QCoro::Task<void> ReceptionPanelModel::sendReply() {
    QPointer<ReceptionPanelModel> self(this);
    // The untrimmed text is kept so that a failed send restores exactly what was typed; the
    // trimmed text is what gets sent, and input that is only whitespace sends nothing.
    const QString typed = draft_;
    const QString text = typed.trimmed();
    if (!api_ || text.isEmpty() || !selected_)
        co_return;
    // The session the reply is for, kept: a poll may clear the selection while it travels.
    const QString id = selected_->id;
    // The draft is cleared as soon as the send starts, before the reply is known.
    draft_.clear();
    emit changed();
    const Outcome<void> sent = co_await outcomeOf(api_->receptionReply(id, text));
    if (!self)
        co_return;
    if (!sent.ok()) {
        // The typed text comes back only if the field is still empty, so anything typed while the
        // request was in flight is not overwritten.
        if (draft_.isEmpty()) {
            draft_ = typed;
            emit changed();
        }
        // The failure text goes to the bar for kMessageMs, after a fixed prefix.
        emit messageShown(QStringLiteral("回复失败：") + sent.failure(), kMessageMs);
        co_return;
    }
    // Delivered: the transcript of whatever is selected now is reloaded; with nothing
    // selected there is nothing to show, and nothing failed.
    if (selected_) {
        // A copy is passed because openSession takes its session by value and selected_ may change
        // while it runs; this reopens whatever is selected now, which may not be the session that
        // was replied to.
        ReceptionSession current = *selected_;
        co_await openSession(std::move(current));
    }
}

QCoro::Task<void> ReceptionPanelModel::resolve() {
    QPointer<ReceptionPanelModel> self(this);
    if (!api_ || !selected_)
        co_return;
    // Both ids are captured: id for the request, and sessionId to check afterwards whether the
    // same session is still selected.
    const QString id = selected_->id;
    const QString sessionId = selected_->sessionId;
    const Outcome<void> resolved = co_await outcomeOf(api_->receptionResolve(id));
    if (!self)
        co_return;
    if (!resolved.ok()) {
        emit messageShown(QStringLiteral("标记失败：") + resolved.failure(), kMessageMs);
        co_return;
    }
    // Another session opened meanwhile stays open.
    if (selected_ && selected_->sessionId == sessionId)
        clearSelection();
    emit changed();
    startDetached(lcWorkbench, "reloading the reception queue", load());
    emit messageShown(QStringLiteral("✅ 已解决，访客已收到结束提示"), kMessageMs);
}

bool ReceptionPanelModel::step(Step direction) {
    if (items_.isEmpty())
        return false;
    const qsizetype from = selectedRow();
    const qsizetype last = items_.size() - 1;
    qsizetype to = 0;
    if (direction == Step::down)
        to = from < 0 ? 0 : std::min(from + 1, last);
    else
        to = from < 0 ? last : std::max<qsizetype>(from - 1, 0);
    if (to == from)
        return false;
    // The opening runs detached, so step returns true before the transcript arrives.
    startDetached(lcWorkbench, "opening a visitor session", openSession(items_[to]));
    return true;
}

} // namespace torvane
