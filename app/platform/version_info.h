#pragma once

#include <QString>

namespace torvane {

// The running application's version and build number.
class VersionInfo {
public:
    virtual ~VersionInfo() = default;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

// The figures the build was configured with.
class BuildVersionInfo final : public VersionInfo {
public:
    QString version() const override;
    QString buildNumber() const override;
};

class FixedVersionInfo final : public VersionInfo {
public:
    FixedVersionInfo(QString version, QString build)
        : version_(std::move(version))
        , build_(std::move(build)) {}
    QString version() const override { return version_; }
    QString buildNumber() const override { return build_; }

private:
    QString version_;
    QString build_;
};

} // namespace torvane
