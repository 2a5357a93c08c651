#pragma once

#include <QString>

namespace torvane {

// Where the application keeps its files.
class AppDirectories {
public:
    virtual ~AppDirectories() = default;
    virtual QString applicationSupport() const = 0; // created on demand by the caller
    virtual QString temporary() const = 0;
    // The user's own cache folder, which other users cannot reach (unlike temporary()); created
    // on demand by the caller.
    virtual QString cache() const = 0;
};

class StandardAppDirectories final : public AppDirectories {
public:
    QString applicationSupport() const override;
    QString temporary() const override;
    QString cache() const override;
};

} // namespace torvane
