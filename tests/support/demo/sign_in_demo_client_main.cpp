// Signs a client's settings in as a user would on its login screen, on the server its
// remembered account names (prepare_demo_client remembers the demo server):
//   sign_in_demo_client <settings file> <tenant> <user> <password>
// The token goes to the Secret Service of the session it runs in (scripts/with-keyring.sh
// with the client's state folder), as the client's own sign-in puts it there.

#include "platform/native_services.h"
#include "session/app_state.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

using namespace torvane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvane"));
    QCoreApplication::setApplicationName(QStringLiteral("torvane_desktop"));
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 5) {
        err << "usage: sign_in_demo_client <settings file> <tenant> <user> <password>" << Qt::endl;
        return 2;
    }
    NativeServices::setPreferences(std::make_unique<SettingsPreferenceStore>(args[1]));
    NativeServices::setCredentials(
        std::make_unique<KeychainCredentialStore>(NativeServices::kCredentialService));

    AppState state;
    QCoro::waitFor(state.init());
    if (state.server.isEmpty()) {
        err << "no server remembered in " << args[1] << Qt::endl;
        return 1;
    }
    try {
        QCoro::waitFor(state.login(args[2], args[3], args[4]));
    } catch (const std::exception& failure) {
        err << "sign-in on " << state.server << " failed: " << failure.what() << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "signed in on " << state.server << Qt::endl;
    return 0;
}
