#pragma once

#include "update/update_platform.h"

namespace torvane {

// codesign checks the signature and its team, xattr clears the download mark, open starts
// the installed bundle. Built only on macOS.
class MacUpdatePlatform final : public UpdatePlatform {
public:
    std::optional<QString> verify(const QString& newBundle, const QString& runningBundle) override;
    void clearQuarantine(const QString& bundle) override;
    bool relaunch(const QString& bundle) override;
    void endProcess() override;
};

} // namespace torvane
