/*
 * Routes method calls by channel name, always through the event loop. Calls to a channel with no
 * handler are parked until one is set.
 */
#include "embedding/method_channel.h"

#include <QPointer>

namespace torvane {

void BinaryMessenger::setHandler(const QString& channel, MethodHandler handler) {
    handlers_[channel] = std::move(handler);
    // Installing a handler flushes that channel's parked calls in their arrival order. They are
    // queued again, not run here.
    const QList<Pending> waiting = waiting_.take(channel);
    for (const Pending& p : waiting)
        send(channel, p.call, p.reply);
}

void BinaryMessenger::send(const QString& channel, MethodCall call, ReplyHandler reply) {
    QMetaObject::invokeMethod(
        this,
        [this, channel, call = std::move(call), reply = std::move(reply)] {
            deliver(channel, call, reply);
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString& channel, const MethodCall& call,
                              const ReplyHandler& reply) {
    const auto it = handlers_.constFind(channel);
    // An empty handler counts as none, so calls to it wait as well.
    if (it == handlers_.constEnd() || !*it) {
        waiting_[channel].append(Pending{call, reply});
        return;
    }
    const MethodResult result = (*it)(call);
    // Calls sent without a reply handler still run; their result is dropped.
    if (reply)
        reply(result);
}

} // namespace torvane
