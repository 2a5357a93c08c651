#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace torvane {

// Process-wide cache of host addresses, shared by every client. After a host's first
// connection the name server is off the connect path: each connection takes a cached address
// (IPv4 before IPv6, in turn) and refreshes the entry in the background. An entry is only ever
// replaced by a non-empty lookup result. Messages can name any number of hosts (pictures): at
// most kMaxHosts are kept, the one used longest ago going first.
class DnsCache : public QObject {
    Q_OBJECT
public:
    static DnsCache& instance();

    // The address for the next connection to `host`, or nothing to connect by name. Looks the
    // host up first (at most 5 s) only while nothing is cached. `done` is dropped when `context`
    // is destroyed before it runs.
    void addressForConnection(const QString& host, QObject* context,
                              std::function<void(std::optional<QHostAddress>)> done);

    QList<QHostAddress> entry(const QString& host) const;
    int hostCount() const { return int(entries_.size()); }
    void clear(); // forgets every entry and cursor (tests)

    static constexpr int kLookupLimitMs = 5000;
    static constexpr std::size_t kMaxHosts = 256;

private:
    DnsCache() = default;
    void lookup(const QString& host, std::function<void(QList<QHostAddress>)> done);
    void refreshInBackground(const QString& host);
    void store(const QString& host, const QList<QHostAddress>& found);
    std::optional<QHostAddress> nextAddress(const QString& host);

    struct Entry {
        QList<QHostAddress> addresses;
        quint64 cursor = 0;  // the next connection's turn
        quint64 lastUse = 0; // of useClock_
    };
    std::map<QString, Entry> entries_;
    std::set<QString> refreshing_;
    quint64 useClock_ = 0;
};

} // namespace torvane
