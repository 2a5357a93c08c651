#pragma once

#include "platform/native_services.h"

#include <QDir>
#include <QTemporaryDir>

namespace torvane::testing {

// Application-support and temporary folders of the client inside one temporary folder (the
// support folder's name has a space, as on macOS). Restores the real ones when it goes.
class TempAppDirectories {
public:
    TempAppDirectories() {
        QDir().mkpath(supportDir());
        QDir().mkpath(tempDir());
        NativeServices::setDirectories(
            std::make_unique<Fixed>(supportDir(), tempDir(), cacheDir()));
    }
    ~TempAppDirectories() { NativeServices::setDirectories(nullptr); }
    TempAppDirectories(const TempAppDirectories&) = delete;
    TempAppDirectories& operator=(const TempAppDirectories&) = delete;

    QString root() const { return dir_.path(); }
    QString supportDir() const { return dir_.filePath(QStringLiteral("Application Support")); }
    QString tempDir() const { return dir_.filePath(QStringLiteral("tmp")); }
    // Not made here: the client makes it when it needs it.
    QString cacheDir() const { return dir_.filePath(QStringLiteral("Caches/Torvane")); }

private:
    class Fixed final : public AppDirectories {
    public:
        Fixed(QString support, QString temporary, QString cache)
            : support_(std::move(support))
            , temporary_(std::move(temporary))
            , cache_(std::move(cache)) {}
        QString applicationSupport() const override { return support_; }
        QString temporary() const override { return temporary_; }
        QString cache() const override { return cache_; }

    private:
        QString support_;
        QString temporary_;
        QString cache_;
    };

    QTemporaryDir dir_;
};

} // namespace torvane::testing
