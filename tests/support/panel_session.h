#pragma once

#include "panels/card_list.h"
#include "platform/native_services.h"
#include "platform/url_launcher.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"

#include <QMouseEvent>
#include <QPointer>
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

// A click on the widget itself (press and release at its centre).
inline void clickWidget(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace torvane::testing
