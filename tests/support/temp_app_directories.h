#pragma once

#include "platform/native_services.h"

#include <QTemporaryDir>

#include <memory>

namespace torvane::testing {

// The application's directories in a temporary folder, registered while the fixture lives.
class TempAppDirectories {
public:
    TempAppDirectories() { NativeServices::setDirectories(std::make_unique<Forward>(dir_.path())); }
    ~TempAppDirectories() { NativeServices::setDirectories(nullptr); }
    TempAppDirectories(const TempAppDirectories&) = delete;
    TempAppDirectories& operator=(const TempAppDirectories&) = delete;

    // The temporary folder; application support is its "support" folder.
    QString root() const { return dir_.path(); }
    QString support() const { return dir_.path() + QStringLiteral("/support"); }

private:
    class Forward final : public AppDirectories {
    public:
        explicit Forward(QString root)
            : root_(std::move(root)) {}
        QString applicationSupport() const override { return root_ + QStringLiteral("/support"); }
        QString temporary() const override { return root_ + QStringLiteral("/tmp"); }

    private:
        QString root_;
    };
    QTemporaryDir dir_;
};

} // namespace torvane::testing
