#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace torvane {

// What the operating system does for the in-app update: checks a new bundle's signature,
// clears the download mark, starts the installed bundle and ends this process.
class UpdatePlatform {
public:
    virtual ~UpdatePlatform() = default;
    // Nothing when `newBundle` may replace `runningBundle`; otherwise the reason, shown as the
    // error text. Its signature and that of all nested code must be valid, and a team on either
    // bundle must be on both.
    virtual std::optional<QString> verify(const QString& newBundle,
                                          const QString& runningBundle) = 0;
    // Nothing when this system can check a bundle at all; otherwise the text verify() would
    // refuse every bundle with, so that no package is downloaded in vain.
    virtual std::optional<QString> unverifiable() const { return std::nullopt; }
    // Best effort; failures are ignored.
    virtual void clearQuarantine(const QString& bundle) = 0;
    // Starts the bundle as a new instance; false when it could not be started.
    virtual bool relaunch(const QString& bundle) = 0;
    // Ends this process once the new instance runs.
    virtual void endProcess() = 0;

    // The registered platform (the macOS host registers its own at start-up); without one,
    // the refusing platform below.
    static UpdatePlatform& current();
    static void setCurrent(std::unique_ptr<UpdatePlatform> platform); // null: the real one
};

// Where no code-signature check exists: every bundle is refused, so the in-app update fails
// before anything is moved and the download page stays the way to update.
class UnverifiableUpdatePlatform final : public UpdatePlatform {
public:
    std::optional<QString> verify(const QString& newBundle, const QString& runningBundle) override;
    std::optional<QString> unverifiable() const override;
    void clearQuarantine(const QString& bundle) override;
    bool relaunch(const QString& bundle) override;
    void endProcess() override;
};

} // namespace torvane
