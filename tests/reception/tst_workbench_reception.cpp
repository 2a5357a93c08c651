// The reception desk inside the workbench: registered with it, opened in place of the body,
// closed by its back arrow.
#include "reception/reception_panel.h"
#include "reception/reception_queue_list.h"
#include "session/user.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/temp_app_directories.h"
#include "support/temp_preferences.h"
#include "workbench/workbench_screen.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

// Test case for the reception desk when it runs inside the workbench.
class WorkbenchReceptionTest : public QObject {
    Q_OBJECT
private slots:
    void opensInPlaceOfTheBodyAndGoesBack();
};

// Shows the workbench and opens reception, then checks that the panel greets the user and fills
// its queue. After a click on back, it checks that the panel is deleted and the open flag is
// cleared.
void WorkbenchReceptionTest::opensInPlaceOfTheBodyAndGoesBack() {
    TempPreferences prefs;
    TempAppDirectories dirs;
    WorkbenchSession s;
    FakePanelApi panel(s.server);
    panel.loadDemoData();
    auto screen = std::make_unique<WorkbenchScreen>();
    screen->resize(1100, 760);
    screen->show();
    // The sidebar state fills in after the screen is shown, so this polls until the receptionist
    // flag is set before reception is opened.
    QTRY_VERIFY(screen->state().sidebar().isReceptionist);
    screen->state().openReception();
    QTRY_VERIFY(screen->findChild<ReceptionPanel*>() &&
                screen->findChild<ReceptionPanel*>()->isVisible());
    // The QPointer turns null once the panel is destroyed, which the check after the back click
    // relies on.
    QPointer<ReceptionPanel> shown = screen->findChild<ReceptionPanel*>();
    // The expected label is the display name, falling back to the username when the display name
    // is empty.
    const QString name =
        s.app->user->displayName.isEmpty() ? s.app->user->username : s.app->user->displayName;
    QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("receptionUser"))->text(), name);
    QTRY_VERIFY(shown->queueRows().rowCount() > 0);

    QTest::mouseClick(shown->findChild<QToolButton*>(QStringLiteral("receptionBack")),
                      Qt::LeftButton);
    QTRY_VERIFY(!shown); // made afresh at the next opening
    QVERIFY(!screen->state().panels().receptionOpen);
    // Destroys the screen at a fixed point, while the fake API, the session and the temporary
    // directories it used are still alive.
    screen.reset();
}

QTEST_MAIN(WorkbenchReceptionTest)
#include "tst_workbench_reception.moc"
