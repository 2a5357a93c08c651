#pragma once

#include "panels/card_list.h"
#include "platform/native_services.h"
#include "platform/url_launcher.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/refused_port.h"

#include <QMouseEvent>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>

namespace torvane::testing {

// A signed-in session against the fake server with the chat and the panel demo data, and a
// URL launcher that records what it was asked to open. The panels' routes go before the
// session ends.
struct PanelSession {
    PanelSession()
        : panels(session.server) {
        panels.loadDemoData();
        auto recording = std::make_unique<RecordingUrlLauncher>();
        launcher = recording.get();
        NativeServices::setUrlLauncher(std::move(recording));
    }
    ~PanelSession() { NativeServices::setUrlLauncher(nullptr); }
    PanelSession(const PanelSession&) = delete;
    PanelSession& operator=(const PanelSession&) = delete;

    AppState* app() const { return session.app.get(); }
    FakeTenantServer& server() { return session.server; }

    // Makes the loads of `path` fail as a row of addLoadFailureRows says: `status` with `body`,
    // or with status 0 a client whose server nobody listens at any more.
    void failLoads(const char* path, int status, const QByteArray& body) {
        if (status == 0) {
            app()->api =
                ApiClient::create(QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
            app()->api->setToken(session.token);
        } else {
            server().replyText("GET", QString::fromLatin1(path), status, body, "application/json");
        }
    }

    WorkbenchSession session;
    FakePanelApi panels;
    RecordingUrlLauncher* launcher = nullptr;
};

// The card of a list whose property `name` is `value` (building the list up to it); null when
// none is.
inline QWidget* cardWith(CardList* list, const char* name, qint64 value) {
    if (!list)
        return nullptr;
    for (int i = 0; i < list->count(); ++i) {
        QWidget* card = list->card(i);
        if (card && card->property(name).toLongLong() == value)
            return card;
    }
    return nullptr;
}

// The rows of a table of failed list loads: the status (0: a refused connection), the reply's
// body and the notice the panel shows, "加载失败：" and the error's text (empty: whatever the
// network layer words it). `errorText` is what the panel's own "error" reply says.
inline void addLoadFailureRows(const QByteArray& errorText) {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("500") << 500 << QByteArray("oops") << "加载失败：HTTP 500: oops";
    QTest::newRow("ok false") << 200 << QByteArray(R"({"ok":false})") << "加载失败：未知错误";
    QTest::newRow("error text") << 200 << QByteArray(R"({"error":")" + errorText + R"("})")
                                << QStringLiteral("加载失败：") + QString::fromUtf8(errorText);
    QTest::newRow("refused connection") << 0 << QByteArray() << "";
}

// How `notice` differs from what a row of addLoadFailureRows expects (`shown`); empty when it
// is as expected.
inline QString loadFailureMismatch(const QString& notice, const QString& shown) {
    const bool expected =
        shown.isEmpty() ? notice.startsWith(QStringLiteral("加载失败：")) : notice == shown;
    return expected ? QString()
                    : QStringLiteral("notice \"%1\", expected \"%2\"")
                          .arg(notice, shown.isEmpty() ? QStringLiteral("加载失败：…") : shown);
}

// A click on the widget itself (press and release at its centre).
inline void clickWidget(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace torvane::testing
