#pragma once

#include "embedding/method_channel.h"

#include <QObject>
#include <QStringList>

namespace torvane {

// Reader side of the "torvane/openFile" channel: files opened from the desktop are shown in the
// previewer; while the splash screen shows they wait, and open once, in arrival order.
class OpenFileHandler : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "torvane/openFile";

    using QObject::QObject;
    void install(BinaryMessenger* messenger);
    MethodResult handle(const MethodCall& call);
    // Opens every waiting path; called once the application frame has shown its first frame.
    void openPending();
    const QStringList& pending() const { return pending_; }

private:
    void open(const QString& path);

    QStringList pending_;
};

} // namespace torvane
