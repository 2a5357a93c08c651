/*
 * Resolves a host name with QHostInfo's asynchronous lookup and passes the addresses to the
 * callback, or an empty list on any error.
 */
#include "platform/dns_resolver.h"

#include <QHostInfo>

namespace torvane {

void SystemDnsResolver::lookup(const QString& host, QObject* context,
                               std::function<void(QList<QHostAddress>)> done) {
    QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
    });
}

} // namespace torvane
