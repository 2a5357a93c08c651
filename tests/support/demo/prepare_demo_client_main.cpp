// Prepares the settings of a client that is to try the demo server (scripts/run.sh), so that a
// newcomer only types the demo tenant, user and password:
//   prepare_demo_client <settings file> <server address>
// When the settings file remembers no account, the client will open its login screen on the
// server address; otherwise nothing changes. The product's own default address stays as it is.

#include "platform/native_services.h"
#include "support/demo_client_state.h"
#include "support/fake_tenant_directory.h"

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

    // The sign-in the demo server prints first.
    FakeTenantDirectory directory;
    directory.loadDemoData();
    const FakeAccount first = directory.accounts().first();
    const std::optional<Json> user = directory.user(first.tenantSlug, first.username);
    QCoro::waitFor(rememberDemoServer(args[2], user.value_or(Json::object())));
    return 0;
}
