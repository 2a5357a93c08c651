#include "education_shots.h"

#include "education/education_dialog.h"
#include "education/learning_panel.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/demo_client_state.h"
#include "support/fake_chat_api.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_server.h"
#include "workbench/workbench_screen.h"

#include <QScrollArea>
#include <QTest>

#include <cstdio>

namespace torvane::testing {

namespace {

int save(QWidget& target, const QString& out) {
    if (!target.grab().save(out))
        return 1;
    std::printf("%s\n", qPrintable(out));
    return 0;
}

// The demo tenant's server and a session of its teacher.
struct EducationDemo {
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
    ~EducationDemo() {
        app.api->endSession();
        app.api.reset();
        settleClients();
    }
    EducationContext context() const {
        EducationContext c;
        c.client = app.api;
        c.onAsk = [](const QString&) {};
        return c;
    }

    ClientEnvironment env{1.0};
    FakeTenantServer server;
    FakeChatApi chat{server};
    FakeEducationApi education{server};
    AppState app;
};

int replyShot(const QString& out) {
    EducationDemo demo;
    WorkbenchScreen screen;
    screen.resize(1100, 1300);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000))
        return 1;
    DigitalEmployee teacher;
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
    return save(screen, out);
}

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
    return save(window, out);
}

int dashboardShot(const QString& out) {
    EducationDemo demo;
    QWidget host;
    host.resize(900, 900);
    host.show();
    EducationContext context = demo.context();
    context.dialogHost = &host;
    EducationDialog* panel =
        showLearningPanel(context, {QStringLiteral("初二"), true, std::nullopt, std::nullopt});
    panel->resize(660, 900);
    if (!QTest::qWaitFor([&] { return panel->findChild<QWidget*>("learningOverview"); }, 10000))
        return 1;
    QTest::qWait(300);
    return save(*panel, out);
}

} // namespace

int educationShot(const QString& screen, const QString& out) {
    if (screen == QLatin1String("edu-reply"))
        return replyShot(out);
    if (screen == QLatin1String("edu-exam"))
        return examShot(out);
    if (screen == QLatin1String("edu-dashboard"))
        return dashboardShot(out);
    return 2;
}

} // namespace torvane::testing
