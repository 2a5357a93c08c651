// Prepares the settings of a client that is to try the demo server (scripts/run.sh), so that a
// newcomer only types the demo tenant, user and password:
//   prepare_demo_client <settings file> <server address>
// When the settings file remembers no account, the client will open its login screen on the
// server address; when it holds no grade, the education demo's teacher's grade is selected.
// Nothing else changes; the product's own default address stays as it is.

#include "platform/native_services.h"
#include "support/demo_client_state.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace torvane;
using namespace torvane::testing;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: prepare_demo_client <settings file> <server address>"
                            << Qt::endl;
        return 2;
    }
    NativeServices::setPreferences(std::make_unique<SettingsPreferenceStore>(args[1]));
    // An account without a token writes nothing secret: the machine's keychain stays untouched.
    NativeServices::setCredentials(std::make_unique<MemoryCredentialStore>());

    QCoro::waitFor(prepareDemoClient(args[2]));
    return 0;
}
