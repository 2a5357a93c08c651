#pragma once

#include "platform/dns_resolver.h"

#include <QHash>
#include <QStringList>

namespace torvane::testing {

// Answers lookups from a table; a host without an entry fails (empty answer). Counts lookups.
class FakeResolver final : public DnsResolver {
public:
    void lookup(const QString& host, QObject* context,
                std::function<void(QList<QHostAddress>)> done) override;

    QHash<QString, QList<QHostAddress>> answers;
    QStringList asked;
};

} // namespace torvane::testing
