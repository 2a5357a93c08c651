/*
 * Holds the intelligence cards of one category and keeps them current: start() runs a shown load,
 * and a timer then fires a quiet load every scaled kPollMs. Each load records a sequence number
 * and the category it asked for. It drops its reply if the model is gone, the category has changed
 * since, or a newer load was already applied. open() and toggleBookmark() call the server, then
 * reload quietly. open() compares its tap number with opens_, which closeDetail() and
 * switchCategory() also bump, so only the latest tap sets the detail.
 */
#include "intel/intelligence_panel_model.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "intel/intel_labels.h"
#include "platform/native_services.h"
#include "platform/timing.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

#include <chrono>

namespace torvane {

namespace {

// Linear search that returns a copy of the first card with the id, or nullopt when none matches;
// load() and open() read nullopt as the card having left the list.
std::optional<IntelCard> cardWithId(const QList<IntelCard>& cards, qint64 id) {
    for (const IntelCard& card : cards) {
        if (card.id == id)
            return card;
    }
    return std::nullopt;
}

} // namespace

IntelligencePanelModel::IntelligencePanelModel(std::shared_ptr<ApiClient> api, QObject* parent)
    : QObject(parent)
    , api_(std::move(api)) {
    poll_.setInterval(Timing::scaledMs(std::chrono::milliseconds(kPollMs)));
    // Each tick starts its own quiet load without waiting for the one before, so replies can
    // overlap; the sequence check in load() sorts them out.
    connect(&poll_, &QTimer::timeout, this, [this] {
        startDetached(lcWorkbench, "polling the intelligence cards", load(Load::quiet));
    });
}

IntelligencePanelModel::~IntelligencePanelModel() = default;

// The first load is a shown one, so its reply ends the spinner that loading_ starts with; the
// timer starts at once, so a poll may run alongside this load.
void IntelligencePanelModel::start() {
    startDetached(lcWorkbench, "loading the intelligence cards", load(Load::shown));
    poll_.start();
}

QList<IntelCard> IntelligencePanelModel::filtered() const {
    return filterIntelCards(cards_, query_);
}

// Looks at every card of the category, not at filtered(), so a search never hides the unread dot.
bool IntelligencePanelModel::anyUnread() const {
    return std::any_of(cards_.begin(), cards_.end(),
                       [](const IntelCard& card) { return !card.isRead; });
}

void IntelligencePanelModel::setQuery(const QString& query) {
    // An unchanged query emits nothing, so the views do not rebuild.
    if (query == query_)
        return;
    query_ = query;
    emit changed();
}

void IntelligencePanelModel::closeDetail() {
    ++opens_; // an open still on its way no longer brings the view back
    if (!detail_)
        return;
    detail_.reset();
    emit changed();
}

QCoro::Task<void> IntelligencePanelModel::load(Load mode) {
    // The coroutine resumes after its co_await when this object may already be deleted; the guard
    // is checked before any member is touched again.
    QPointer<IntelligencePanelModel> self(this);
    if (!api_)
        co_return;
    // The number is taken before awaiting. If loads 3 and 4 start and 4's reply applies first,
    // lastApplied_ becomes 4; when 3's reply then arrives, 3 < 4 drops it.
    const quint64 sequence = ++loadsStarted_;
    const QString category = category_;
    const Outcome<IntelCardList> reply = co_await outcomeOf(api_->checkedIntelCards(category));
    if (!self)
        co_return;
    // A reply for another category, or older than the list shown, would put back what the
    // user already left.
    if (category != category_)
        co_return;
    if (sequence < lastApplied_) {
        // A dropped shown load still ends the spinner it started; otherwise a category switch
        // whose reply lost to a poll would spin on, since quiet loads never clear loading_.
        if (mode == Load::shown && loading_) {
            loading_ = false;
            emit changed();
        }
        co_return;
    }
    lastApplied_ = sequence;
    // Taken before loading_ is cleared, so the checks below still know that this reply turned the
    // spinner off and must emit.
    const bool stopsSpinner = mode == Load::shown && loading_;
    if (mode == Load::shown)
        loading_ = false;
    if (!reply.ok()) {
        // The cards shown stay; the failure shows, never as "no intelligence yet".
        const bool news = loadFailure_ != reply.failure();
        loadFailure_ = reply.failure();
        if (news || stopsSpinner)
            emit changed();
        co_return;
    }
    const bool failureCleared = loadFailure_.has_value();
    loadFailure_.reset();
    // The same reply bytes give the very list shown: a poll that brings nothing new costs
    // nothing more.
    if (reply.value().items.isSharedWith(lastReply_) && !failureCleared && !stopsSpinner)
        co_return;
    // The list is kept exactly as the client gave it, so the next identical reply is recognised by
    // its shared data.
    lastReply_ = reply.value().items;
    cards_ = lastReply_;
    // The open card is replaced by its fresh copy so the detail shows the new read and bookmark
    // flags; if the card left the list, the old copy stays shown.
    if (detail_) {
        if (std::optional<IntelCard> fresh = cardWithId(cards_, detail_->id))
            detail_ = std::move(fresh);
    }
    emit changed();
}

QCoro::Task<void> IntelligencePanelModel::switchCategory(QString category) {
    if (category == category_)
        co_return;
    category_ = std::move(category);
    // Bumping opens_ stops an open still pending for the old category from bringing up its card.
    ++opens_;
    detail_.reset();
    loading_ = true;
    emit changed();
    co_await load(Load::shown);
}

QCoro::Task<void> IntelligencePanelModel::open(IntelCard card) {
    QPointer<IntelligencePanelModel> self(this);
    if (!api_)
        co_return;
    // Each tap gets its own number; a later tap, closeDetail() or switchCategory() makes it stale.
    const quint64 tap = ++opens_;
    const Outcome<void> marked = co_await outcomeOf(api_->markIntelRead(QString::number(card.id)));
    if (!self)
        co_return;
    // A failed mark is only logged; the reload and the detail view still follow.
    if (!marked.ok())
        qCDebug(lcWorkbench) << "marking a card read failed; reloading all the same";
    co_await load(Load::quiet);
    if (!self || tap != opens_)
        co_return;
    std::optional<IntelCard> fresh = cardWithId(cards_, card.id);
    // Falls back to the tapped copy when the reloaded list no longer has the card.
    detail_ = fresh ? std::move(fresh) : std::move(card);
    emit changed();
}

QCoro::Task<void> IntelligencePanelModel::toggleBookmark(IntelCard card) {
    QPointer<IntelligencePanelModel> self(this);
    if (!api_)
        co_return;
    const Outcome<bool> toggled =
        co_await outcomeOf(api_->toggleIntelBookmark(QString::number(card.id)));
    if (!self)
        co_return;
    if (!toggled.ok())
        qCDebug(lcWorkbench) << "toggling a bookmark failed; reloading all the same";
    // The bookmark state shown comes from this reload, not from the toggle's reply.
    co_await load(Load::quiet);
}

bool IntelligencePanelModel::openSource(const IntelCard& card) {
    const std::optional<QUrl> url = intelSourceUrl(card);
    // False when the card gives no address or the launcher fails to open it.
    return url && NativeServices::urlLauncher().openUrl(*url);
}

} // namespace torvane
