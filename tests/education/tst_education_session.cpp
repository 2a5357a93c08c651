// The education dialogs end with the session of the screen that opened them, whoever opened
// them and over whatever window: at an expired login (HTTP 401) and at a switch to another
// remembered account. A view kept after its session calls nothing.

#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/exercise_card_model.h"
#include "education/exercise_sheet.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "education/workbench_education.h"
#include "embedding/app_view_controller.h"
#include "login/login_screen.h"
#include "navigation/navigator.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "support/education_fixture.h"
#include "support/fake_chat_api.h"
#include "support/fake_education_api.h"
#include "support/fake_workbench_session.h"
#include "support/session_test_fixture.h"
#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_view.h"
#include "workbench/model/workbench_screen_state.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace torvane;
using namespace torvane::testing;

namespace {

bool isEducationCall(const RecordedRequest& request) {
    return request.routePath.startsWith(QLatin1String("/api/exercise/")) ||
           request.routePath.startsWith(QLatin1String("/api/learning/"));
}

// The chip of a message's loose exercises in the teacher's conversation.
QPushButton* exercisesChip(WorkbenchScreen& screen) {
    for (QPushButton* chip : screen.findChildren<QPushButton*>()) {
        if (chip->text().contains(QStringLiteral("老师出了 2 道题")))
            return chip;
    }
    return nullptr;
}

QDialog* shownDialog(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible() && (name.isEmpty() || dialog->objectName() == name))
            return dialog;
    }
    return nullptr;
}

} // namespace

class EducationSessionTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dialogsEndWithTheirSession_data();
    void dialogsEndWithTheirSession();

private:
    SessionTestFixture s_;
};

void EducationSessionTest::init() {
    QVERIFY(s_.setUp());
}

void EducationSessionTest::cleanup() {
    QVERIFY2(s_.tearDown(), "a client outlived the test");
}

void EducationSessionTest::dialogsEndWithTheirSession_data() {
    QTest::addColumn<QString>("opener"); // what opens the dialog
    QTest::addColumn<QString>("dialog"); // its object name; empty: the answer sheet
    QTest::addColumn<bool>("switched");  // to another account, else the login expires
    const QList<std::pair<const char*, const char*>> dialogs{
        {"chip", ""},
        {"openWrongBook", "wrongBookDialog"},
        {"openBankCompose", "bankComposeDialog"},
        {"openDiagnosis", "diagnosisDialog"},
        {"dashboardButton", "learningPanel"},
    };
    for (const auto& [opener, dialog] : dialogs) {
        for (const bool switched : {false, true}) {
            QTest::addRow("%s, %s", opener, switched ? "account switched" : "login expired")
                << QString::fromLatin1(opener) << QString::fromLatin1(dialog) << switched;
        }
    }
}

void EducationSessionTest::dialogsEndWithTheirSession() {
    QFETCH(QString, opener);
    QFETCH(QString, dialog);
    QFETCH(bool, switched);
    FakeChatApi chat{*s_.server};
    chat.loadDemoData();
    FakeEducationApi education{*s_.server};
    education.loadDemoData();
    education.addTeacherTo(chat);

    AppViewController controller;
    controller.resize(1200, 860);
    controller.show();
    QTRY_VERIFY(Navigator::application());
    Navigator* nav = Navigator::application();
    AppState& app = *AppState::shared();
    app.setServer(s_.server->serverUrl());
    QString otherId;
    if (switched) {
        QCoro::waitFor(app.login("star-mfg", "admin", "demo1234"));
        otherId = AccountStore::activeId();
    }
    QCoro::waitFor(app.login("bright-school", "teacher", "demo1234"));
    QVERIFY(app.isEducation());
    const QString teacherToken = *app.token;
    QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(nav->top()));
    QPointer<WorkbenchScreen> workbench = qobject_cast<WorkbenchScreen*>(nav->top());
    WorkbenchScreenState& state = workbench->state();
    QTRY_VERIFY(!state.lists().listsLoading);
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, FakeEducationApi::kTeacherId)));
    QTRY_COMPARE(state.conversation().entries.size(), 6);

    QAbstractButton* button = nullptr;
    if (opener == QLatin1String("chip")) {
        // The first reply, at the top of the conversation.
        QTRY_VERIFY([&] {
            workbench->chatView()->list()->setOffset(0);
            QCoreApplication::processEvents();
            return (button = exercisesChip(*workbench)) != nullptr;
        }());
    } else if (opener == QLatin1String("dashboardButton"))
        button = workbench->findChild<QToolButton*>(opener);
    else
        QTRY_VERIFY((button = paperButton(*workbench, opener)));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    button->click();
    QPointer<QDialog> open;
    QTRY_VERIFY((open = dialog.isEmpty() ? openExerciseSheet() : shownDialog(dialog)));
    QTRY_VERIFY(open->isVisible());
    // What a view of this session would be given after it ended.
    const EducationContext kept = workbenchEducationContext(state, nullptr);
    QVERIFY(kept.api());

    // The dialog has loaded what it shows: no education call for 400 ms (a loaded machine can
    // take seconds for a load that asks in two steps; the lists' polls go on meanwhile).
    qsizetype asked = -1;
    QElapsedTimer quiet;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<RecordedRequest> requests = s_.server->requests();
            const qsizetype now = std::count_if(requests.begin(), requests.end(), isEducationCall);
            if (now != asked) {
                asked = now;
                quiet.start();
            }
            return quiet.elapsed() >= 400;
        }(),
        15000);
    const qsizetype before = s_.server->requests().size();
    if (switched) {
        QCoro::waitFor(app.switchTo(otherId));
        QTRY_VERIFY(qobject_cast<WorkbenchScreen*>(nav->top()) && nav->top() != workbench.data());
    } else {
        s_.server->revokeToken(teacherToken);
        const auto refused = [](std::shared_ptr<ApiClient> client) -> QCoro::Task<bool> {
            co_return !(co_await outcomeOf(ExerciseApi::bank(std::move(client)))).ok();
        };
        QVERIFY(QCoro::waitFor(refused(app.api)));
        QTRY_VERIFY(qobject_cast<LoginScreen*>(nav->top()));
    }
    QTRY_VERIFY(!open || !open->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(open.isNull());
    QTRY_VERIFY(workbench.isNull());
    QVERIFY(!shownDialog(QString()));

    // A card of the ended session answers nothing to the server.
    ExerciseCardModel card(
        Exercise::fromJson(education.exercises.at(demo::kLinearEquationExercise)), kept);
    QVERIFY(!kept.api());
    card.choose(QStringLiteral("B"));
    card.submit();
    QTest::qWait(300);
    // After the end no education call goes out, with a token or without, but the one that met
    // the 401.
    for (const RecordedRequest& request : s_.server->requests().mid(before)) {
        const bool refusal = !switched && request.routePath == QLatin1String("/api/exercise/bank");
        QVERIFY2(refusal || !isEducationCall(request), request.rawTarget.constData());
    }
}

QTEST_MAIN(EducationSessionTest)
#include "tst_education_session.moc"
