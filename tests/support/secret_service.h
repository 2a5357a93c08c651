#pragma once

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace torvane::testing {

// Whether the system's credential store can be reached: on Linux the Secret Service needs a
// D-Bus session bus.
inline bool secretServiceReachable() {
#ifdef Q_OS_MACOS
    return true;
#else
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // libdbus falls back to the per-user bus socket when the address is not set.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
#endif
}

} // namespace torvane::testing

// Skips the calling test when the credential store cannot be reached, or fails it when
// TORVANE_REQUIRE_KEYCHAIN=1 asks for the real store.
#define TORVANE_REQUIRE_SECRET_SERVICE()                                                           \
    do {                                                                                           \
        if (!torvane::testing::secretServiceReachable()) {                                         \
            if (qEnvironmentVariable("TORVANE_REQUIRE_KEYCHAIN") == QLatin1String("1"))            \
                QFAIL("TORVANE_REQUIRE_KEYCHAIN=1 but there is no D-Bus session bus for the "      \
                      "Secret Service; run the tests inside dbus-run-session with gnome-keyring "  \
                      "unlocked");                                                                 \
            QSKIP("No D-Bus session bus, so no Secret Service: run inside dbus-run-session "       \
                  "with gnome-keyring unlocked, or set TORVANE_REQUIRE_KEYCHAIN=1 to make this "   \
                  "a failure");                                                                    \
        }                                                                                          \
    } while (false)
