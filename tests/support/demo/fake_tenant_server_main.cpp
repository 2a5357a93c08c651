// The fake tenant server on its own, with demo data, so the client can be tried without a real
// server:  fake_tenant_server [--port 8787] [--host 127.0.0.1] [--tokens <file>]

#include "support/fake_chat_api.h"
#include "support/fake_demo_questions.h"
#include "support/fake_device_api.h"
#include "support/fake_education_api.h"
#include "support/fake_panel_api.h"
#include "support/fake_tenant_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using torvane::testing::FakeTenantServer;
using torvane::testing::RecordedRequest;

namespace {

// The signal handler writes to end 1, and the event loop's notifier reads end 0.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up and quits.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// If the socket pair cannot be made, SIGINT and SIGTERM keep their default action and end the
// process at once.
void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        // Disabled so that a second signal while the loop winds down triggers nothing more.
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake_tenant_server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake tenant server with demo data."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on."), QStringLiteral("N"),
                                        QStringLiteral("8787"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Loopback address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption tokensOption(
        QStringLiteral("tokens"),
        QStringLiteral("File that keeps the issued tokens, so that sign-ins outlive a restart."),
        QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(hostOption);
    parser.addOption(tokensOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);

    bool portOk = false;
    // toUInt fails on non-numeric text; the range check matters because the later cast to quint16
    // would wrap, for example 70000 to 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Only literal addresses parse; a host name such as "localhost" gives a null address and is
    // refused.
    const QHostAddress address(parser.value(hostOption));
    if (!portOk || port > 65535) {
        err << "invalid port: " << parser.value(portOption) << Qt::endl;
        // Exit status 2 means bad arguments; 1 means a failure while starting.
        return 2;
    }
    // Demo passwords and tokens must not be reachable from the network.
    if (address.isNull() || !address.isLoopback()) {
        err << "only loopback addresses are allowed: " << parser.value(hostOption) << Qt::endl;
        return 2;
    }

    FakeTenantServer server;
    server.loadDemoData();
    if (parser.isSet(tokensOption) && !server.keepTokensIn(parser.value(tokensOption))) {
        err << "cannot write the token file " << parser.value(tokensOption) << Qt::endl;
        return 1;
    }
    // Each API object lives on main's stack until app.exec returns, so it stays for the whole time
    // the server runs.
    torvane::testing::FakeChatApi chat(server);
    chat.loadDemoData();
    torvane::testing::FakePanelApi panels(server);
    panels.loadDemoData();
    // Questions and the teacher are added to the chat after its own demo data is loaded.
    torvane::testing::addDemoQuestions(chat);
    torvane::testing::FakeDeviceApi device(server);
    device.loadDemoData();
    torvane::testing::FakeEducationApi education(server);
    education.loadDemoData();
    education.addTeacherTo(chat);
    // Queries are left out on purpose: some requests carry the token in them.
    QObject::connect(&server, &FakeTenantServer::requestAnswered,
                     [&out](const RecordedRequest& request, int status) {
                         out << request.method << ' ' << request.path << " -> " << status
                             << Qt::endl;
                     });
    // Listening starts only after all demo data is in place, so the first request already sees it.
    if (!server.listen(address, static_cast<quint16>(port))) {
        err << "cannot listen on " << address.toString() << ':' << port << ": "
            << server.errorString() << Qt::endl;
        return 1;
    }

    out << "fake tenant server listening on " << server.serverUrl() << Qt::endl;
    // Prints each demo sign-in so the person trying the client can type it.
    for (const auto& account : server.directory().accounts()) {
        out << "  tenant " << account.tenantSlug << "  user " << account.username << "  password "
            << account.password << Qt::endl;
    }

    // A signal makes app.exec return, so main returns normally and the server and APIs are
    // destroyed in order.
    quitOnSignals(app);
    return app.exec();
}
