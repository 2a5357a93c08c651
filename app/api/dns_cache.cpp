/*
 * Answers connection requests from an in-memory list of addresses per host, handing them out in
 * turn, and uses the platform resolver for lookups. addressForConnection answers from the cache at
 * once when it can, and every call starts at most one background refresh for the host; it waits
 * for its own lookup only when nothing is cached. Every lookup goes through lookup, which races
 * the resolver against a kLookupLimitMs timer and delivers exactly one result, an empty one on
 * timeout. store orders IPv4 before IPv6 and evicts the least recently used host once kMaxHosts
 * are held.
 */
#include "api/dns_cache.h"

#include "platform/native_services.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace torvane {

DnsCache& DnsCache::instance() {
    // Lives for the whole process; never destroyed so that late callbacks find it.
    static DnsCache* cache = new DnsCache();
    return *cache;
}

void DnsCache::addressForConnection(const QString& host, QObject* context,
                                    std::function<void(std::optional<QHostAddress>)> done) {
    // On the uncached path two lookups run, the refresh and the one awaited below, and either may
    // store first. When both come back empty, nextAddress yields nullopt and the caller connects
    // by name.
    const bool cached = !entry(host).isEmpty();
    refreshInBackground(host);
    if (cached) {
        done(nextAddress(host));
        return;
    }
    QPointer<QObject> guard(context);
    // store runs even when the context is gone, so the result still fills the cache; only `done`
    // is guarded.
    lookup(host, [this, host, guard, done = std::move(done)](const QList<QHostAddress>& found) {
        store(host, found);
        if (guard)
            done(nextAddress(host));
    });
}

QList<QHostAddress> DnsCache::entry(const QString& host) const {
    const auto it = entries_.find(host);
    return it == entries_.end() ? QList<QHostAddress>{} : it->second.addresses;
}

void DnsCache::clear() {
    entries_.clear();
}

void DnsCache::lookup(const QString& host, std::function<void(QList<QHostAddress>)> done) {
    // The waiter bounds the lookup: whichever of answer and limit comes first ends it, and
    // destroying the waiter drops the other.
    auto* waiter = new QObject(this);
    // The same finish is copied into the timer callback and the resolver callback. The "done"
    // property on the shared waiter makes whichever arrives second return, so `done` runs once.
    // Deleting the waiter also cancels the timer bound to it.
    auto finish = [waiter, done = std::move(done)](QList<QHostAddress> found) {
        if (waiter->property("done").toBool())
            return;
        waiter->setProperty("done", true);
        waiter->deleteLater();
        done(std::move(found));
    };
    // On timeout the list is empty, which store ignores, so a slow name server never wipes an
    // existing entry.
    QTimer::singleShot(kLookupLimitMs, waiter, [finish] { finish({}); });
    NativeServices::dnsResolver().lookup(
        host, waiter, [finish](QList<QHostAddress> found) { finish(std::move(found)); });
}

void DnsCache::refreshInBackground(const QString& host) {
    // One refresh per host at a time is enough to keep the entry fresh.
    if (!refreshing_.insert(host).second)
        return;
    lookup(host, [this, host](const QList<QHostAddress>& found) {
        refreshing_.erase(host);
        store(host, found);
    });
}

// For example, found [v6 a, v4 b, v4 c] is stored as [b, c, a]. Addresses of any other protocol
// are dropped. Replacing the addresses keeps the cursor, so the turn order carries on modulo the
// new size.
void DnsCache::store(const QString& host, const QList<QHostAddress>& found) {
    QList<QHostAddress> ordered;
    for (const QHostAddress& a : found)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            ordered.append(a);
    for (const QHostAddress& a : found)
        if (a.protocol() == QAbstractSocket::IPv6Protocol)
            ordered.append(a);
    if (ordered.isEmpty())
        return;
    auto it = entries_.find(host);
    if (it == entries_.end()) {
        // Eviction scans every entry for the smallest lastUse. A new entry takes the next
        // useClock_ value, so a host that was just stored counts as just used.
        if (entries_.size() >= kMaxHosts) {
            const auto oldest = std::min_element(
                entries_.begin(), entries_.end(),
                [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
            entries_.erase(oldest);
        }
        it = entries_.emplace(host, Entry{}).first;
        it->second.lastUse = ++useClock_;
    }
    it->second.addresses = ordered;
}

std::optional<QHostAddress> DnsCache::nextAddress(const QString& host) {
    const auto it = entries_.find(host);
    if (it == entries_.end() || it->second.addresses.isEmpty())
        return std::nullopt;
    Entry& entry = it->second;
    entry.lastUse = ++useClock_;
    // The cursor only grows, and the modulo picks the slot. With 3 addresses and cursor 4, index 1
    // is returned and the cursor becomes 5.
    const quint64 turn = entry.cursor++;
    return entry.addresses.at(
        static_cast<qsizetype>(turn % static_cast<quint64>(entry.addresses.size())));
}

} // namespace torvane
