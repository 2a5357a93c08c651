// Renders a screen of the client to a PNG, so that it can be looked at without a display.
//   torvane_screenshot <screen> <out.png>      screens: login, login-error, server-dialog,
//                                              workbench, reply, reply-cut, sidebar, top-menu,
//                                              profile, edu-reply, edu-exam, edu-dashboard,
//                                              preview-document, preview-engine, preview-image,
//                                              preview-text, preview-photo, preview-protected,
//                                              approvals, tasks, inbox, intel, intel-detail,
//                                              intel-failed, login-update, workbench-update,
//                                              analyst, feedback, reception
// Run offscreen (QT_QPA_PLATFORM=offscreen); scripts/screenshot.sh does it all.

#include "education_shots.h"
#include "embedding/app_view_controller.h"
#include "feedback_shots.h"
#include "intel_shots.h"
#include "login/login_screen.h"
#include "login/server_settings_dialog.h"
#include "navigation/navigator.h"
#include "panels/approvals_dialog.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "platform/native_services.h"
#include "preview_shots.h"
#include "reception_shots.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "update_shots.h"
#include "util/text_helpers.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

namespace {

int save(QWidget& target, const QString& out) {
    if (!target.grab().save(out))
        return 1;
    std::printf("%s\n", qPrintable(out));
    return 0;
}

// Opens the digital employee's conversation once the lists have loaded and its `rows` history
// rows are shown.
bool openEmployee(WorkbenchScreenState& state, qint64 id, int rows) {
    if (!QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000))
        return false;
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, id)));
    return QTest::qWaitFor([&] { return state.conversation().entries.size() == rows; }, 10000);
}

// The workbench against the fake server's demo data: the HR employee's conversation with its
// folded reports, an approval card raised by the reply and the reply itself mid-stream.
int workbenchShot(const QString& out) {
    WorkbenchSession session(1.0);
    // The reply stays open after its text: the picture shows all of it mid-stream.
    FakeReplyScript& script = session.chat->replies[4];
    script.chunks.removeLast(); // "done"
    script.end = FakeStream::End::HoldOpen;
    WorkbenchScreen screen;
    screen.resize(1100, 760);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!openEmployee(state, 4, 4))
        return 1;
    state.setComposerText(QStringLiteral("帮我安排一下本周新同事入职"));
    QCoro::waitFor(state.send());
    const QString text = stripBase64(script.storedReply);
    const auto midStream = [&] {
        const ChatEntryPtr reply = state.streamingEntry();
        bool approval = false;
        for (const ChatEntryPtr& entry : state.conversation().entries)
            approval = approval || entry->approval.has_value();
        return approval && reply && reply->message->content == text;
    };
    if (!QTest::qWaitFor(midStream, 20000))
        return 1;
    QTest::qWait(300); // the last render of the streamed text and the end of the scroll
    return save(screen, out);
}

// The sales employee's demo answer once it has ended: paragraphs, a list, a table, code and a
// chart, in a window tall enough to show it whole.
int replyShot(const QString& out) {
    WorkbenchSession session(1.0);
    WorkbenchScreen screen;
    screen.resize(1100, 1400);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!openEmployee(state, 2, 2))
        return 1;
    state.setComposerText(QStringLiteral("发一下本周销售周报"));
    QCoro::waitFor(state.send());
    if (!QTest::qWaitFor([&] { return !state.busy(); }, 20000))
        return 1;
    QTest::qWait(300); // the picture's layout and the end of the scroll
    return save(screen, out);
}

// A reply whose connection closed before its "done": what came, and the mark that it was cut.
int cutReplyShot(const QString& out) {
    WorkbenchSession session(1.0);
    FakeReplyScript script = tokenReply(
        QStringLiteral("本周销售情况：\n\n- 新签客户 12 家\n- 回款 86 万元\n\n下周的跟进计划是"),
        20, 4);
    script.chunks.removeLast(); // its "done"
    session.chat->replies[2] = script;
    // Whether the server goes on stays unknown: the row keeps its mark.
    session.chat->generationFaults["101"] = FakeResponse::text(500, "busy");
    WorkbenchScreen screen;
    screen.resize(1100, 760);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!openEmployee(state, 2, 2))
        return 1;
    state.setComposerText(QStringLiteral("发一下本周销售周报"));
    QCoro::waitFor(state.send());
    if (!QTest::qWaitFor([&] { return !state.busy() && state.conversation().entries.last()->cut; },
                         20000))
        return 1;
    QTest::qWait(300); // the end of the scroll
    return save(screen, out);
}

QWidget* more(WorkbenchScreen& screen) {
    return screen.topBar()->findChild<QWidget*>("moreButton");
}

// The workbench's left column and top bar: the sidebar with the sales assistant open, the top
// bar's "更多" menu open over it, or the profile dialog.
int accountShot(const QString& screenName, const QString& out) {
    WorkbenchSession session(1.0);
    session.app->user->department = QStringLiteral("总经办");
    WorkbenchScreen screen;
    screen.resize(1100, 760);
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!openEmployee(state, 2, 2))
        return 1;
    QTest::qWait(300);
    QImage shot = screen.grab().toImage();
    // Pop-ups are windows of their own: each is drawn over the screen where it shows.
    QWidget* popup = nullptr;
    if (screenName == QLatin1String("top-menu")) {
        QMenu* menu = screen.topBar()->moreMenu();
        menu->popup(more(screen)->mapToGlobal(QPoint(0, more(screen)->height())));
        popup = menu;
    } else if (screenName == QLatin1String("profile")) {
        QMetaObject::invokeMethod(screen.topBar(), "profileRequested");
        popup = screen.findChild<QDialog*>("profileDialog");
    }
    if (popup) {
        QTest::qWait(300);
        QPainter painter(&shot);
        if (qobject_cast<QDialog*>(popup))
            painter.fillRect(shot.rect(), QColor(0, 0, 0, 80));
        // A menu opens under the button, its right edge at the button's.
        const QPoint under = more(screen)->mapTo(
            &screen, QPoint(more(screen)->width() - popup->width(), more(screen)->height()));
        const QPoint at =
            qobject_cast<QDialog*>(popup)
                ? QPoint((shot.width() - popup->width()) / 2, (shot.height() - popup->height()) / 2)
                : under;
        painter.drawImage(at, popup->grab().toImage());
    }
    if (!shot.save(out))
        return 1;
    std::printf("%s\n", qPrintable(out));
    return 0;
}

// A collaboration panel over the workbench, with the fake server's panel demo data.
int panelShot(const QString& panel, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panels(session.server);
    panels.loadDemoData();
    WorkbenchScreen screen;
    screen.resize(1100, 760);
    screen.show();
    if (!QTest::qWaitFor([&] { return !screen.state().lists().listsLoading; }, 10000))
        return 1;
    PanelDialog* dialog = nullptr;
    if (panel == QLatin1String("approvals"))
        dialog = screen.openApprovals();
    else if (panel == QLatin1String("tasks"))
        dialog = screen.openTaskBoard();
    else
        dialog = screen.openInbox();
    if (!QTest::qWaitFor([&] { return !dialog->isLoadingShown(); }, 10000))
        return 1;
    QTest::qWait(200); // layout of the cards
    return save(*dialog, out);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s <login|login-error|server-dialog|workbench|reply|reply-cut|sidebar|top-menu|"
            "profile|edu-reply|edu-exam|edu-dashboard|preview-document|preview-engine|"
            "preview-image|preview-text|preview-photo|preview-protected|approvals|tasks|"
            "inbox|intel|intel-detail|intel-failed|login-update|"
            "workbench-update|analyst|feedback|reception> <out.png>\n",
            argv[0]);
        return 2;
    }
    const QString screen = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Nothing of the machine's own settings or keychain is read or written.
    NativeServices::setPreferences(std::make_unique<MemoryPreferenceStore>());
    NativeServices::setCredentials(std::make_unique<MemoryCredentialStore>());
    if (screen == QLatin1String("workbench"))
        return workbenchShot(out);
    if (screen == QLatin1String("reply"))
        return replyShot(out);
    if (screen == QLatin1String("reply-cut"))
        return cutReplyShot(out);
    if (screen == QLatin1String("sidebar") || screen == QLatin1String("top-menu") ||
        screen == QLatin1String("profile"))
        return accountShot(screen, out);
    if (screen.startsWith(QLatin1String("edu-")))
        return educationShot(screen, out);
    if (isPreviewShot(screen))
        return previewShot(screen, out);
    if (screen == QLatin1String("approvals") || screen == QLatin1String("tasks") ||
        screen == QLatin1String("inbox"))
        return panelShot(screen, out);
    if (isIntelShot(screen))
        return intelShot(screen, out);
    if (isUpdateShot(screen))
        return updateShot(screen, out);
    if (isFeedbackShot(screen))
        return feedbackShot(screen, out);
    if (isReceptionShot(screen))
        return receptionShot(screen, out);

    AppViewController view;
    view.resize(1100, 760);
    view.show();
    if (!QTest::qWaitFor([] { return Navigator::application() != nullptr; }))
        return 1;
    auto* login = qobject_cast<LoginScreen*>(Navigator::application()->top());
    if (!login)
        return 1;

    QWidget* target = &view;
    if (screen == QLatin1String("login-error")) {
        login->findChild<QLineEdit*>("tenant")->setText(QStringLiteral("star-mfg"));
        login->findChild<QPushButton*>("submit")->click(); // incomplete: shows the error box
    } else if (screen == QLatin1String("server-dialog")) {
        login->findChild<QToolButton*>("serverSettings")->click();
        target = login->serverDialog();
        login->serverDialog()->input()->setText(QStringLiteral("tenant.example.com/api/"));
    } else if (screen != QLatin1String("login")) {
        std::fprintf(stderr, "unknown screen\n");
        return 2;
    }
    QTest::qWait(100);
    return save(*target, out);
}
