#include "api/api_client.h"
#include "api/curl_library.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/fake_tenant_server.h"
#include "support/temp_preferences.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

// libcurl comes into the process with the first transfer: a start that only shows the login
// form never loads it. A program of its own, so that no other case has loaded it before.
class CurlLoadingTest : public QObject {
    Q_OBJECT
private slots:
    void loadedWithTheFirstRequestOnly();
};

void CurlLoadingTest::loadedWithTheFirstRequestOnly() {
    ClientEnvironment env(0.01, ClientEnvironment::Curl::withTheFirstTransfer);
    TempPreferences prefs;
    FakeTenantServer server;
    QVERIFY(server.listen());
    server.on("GET", "/api/thing", [](const RecordedRequest&) {
        return FakeResponse::raw(200, R"({"a":1})", {{"Content-Type", "application/json"}});
    });
    {
        // What a start without a remembered account makes: the session with its client, the
        // accounts read back, and the session given up again.
        AppState state;
        QCoro::waitFor(state.init());
        QVERIFY(state.initCompleted());
        QVERIFY(!state.token);
        QVERIFY(!CurlLibrary::inProcess());
    }
    QVERIFY(settleClients());
    QVERIFY(!CurlLibrary::inProcess());

    auto client = ApiClient::create(server.serverUrl());
    QVERIFY(!CurlLibrary::inProcess());
    const Json result = QCoro::waitFor(client->apiGet(QStringLiteral("/thing")));
    QCOMPARE(jsonText(result), QStringLiteral(R"({"a":1})"));
    QVERIFY(CurlLibrary::inProcess());
    client->endSession();
    client.reset();
    QVERIFY(settleClients());
}

QTEST_GUILESS_MAIN(CurlLoadingTest)
#include "tst_curl_loading.moc"
