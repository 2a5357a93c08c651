/*
 * Builds the screenshots of the education edition. Each shot starts a demo tenant server with chat
 * and education fakes and a teacher session, then opens a workbench, an exam paper or a dialog. It
 * waits until loading is done and hands the widget to deliver for the image. educationShot picks
 * the shot by screen name, and dialogShot handles every name the others do not claim. A shot
 * returns 1 when a wait times out or a widget is missing, and dialogShot returns 2 for a name it
 * does not know.
 */
#include "education_shots.h"

#include "education/education_dialog.h"
#include "education/exercise_sheet.h"
#include "education/flag_review.h"
#include "education/learning_panel.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "education/study_dialogs.h"
#include "session/app_state.h"
#include "shot_output.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/demo_client_state.h"
#include "support/fake_chat_api.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_server.h"
#include "ui/spinner.h"
#include "workbench/workbench_screen.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

namespace torvane::testing {

namespace {

// The demo tenant's server and a session of its teacher.
struct EducationDemo {
    // The server listens before its URL is read for the client. The education fake adds its
    // teacher to the chat fake, and a token issued for that teacher signs the API client. The
    // session's user is read from the server's directory.
    EducationDemo() {
        server.listen();
        server.loadDemoData();
        chat.loadDemoData();
        education.loadDemoData();
        education.addTeacherTo(chat);
        const QString token =
            server.issueToken(QStringLiteral("bright-school"), QStringLiteral("teacher"));
        app.server = server.serverUrl();
        app.api = ApiClient::create(app.server);
        app.api->setToken(token);
        app.token = token;
        app.edition = QStringLiteral("education");
        app.user = User::fromJson(
            *server.directory().user(QStringLiteral("bright-school"), QStringLiteral("teacher")));
        // As the demo client is prepared: the sidebar lists the teacher under its grade.
        rememberDemoGrade(QString::fromUtf8(FakeEducationApi::kTeacherGrade));
    }
    // Ends the session and drops the client before settling, so pending client work finishes while
    // the member servers still exist. Members are destroyed only after this body.
    ~EducationDemo() {
        app.api->endSession();
        app.api.reset();
        settleClients();
    }
    // The context shares the session's API client and gives an onAsk that ignores its argument.
    EducationContext context() const {
        EducationContext c;
        c.client = app.api;
        c.onAsk = [](const QString&) {};
        return c;
    }

    // Declaration order matters: env comes first, and server is built before the chat and
    // education fakes that take it. They are destroyed in reverse.
    ClientEnvironment env{1.0};
    FakeTenantServer server;
    FakeChatApi chat{server};
    FakeEducationApi education{server};
    AppState app;
};

// Selects the teacher and waits for six conversation entries. It then sends a composed message and
// waits until the state is no longer busy. The height is at least 1300 pixels.
int replyShot(const QString& out) {
    EducationDemo demo;
    WorkbenchScreen screen;
    screen.resize(windowSize().width(), qMax(windowSize().height(), 1300));
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000))
        return 1;
    DigitalEmployee teacher;
    // If no listed employee has the teacher's id, teacher stays default-constructed.
    for (const DigitalEmployee& de : state.lists().des) {
        if (de.id == FakeEducationApi::kTeacherId)
            teacher = de;
    }
    QCoro::waitFor(state.selectDE(teacher));
    if (!QTest::qWaitFor([&] { return state.conversation().entries.size() == 6; }, 10000))
        return 1;
    state.setComposerText(QStringLiteral("练习卷再追加两道题"));
    QCoro::waitFor(state.send());
    if (!QTest::qWaitFor([&] { return !state.busy(); }, 20000))
        return 1;
    QTest::qWait(800); // the paper loads its items, the list settles at the end
    return deliver(screen, out);
}

// Shows a PaperView inside a resizable scroll area, for a model built with an empty exercise list.
// It waits for loading, starts the exam and waits until the exam is ongoing.
int examShot(const QString& out) {
    EducationDemo demo;
    auto model = std::make_shared<PaperModel>(8, QList<Exercise>(), demo.context());
    QScrollArea window;
    window.resize(720, 1100);
    window.setWidgetResizable(true);
    window.setWidget(new PaperView(model));
    window.show();
    if (!QTest::qWaitFor([&] { return !model->loading(); }, 10000))
        return 1;
    model->startExam();
    if (!QTest::qWaitFor([&] { return model->ongoing(); }, 10000))
        return 1;
    QTest::qWait(1300); // a tick of the countdown
    return deliver(window, out);
}

// The workbench of the education edition with its grade selector's list open.
int gradePopupShot(const QString& out) {
    EducationDemo demo;
    WorkbenchScreen screen;
    screen.resize(windowSize());
    screen.show();
    if (!QTest::qWaitFor([&] { return !screen.state().lists().listsLoading; }, 10000))
        return 1;
    auto* grade = screen.findChild<QComboBox*>(QStringLiteral("gradeSelector"));
    if (!grade)
        return 1;
    grade->showPopup();
    // The combo box list sits in its own top-level window. That window is passed to deliver beside
    // the screen so the shot includes it.
    QWidget* popup = grade->view()->window();
    if (!QTest::qWaitFor([&] { return popup->isVisible(); }, 5000))
        return 1;
    QTest::qWait(300);
    const int result = deliver(Shot{&screen, {popup}}, out);
    // The popup is closed only after the shot has been delivered.
    grade->hidePopup();
    return result;
}

// A single and a multiple choice with a long stem and long options, as teachers write them.
QList<Exercise> longExercises() {
    const std::string stem = "已知函数 f(x)=ax²+bx+c 的图像经过点 (1,0)、(3,0) 与 (0,3)，"
                             "且直线 y=kx+1 与该抛物线在第一象限内有两个不同的交点，"
                             "请结合图像的对称轴、顶点坐标与判别式，判断下列说法中正确的是";
    const std::string option = "当 k 的取值范围为 (−∞, −4−2√3) ∪ (−4+2√3, +∞) 时，直线与抛物线"
                               "有两个交点，且两交点横坐标之和等于 4+k，横坐标之积等于 2";
    QList<Exercise> exercises;
    // Builds two exercises with ids 9100 and 9101, since exercises.size() is 0 and then 1. In
    // each, option B carries the long text and A and C carry a short one.
    for (const char* type : {"single", "multiple"}) {
        Json options = Json::array();
        for (const char* key : {"A", "B", "C"})
            options.push_back(
                Json{{"key", key}, {"text", key == std::string("B") ? option : "x=2"}});
        exercises << Exercise::fromJson(
            Json{{"id", 9100 + exercises.size()},
                 {"type", type},
                 {"subject", "math"},
                 {"knowledgePoint", "二次函数与一元二次方程"},
                 {"difficulty", "hard"},
                 {"content", Json{{"stem", stem}, {"options", options}}}});
    }
    return exercises;
}

// A dialog of the education edition over the workbench-sized host, once it has loaded.
int dialogShot(const QString& screen, const QString& out) {
    EducationDemo demo;
    QWidget host;
    host.resize(windowSize());
    host.show();
    EducationContext context = demo.context();
    context.dialogHost = &host;
    const LearningPanelArgs args{QStringLiteral("初二"), true, std::nullopt, std::nullopt};
    QPointer<QDialog> dialog;
    if (screen == QLatin1String("edu-dashboard")) {
        dialog = showLearningPanel(context, args);
    } else if (screen == QLatin1String("edu-history")) {
        dialog = showPracticeHistory(context, args, [](qint64) {});
    } else if (screen == QLatin1String("edu-diagnosis")) {
        dialog = showDiagnosisModal(context);
    } else if (screen == QLatin1String("edu-wrong-book")) {
        dialog = showWrongBook(context);
    } else if (screen == QLatin1String("edu-bank")) {
        dialog = showBankCompose(context, demo.education.papers.begin()->first, [](qint64) {});
    } else if (screen == QLatin1String("edu-flag-review")) {
        dialog = showFlagReview(context);
    } else if (screen.startsWith(QLatin1String("edu-sheet"))) {
        // Takes the first three exercises in the fake's iteration order. The long variant replaces
        // them.
        QList<Exercise> exercises;
        for (const auto& [id, json] : demo.education.exercises) {
            if (exercises.size() < 3)
                exercises << Exercise::fromJson(json);
        }
        if (screen == QLatin1String("edu-sheet-long"))
            exercises = longExercises();
        // The sheet's task ends when the sheet closes; the screen is taken before that.
        QCoro::Task<void> sheet = showExerciseSheet(context, exercises);
        // The sheet is found through openExerciseSheet once it is shown.
        if (!QTest::qWaitFor([] { return openExerciseSheet() != nullptr; }, 10000))
            return 1;
        dialog = openExerciseSheet();
        QTest::qWait(800); // the figure and the cards' layout
        const int result = deliver(Shot{&host, {dialog}}, out);
        // Its deletion would wait for the event loop of the caller: it goes now.
        delete dialog.data();
        // Awaiting the task after the sheet is deleted lets its coroutine finish before demo is
        // torn down.
        QCoro::waitFor(std::move(sheet));
        return result;
    } else {
        // Unknown names return 2, which keeps them apart from the 1 returned on a timeout or a
        // missing dialog.
        return 2;
    }
    if (!dialog)
        return 1;
    // Each dialog loads when it opens: its spinner goes once the data is in.
    if (!QTest::qWaitFor([&] { return dialog && !dialog->findChild<Spinner*>(); }, 10000))
        return 1;
    QTest::qWait(500);
    const int result = deliver(Shot{&host, {dialog}}, out);
    // Checked again because the QPointer clears if the dialog was deleted meanwhile.
    if (dialog)
        dialog->close();
    return result;
}

} // namespace

// Any name not matched here falls through to dialogShot.
int educationShot(const QString& screen, const QString& out) {
    if (screen == QLatin1String("edu-reply"))
        return replyShot(out);
    if (screen == QLatin1String("edu-exam"))
        return examShot(out);
    if (screen == QLatin1String("grade-popup"))
        return gradePopupShot(out);
    return dialogShot(screen, out);
}

} // namespace torvane::testing
