/*
 * Picks the instance endpoint for this platform. On macOS every start claims First, because the
 * system routes later documents itself. Elsewhere it is a local-socket endpoint in a folder
 * private to the user. With no such folder it is one that always answers Alone, so the process
 * runs on its own.
 */
#include "platform/instance_endpoint.h"

#include "platform/local_instance_endpoint.h"
#include "platform/user_runtime_folder.h"
#include "util/log_categories.h"

#include <QDir>
#include <QSysInfo>

#include <unistd.h>

namespace torvane {

namespace {

// Every start gets the same answer.
class FixedClaimEndpoint final : public InstanceEndpoint {
public:
    explicit FixedClaimEndpoint(Claim claim)
        : claim_(claim) {}
    Claim claim(const QStringList&) override { return claim_; }

private:
    Claim claim_;
};

} // namespace

std::unique_ptr<InstanceEndpoint> InstanceEndpoint::forThisUser() {
#ifdef Q_OS_MACOS
    // The system hands documents opened later to the running application (file-open events).
    return std::make_unique<FixedClaimEndpoint>(Claim::First);
#else
    const std::optional<QString> folder = folderForThisUser();
    if (!folder) {
        qCWarning(lcHost) << "no folder private to this user for the client's endpoint; files "
                             "opened later start another client";
        return std::make_unique<FixedClaimEndpoint>(Claim::Alone);
    }
    // The effective user id is the owner that the socket file and every connected peer must match.
    return std::make_unique<LocalInstanceEndpoint>(*folder, ::geteuid());
#endif
}

std::optional<QString> InstanceEndpoint::folderForThisUser() {
#ifdef Q_OS_MACOS
    return std::nullopt;
#else
    return userRuntimeFolder(::geteuid(), qEnvironmentVariable("XDG_RUNTIME_DIR"),
                             userStateFolder(), QSysInfo::machineHostName(), QDir::tempPath());
#endif
}

} // namespace torvane
