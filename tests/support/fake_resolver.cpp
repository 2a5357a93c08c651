#include "support/fake_resolver.h"

#include <QTimer>

namespace torvane::testing {

void FakeResolver::lookup(const QString& host, QObject* context,
                          std::function<void(QList<QHostAddress>)> done) {
    asked.append(host);
    const QList<QHostAddress> found = answers.value(host);
    // Answer from the event loop, like a real resolver.
    QTimer::singleShot(0, context, [done = std::move(done), found] { done(found); });
}

} // namespace torvane::testing
