#pragma once

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace torvane {

// Keeps one client per user: the first start becomes the client that later starts hand their
// files to. Where the system itself routes documents to the running application (macOS), every
// start is the first.
class InstanceEndpoint : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,      // this process is the user's client; later starts reach it
        HandedOver, // the running client took the paths; this start ends
        NoAnswer,   // a client runs but did not take the paths in time; this start ends
        Alone,      // no private endpoint could be set up; this process runs on its own
    };

    using QObject::QObject;
    // Decides once, before the window shows, and blocks for a bounded time.
    virtual Claim claim(const QStringList& paths) = 0;

    // The endpoint for the user running this process.
    static std::unique_ptr<InstanceEndpoint> forThisUser();
    // The folder private to this user where that endpoint lives (see userRuntimeFolder); none
    // where there is none, or where the system routes documents itself.
    static std::optional<QString> folderForThisUser();

signals:
    // A later start handed these paths over, in its order; none when it only asked for the
    // window.
    void pathsHandedOver(const QStringList& paths);
};

} // namespace torvane
