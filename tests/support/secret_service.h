#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace torvane::testing {

// Why the system's credential store cannot be used here, or nothing when it can. On Linux a
// session bus alone promises no Secret Service (a desktop without a keyring, or a bare
// dbus-run-session that activates gnome-keyring without a login keyring), and a locked keyring
// waits for a password prompt: so a secret is written, read back and deleted under a service
// of its own, within a time limit. Needs a QCoreApplication.
std::optional<QString> secretServiceUnavailable();

} // namespace torvane::testing

// Skips the calling test when the credential store cannot be used, or fails it when
// TORVANE_REQUIRE_KEYCHAIN=1 asks for the real store.
#define TORVANE_REQUIRE_SECRET_SERVICE()                                                           \
    do {                                                                                           \
        if (const std::optional<QString> why = torvane::testing::secretServiceUnavailable()) {     \
            const QByteArray text =                                                                \
                (*why + QStringLiteral("; run the tests inside scripts/with-keyring.sh"))          \
                    .toUtf8();                                                                     \
            if (qEnvironmentVariable("TORVANE_REQUIRE_KEYCHAIN") == QLatin1String("1"))            \
                QFAIL(("TORVANE_REQUIRE_KEYCHAIN=1 but " + text).constData());                     \
            QSKIP(("No Secret Service: " + text +                                                  \
                   " (TORVANE_REQUIRE_KEYCHAIN=1 makes this a failure)")                           \
                      .constData());                                                               \
        }                                                                                          \
    } while (false)
