#include "workbench_shots.h"

#include "account/account_actions.h"
#include "account/account_sheet.h"
#include "account/password_dialog.h"
#include "device/local_command_run.h"
#include "device/local_tool_approval_dialog.h"
#include "device/local_tool_output_dialog.h"
#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "panels/task_detail_dialog.h"
#include "session/account_store.h"
#include "session/app_state.h"
#include "shot_output.h"
#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_panel_api.h"
#include "support/fake_times.h"
#include "support/fake_workbench_session.h"
#include "util/text_helpers.h"
#include "workbench/bubble_menu.h"
#include "workbench/question_sheet.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace torvane::testing {

namespace {

// Opens the digital employee's conversation once the lists have loaded and its `rows` history
// rows are shown.
bool openEmployee(WorkbenchScreenState& state, qint64 id, int rows) {
    if (!QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000))
        return false;
    QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, id)));
    return QTest::qWaitFor([&] { return state.conversation().entries.size() == rows; }, 10000);
}

// Opens the group once the lists have loaded and its `rows` history rows are shown.
bool openGroup(WorkbenchScreenState& state, qint64 id, int rows) {
    if (!QTest::qWaitFor([&] { return !state.lists().listsLoading; }, 10000))
        return false;
    QCoro::waitFor(state.selectGroup(WorkbenchSession::group(state, id)));
    return QTest::qWaitFor([&] { return state.conversation().entries.size() == rows; }, 10000);
}

// Opens the employee's conversation as openEmployee does and sends `text` to it.
bool sendToEmployee(WorkbenchScreenState& state, qint64 id, int rows, const QString& text) {
    if (!openEmployee(state, id, rows))
        return false;
    state.setComposerText(text);
    QCoro::waitFor(state.send());
    return true;
}

// The HR employee's conversation with its folded reports, an approval card raised by the
// reply and the reply itself mid-stream.
int streamingShot(const QString& out) {
    WorkbenchSession session(1.0);
    // The reply stays open after its text: the picture shows all of it mid-stream.
    FakeReplyScript& script = session.chat->replies[demo::kHrClerkXiaomei];
    script.chunks.removeLast(); // "done"
    script.end = FakeStream::End::HoldOpen;
    WorkbenchScreen screen;
    screen.resize(windowSize());
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!sendToEmployee(state, demo::kHrClerkXiaomei, 4,
                        QStringLiteral("帮我安排一下本周新同事入职")))
        return 1;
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
    return deliver(screen, out);
}

// The sales employee's demo answer once it has ended: paragraphs, a list, a table, code and a
// chart, in a window tall enough to show it whole.
int replyShot(const QString& out) {
    WorkbenchSession session(1.0);
    WorkbenchScreen screen;
    screen.resize(windowSize().width(), qMax(windowSize().height(), 1400));
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!sendToEmployee(state, demo::kSalesAssistantXiaolin, 2,
                        QStringLiteral("发一下本周销售周报")))
        return 1;
    if (!QTest::qWaitFor([&] { return !state.busy(); }, 20000))
        return 1;
    QTest::qWait(300); // the picture's layout and the end of the scroll
    return deliver(screen, out);
}

// A reply whose connection closed before its "done": what came, and the mark that it was cut.
int cutReplyShot(const QString& out) {
    WorkbenchSession session(1.0);
    FakeReplyScript script = tokenReply(
        QStringLiteral("本周销售情况：\n\n- 新签客户 12 家\n- 回款 86 万元\n\n下周的跟进计划是"),
        20, 4);
    script.chunks.removeLast(); // its "done"
    session.chat->replies[demo::kSalesAssistantXiaolin] = script;
    // Whether the server goes on stays unknown: the row keeps its mark.
    session.chat->generationFaults[QString::number(demo::kSalesSession)] =
        FakeResponse::text(500, "busy");
    WorkbenchScreen screen;
    screen.resize(windowSize());
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (!sendToEmployee(state, demo::kSalesAssistantXiaolin, 2,
                        QStringLiteral("发一下本周销售周报")))
        return 1;
    if (!QTest::qWaitFor([&] { return !state.busy() && state.conversation().entries.last()->cut; },
                         20000))
        return 1;
    QTest::qWait(300); // the end of the scroll
    return deliver(screen, out);
}

QWidget* moreButton(WorkbenchScreen& screen) {
    return screen.topBar()->findChild<QWidget*>("moreButton");
}

// Two remembered accounts, the first one active, for the account sheet; `longNames`: as
// long as a school names its test accounts.
void rememberAccounts(const QString& server, bool longNames = false) {
    // Only these two: a shot rendered before in the same process left its own.
    for (const Account& account : AccountStore::getAccounts())
        QCoro::waitFor(AccountStore::remove(account.id));
    Account active;
    active.server = server;
    active.userJson = Json{{"display_name", "王管理"}, {"username", "wang"}};
    Account other;
    other.server = QStringLiteral("https://star-mfg.torvane.example");
    other.userJson = Json{{"display_name", "李婷"}, {"username", "liting"}};
    if (longNames) {
        active.userJson = Json{{"display_name", "教育账号老师（高二年级数学备课组·期中复习与"
                                                "公开课演示专用）用来测试"},
                               {"username", "bright-school-grade-two-mathematics-teacher-demo"}};
        other.server = QStringLiteral("https://bright-school-east-campus-teaching-and-research-"
                                      "office.torvane.example");
        other.userJson = Json{};
    }
    QCoro::waitFor(AccountStore::upsert(active));
    QCoro::waitFor(AccountStore::upsert(other));
    // The store gives each account an id of its own (and makes the last one active).
    for (const Account& account : AccountStore::getAccounts()) {
        if (account.identity() == active.identity())
            QCoro::waitFor(AccountStore::setActiveId(account.id));
    }
}

// The request of the demo's IT employee to look at the disk.
LocalToolInvoke diskRequest() {
    LocalToolInvoke invoke;
    invoke.toolCallId = QStringLiteral("call-shot");
    invoke.display = QStringLiteral("查看磁盘占用");
    invoke.rationale = QStringLiteral("排查“磁盘空间不足”告警，需要读取各分区的占用情况。");
    invoke.command = QStringLiteral("df -h");
    return invoke;
}

// A name far longer than the demo's, as tenants name their employees and colleagues.
std::string longName(int i) {
    return QStringLiteral("华东大区客户成功与交付保障中心·高级运营数字员工第 %1 号")
        .arg(i)
        .toStdString();
}

// More conversations than the sidebar shows at once: it scrolls.
void addManyEmployees(FakeChatApi& chat, int count) {
    for (int i = 0; i < count; ++i)
        chat.digitalEmployees.append(
            Json{{"id", 9000 + i},
                 {"name", longName(i + 1)},
                 {"description", "负责跨部门的客户回访、合同续签提醒、交付进度同步与满意度调查"},
                 {"avatar_emoji", "🧭"},
                 {"owner_username", "operations-center-administrator"},
                 {"last_at", timeAgo(30 + i)},
                 {"last_content", "本周共回访 128 位客户，其中 17 位提出续签意向，"
                                  "详细名单与下一步跟进计划已整理在附件中，请查收。"}});
}

// What opens over the workbench with the sales assistant's conversation open.
int overShot(const QString& name, const QString& out) {
    WorkbenchSession session(1.0);
    session.app->user->department = QStringLiteral("总经办");
    if (name.startsWith(QLatin1String("account-sheet")))
        rememberAccounts(session.server.serverUrl(), name.endsWith(QLatin1String("-long")));
    const bool sidebarLong = name == QLatin1String("sidebar-long");
    if (sidebarLong) {
        addManyEmployees(*session.chat, 40);
        // The group it opens, named as a tenant names its projects.
        session.chat->groups.first()["name"] =
            "星辰项目组·华东大区客户成功与交付保障中心 2026 年度重点客户续签专项攻坚小组";
    }
    WorkbenchScreen screen;
    screen.resize(windowSize());
    screen.show();
    WorkbenchScreenState& state = screen.state();
    if (sidebarLong ? !openGroup(state, demo::kStarProjectGroup, 2)
                    : !openEmployee(state, demo::kSalesAssistantXiaolin, 2))
        return 1;
    QTest::qWait(300);
    Shot shot{&screen, {}};
    QWidget* over = nullptr;
    if (name == QLatin1String("top-menu")) {
        QMenu* menu = screen.topBar()->moreMenu();
        QWidget* more = moreButton(screen);
        // The menu opens under the button, its right edge at the button's.
        menu->popup(
            more->mapToGlobal(QPoint(more->width() - menu->sizeHint().width(), more->height())));
        over = menu;
    } else if (name == QLatin1String("profile")) {
        QMetaObject::invokeMethod(screen.topBar(), "profileRequested");
        over = screen.findChild<QDialog*>("profileDialog");
    } else if (name == QLatin1String("about")) {
        over = account_actions::openAbout(&screen, state);
    } else if (name == QLatin1String("password")) {
        over = account_actions::openChangePassword(&screen, state);
    } else if (name == QLatin1String("password-changed")) {
        QDialog* password = account_actions::openChangePassword(&screen, state);
        QMetaObject::invokeMethod(password, "passwordChanged");
        password->close();
        over = screen.findChild<QDialog*>("passwordChanged");
    } else if (name.startsWith(QLatin1String("account-sheet"))) {
        over = account_actions::showSwitchAccount(&screen, state);
    } else if (name == QLatin1String("local-command")) {
        auto* dialog = new LocalToolApprovalDialog(diskRequest(), &screen);
        dialog->setModal(true);
        dialog->open();
        over = dialog;
    } else if (name == QLatin1String("local-command-output")) {
        LocalToolInvoke invoke = diskRequest();
        invoke.command = QStringLiteral("printf 'Filesystem  Size  Used Avail Use%% Mounted on\\n"
                                        "/dev/sda1   234G  198G   24G  90%% /\\n'");
        auto* dialog =
            new LocalToolOutputDialog(LocalCommandRun::start(session.app->api, invoke), &screen);
        dialog->setModal(true);
        dialog->open();
        if (!QTest::qWaitFor(
                [&] { return dialog->shownTitle().contains(QStringLiteral("退出码")); }, 10000))
            return 1;
        over = dialog;
    } else if (name == QLatin1String("question-sheet")) {
        Json options = Json::array();
        for (const char* label : {"本周五下午 3 点", "下周一上午 10 点", "下周二全天都可以"})
            options.push_back(Json{{"label", label}});
        auto* sheet = new QuestionSheet(
            Json{{"question", "新同事的入职培训安排在什么时间？"}, {"options", options}}, &screen);
        sheet->open();
        over = sheet;
    } else if (name == QLatin1String("question-long")) {
        Json options = Json::array();
        options.push_back(Json{{"label", "本周五下午 3 点"}});
        options.push_back(Json{{"label", "下周一上午 10 点在总部三楼大会议室，由人力资源部负责"
                                         "人主持，培训内容包括公司制度、信息安全、报销流程与"
                                         "各业务线介绍，预计持续三个小时"}});
        auto* sheet = new QuestionSheet(
            Json{{"question", "新同事的入职培训安排在什么时间？请结合各部门负责人的日程安排、"
                              "会议室的空闲情况以及新同事的到岗时间综合考虑后选择"},
                 {"options", options}},
            &screen);
        sheet->open();
        over = sheet;
    } else if (name == QLatin1String("bubble-menu")) {
        // The menu of the assistant's answer, opened where the pointer is over its bubble.
        const Message message = *state.conversation().entries.last()->message;
        QWidget* list = screen.findChild<QWidget*>(QStringLiteral("chatList"));
        QWidget* anchor = list ? list : &screen;
        QMenu* menu = buildBubbleMenu(state, message, anchor);
        menu->popup(anchor->mapToGlobal(QPoint(anchor->width() / 3, anchor->height() / 3)));
        over = menu;
    } else if (name != QLatin1String("sidebar") && name != QLatin1String("sidebar-long")) {
        return 2;
    }
    if (over) {
        if (!QTest::qWaitFor([&] { return over->isVisible(); }, 5000))
            return 1;
        QTest::qWait(300);
        shot.over << over;
    }
    return deliver(shot, out);
}

// A collaboration panel over the workbench, with the fake server's panel demo data.
int panelShot(const QString& panel, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panels(session.server);
    panels.loadDemoData();
    WorkbenchScreen screen;
    screen.resize(windowSize());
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
    return deliver(*dialog, out);
}

// The approval thread with a long discussion, and the task detail of a task with a long
// description with its cancel confirmation open, over the workbench.
int longPanelShot(const QString& name, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panels(session.server);
    panels.loadDemoData();
    Json comments = Json::array();
    for (int i = 0; i < 30; ++i)
        comments.push_back(Json{{"userId", 500 + i},
                                {"displayName", longName(i + 1)},
                                {"content", "补充一下：供应商报价里不含三年上门保修之外的"
                                            "延保费用，另外交付时间需要和行政确认会议室"
                                            "与工位的准备进度，避免新人到岗后没有设备可用。"},
                                {"createdAt", timeAgo(90 - i)},
                                {"mentions", Json::array()}});
    // One commenter's name twice the others' length, as a tenant's full titles run.
    comments[0]["displayName"] = longName(1) + longName(70);
    Json& approval = panels.approvals.first();
    approval["comments"] = comments;
    approval["title"] = "采购申请：为华东、华南与西南三个大区下周入职的全部销售新人采购"
                        "办公笔记本电脑、扩展坞与显示器，并安排上门安装调试";
    approval["description"] = "为下周入职的销售新人采购 20 台笔记本电脑，预算 ¥128,000，供应商为"
                              "联想企业购，含三年上门保修；另需采购扩展坞与显示器各 20 套，由"
                              "行政部在到岗前完成工位的安装与调试。";
    approval["de_name"] = longName(3);
    approval["session_title"] = "Q3 华东、华南与西南大区办公设备集中采购与新员工入职准备专项沟通";
    Json& task = panels.tasks.first();
    task["title"] = "整理 Q3 华东、华南与西南三个大区的全部销售线索，按行业与预计成交金额分级，"
                    "并为每一条高意向线索指定负责的销售与下一次跟进时间";
    task["payload"]["note"] = "汇总官网表单、三场行业展会、渠道伙伴转介绍与老客户推荐四个来源的"
                              "线索，去掉重复与无效的联系方式，对每条线索补全公司规模、所在行业"
                              "和采购预算，再按照预计成交金额从高到低排列后交给各区域负责人。";
    WorkbenchScreen screen;
    screen.resize(windowSize());
    screen.show();
    if (!QTest::qWaitFor([&] { return !screen.state().lists().listsLoading; }, 10000))
        return 1;
    if (name.startsWith(QLatin1String("approval-thread-long"))) {
        ApprovalThreadDialog* thread = screen.openApprovalThread(demo::kLaptopPurchaseApproval);
        if (!QTest::qWaitFor([&] { return !thread->isLoadingShown(); }, 10000))
            return 1;
        QTest::qWait(200);
        // Its end: the comment box and the decision's buttons.
        if (name.endsWith(QLatin1String("-end"))) {
            auto* body = qobject_cast<QScrollArea*>(thread->body());
            if (!body)
                return 1;
            body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
            QTest::qWait(200);
        }
        return deliver(*thread, out);
    }
    TaskBoardDialog* board = screen.openTaskBoard();
    if (!QTest::qWaitFor([&] { return !board->isLoadingShown(); }, 10000))
        return 1;
    TaskDetailDialog* detail = board->openDetail(TaskCard::fromJson(panels.tasks.first()));
    if (!QTest::qWaitFor([&] { return detail->isVisible(); }, 5000))
        return 1;
    detail->cancelButton()->click();
    auto* confirmation = detail->findChild<QWidget*>(QStringLiteral("cancelConfirmation"));
    if (!confirmation || !QTest::qWaitFor([&] { return confirmation->isVisible(); }, 5000))
        return 1;
    QTest::qWait(200);
    return deliver(Shot{detail, {confirmation}}, out);
}

} // namespace

int workbenchShot(const QString& screen, const QString& out) {
    if (screen == QLatin1String("workbench"))
        return streamingShot(out);
    if (screen == QLatin1String("reply"))
        return replyShot(out);
    if (screen == QLatin1String("reply-cut"))
        return cutReplyShot(out);
    if (screen == QLatin1String("approvals") || screen == QLatin1String("tasks") ||
        screen == QLatin1String("inbox"))
        return panelShot(screen, out);
    if (screen.startsWith(QLatin1String("approval-thread-long")) ||
        screen == QLatin1String("task-cancel-long"))
        return longPanelShot(screen, out);
    return overShot(screen, out);
}

} // namespace torvane::testing
