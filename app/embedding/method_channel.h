#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace torvane {

struct MethodCall {
    QString method;
    QVariant arguments;
};

// The answer to a method call: a value, or an error with a code and a message.
struct MethodResult {
    QVariant value;
    std::optional<QString> errorCode;
    QString errorMessage;

    static MethodResult success(QVariant value = {}) { return {std::move(value), {}, {}}; }
    static MethodResult failure(QString code, QString message) {
        return {{}, std::move(code), std::move(message)};
    }
    bool isError() const { return errorCode.has_value(); }
};

using MethodHandler = std::function<MethodResult(const MethodCall&)>;
using ReplyHandler = std::function<void(const MethodResult&)>;

// Carries method calls between the host program and the UI library by channel name. Calls are
// delivered from the event loop; calls to a channel that has no handler yet wait for one.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setHandler(const QString& channel, MethodHandler handler);
    void send(const QString& channel, MethodCall call, ReplyHandler reply = {});

private:
    struct Pending {
        MethodCall call;
        ReplyHandler reply;
    };
    void deliver(const QString& channel, const MethodCall& call, const ReplyHandler& reply);

    QHash<QString, MethodHandler> handlers_;
    QHash<QString, QList<Pending>> waiting_;
};

// A named channel over a messenger.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, QString name)
        : messenger_(messenger)
        , name_(std::move(name)) {}

    void setMethodCallHandler(MethodHandler handler) {
        messenger_->setHandler(name_, std::move(handler));
    }
    void invokeMethod(const QString& method, QVariant arguments, ReplyHandler reply = {}) {
        messenger_->send(name_, MethodCall{method, std::move(arguments)}, std::move(reply));
    }
    const QString& name() const { return name_; }

private:
    BinaryMessenger* messenger_;
    QString name_;
};

} // namespace torvane
