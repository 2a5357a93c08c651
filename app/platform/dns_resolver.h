#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace torvane {

// Looks a host name up. `done` is called once on the thread of `context`, with the addresses
// found (empty on failure), unless `context` is destroyed first. Time limits are the caller's.
class DnsResolver {
public:
    virtual ~DnsResolver() = default;
    virtual void lookup(const QString& host, QObject* context,
                        std::function<void(QList<QHostAddress>)> done) = 0;
};

class SystemDnsResolver final : public DnsResolver {
public:
    void lookup(const QString& host, QObject* context,
                std::function<void(QList<QHostAddress>)> done) override;
};

} // namespace torvane
