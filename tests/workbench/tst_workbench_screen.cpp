// The workbench screen's views on the model: the conversation list, the chat view with message
// bodies and the composer, against the fake server's demo data.

#include "support/demo_ids.h"
#include "support/fake_workbench_session.h"
#include "util/text_helpers.h"
#include "workbench/chat_list/chat_row_view.h"
#include "workbench/chat_list/typing_dots.h"
#include "workbench/chat_view.h"
#include "workbench/composer_view.h"
#include "workbench/conversation_list_view.h"
#include "workbench/guarded_panel.h"
#include "workbench/message_bar_view.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"
#include "workbench/message_body/render_error_view.h"
#include "workbench/sidebar/sidebar_row_list.h"
#include "workbench/sidebar/sidebar_row_view.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextTable>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

class WorkbenchScreenTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void demoReplyStreamsIntoTheChatView();
    void stopButtonStopsTheReply();
    void streamedReplyIsPaintedAsRenderedAfresh();
    void followingTheEndPaintsWhatChanged();
    void conversationListKeepsRowsThatDidNotChange();
    void hintsFollowTheOpenConversation_data();
    void hintsFollowTheOpenConversation();
    void failedListLoadShowsTheMessageBar();
    void messageShowsOnADialogOnlyWhereItCoversTheBar_data();
    void messageShowsOnADialogOnlyWhereItCoversTheBar();
    void olderMessagesButtonLoadsThePreviousPage();
    void panelsThatFailShowTheErrorView();

private:
    bool startScreen();
    ChatRowView* lastRow() const;
    void openRow(ConvKind kind, qint64 id);
    // Opens the demo sales employee and sends `ask`; the reply's stream stays open for the test.
    bool sendWithHeldReply(const QString& ask);
    // Pushes `part` to that reply and waits until the reply's view shows all of `shown`.
    bool pushToReply(const QString& part, QString& shown);

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<WorkbenchScreen> screen_;
};

void WorkbenchScreenTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
}

void WorkbenchScreenTest::cleanup() {
    RenderErrorView::setSiteHookForTesting({});
    screen_.reset();
    s_.reset();
}

bool WorkbenchScreenTest::startScreen() {
    screen_ = std::make_unique<WorkbenchScreen>();
    screen_->resize(1100, 760);
    screen_->show();
    // The model has its lists and the views have shown them.
    return QTest::qWaitFor(
        [&] {
            return !screen_->state().lists().listsLoading &&
                   !screen_->state().replies().reconciling &&
                   screen_->conversationList()->list()->isVisible();
        },
        10000);
}

ChatRowView* WorkbenchScreenTest::lastRow() const {
    const QList<ChatEntryPtr>& entries = screen_->state().conversation().entries;
    return entries.isEmpty() ? nullptr : screen_->chatView()->rowView(entries.last()->key);
}

void WorkbenchScreenTest::openRow(ConvKind kind, qint64 id) {
    ConversationListView* list = screen_->conversationList();
    const auto click = [&](int row) {
        QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {},
                          list->list()->rowRect(row).center());
    };
    // Colleague chats are listed behind the "同事" entry of the main pane.
    if (kind == ConvKind::dm && list->rowOf(kind, id) < 0) {
        const int entry = list->rowOf(SidebarTarget::colleaguesEntry, 0);
        QVERIFY(entry >= 0);
        click(entry);
        QTRY_VERIFY(list->rowOf(kind, id) >= 0);
    }
    // Employees are in the main pane (the top bar's back button leads there).
    if (kind == ConvKind::de && list->rowOf(kind, id) < 0) {
        screen_->state().setPane(PaneMode::main);
        QTRY_VERIFY(list->rowOf(kind, id) >= 0);
    }
    const int row = list->rowOf(kind, id);
    QVERIFY(row >= 0);
    click(row);
}

bool WorkbenchScreenTest::sendWithHeldReply(const QString& ask) {
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    if (!startScreen())
        return false;
    openRow(ConvKind::de, demo::kSalesAssistantXiaolin);
    if (QTest::currentTestFailed() ||
        !QTest::qWaitFor([&] { return screen_->chatView()->chatChildrenCount() == 2; }))
        return false;
    screen_->composer()->field()->insertPlainText(ask);
    QTest::keyClick(screen_->composer()->field(), Qt::Key_Return);
    return QTest::qWaitFor([&] {
        return s_->chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)) > 0;
    });
}

bool WorkbenchScreenTest::pushToReply(const QString& part, QString& shown) {
    shown += part;
    s_->chat->running[QStringLiteral("de:%1").arg(demo::kSalesSession)]->push(
        chat_frames::token(part));
    return QTest::qWaitFor([&] {
        ChatRowView* row = lastRow();
        return row && row->body() && row->body()->markdown() &&
               row->body()->markdown()->markdownView() &&
               row->body()->markdown()->markdownView()->source() == shown.trimmed();
    });
}

void WorkbenchScreenTest::demoReplyStreamsIntoTheChatView() {
    QVERIFY(startScreen());
    QCOMPARE(screen_->conversationList()->rowOf(ConvKind::de, demo::kSalesAssistantXiaolin) >= 0,
             true);
    openRow(ConvKind::de, demo::kSalesAssistantXiaolin);
    QTRY_COMPARE(screen_->chatView()->chatChildrenCount(), 2);
    QCOMPARE(screen_->topBar()->titleText(), QStringLiteral("销售助理·小林"));
    QTRY_VERIFY(screen_->conversationList()->list()->isHighlighted(
        screen_->conversationList()->rowOf(ConvKind::de, demo::kSalesAssistantXiaolin)));

    ComposerView* composer = screen_->composer();
    composer->field()->insertPlainText(QStringLiteral("本周周报")); // typed
    QTest::keyClick(composer->field(), Qt::Key_Return);
    QTRY_VERIFY(composer->stopButton()->isVisible());
    QVERIFY(!composer->sendButton()->isVisible());
    QVERIFY(!composer->field()->isEnabled());
    QCOMPARE(composer->field()->toPlainText(), QString());
    QCOMPARE(screen_->chatView()->chatChildrenCount(), 4);
    ChatRowView* reply = lastRow();
    QVERIFY(reply && reply->isStreaming());
    QTRY_VERIFY(reply->body() && !reply->body()->text().isEmpty());
    QVERIFY(reply->findChild<TypingDots*>("typing")->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(!screen_->state().busy(), 15000);
    QTRY_VERIFY(composer->sendButton()->isVisible());
    QVERIFY(!composer->stopButton()->isVisible());
    QVERIFY(!reply->isStreaming());
    QVERIFY(!reply->findChild<TypingDots*>("typing")); // gone with the reply
    const QString finalText =
        stripBase64(s_->chat->replies[demo::kSalesAssistantXiaolin].storedReply);
    QCOMPARE(reply->body()->text(), finalText);
    // The markdown shows as such: a table, the code, one picture.
    MessageBody* body = reply->body();
    body->flush();
    MarkdownView* view = body->markdown()->markdownView();
    QVERIFY(view);
    QTextDocument* document = view->document();
    bool hasTable = false;
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        hasTable = hasTable || qobject_cast<QTextTable*>(frame);
    QVERIFY(hasTable);
    QVERIFY(document->toPlainText().contains(QLatin1String("GROUP BY region")));
    QCOMPARE(view->images().size(), 1);
    QVERIFY(!view->images().first().size.isEmpty());
    // The user's own bubble is plain text.
    ChatRowView* mine =
        screen_->chatView()->rowView(screen_->state().conversation().entries[2]->key);
    QVERIFY(!mine->body());
    QCOMPARE(mine->objectName(), QStringLiteral("myRow"));
}

void WorkbenchScreenTest::stopButtonStopsTheReply() {
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    QVERIFY(startScreen());
    openRow(ConvKind::de, demo::kSalesAssistantXiaolin);
    QTRY_COMPARE(screen_->chatView()->chatChildrenCount(), 2);
    screen_->composer()->field()->insertPlainText(QStringLiteral("写长文"));
    QTest::keyClick(screen_->composer()->field(), Qt::Key_Enter);
    QTRY_VERIFY(screen_->composer()->stopButton()->isVisible());
    QTRY_VERIFY(s_->chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)));
    s_->chat->running[QStringLiteral("de:%1").arg(demo::kSalesSession)]->push(
        chat_frames::token(QStringLiteral("第一")));
    QTRY_COMPARE(lastRow()->body()->text(), QStringLiteral("第一"));
    // The employee's row shows the replying gear while the reply runs, in the same row.
    QTRY_VERIFY(screen_->conversationList()->rowOf(ConvKind::de, demo::kSalesAssistantXiaolin) ==
                0); // replying: first
    const QPointer<QWidget> employeeRow = screen_->conversationList()->rowWidget(
        screen_->conversationList()->rowOf(ConvKind::de, demo::kSalesAssistantXiaolin));
    const auto gear = [&] {
        return employeeRow->findChild<QWidget*>(QStringLiteral("replyingGear"));
    };
    QVERIFY(employeeRow && gear() && gear()->isVisible());

    QTest::mouseClick(screen_->composer()->stopButton(), Qt::LeftButton);
    QVERIFY(!screen_->state().busy());
    QTRY_VERIFY(screen_->composer()->sendButton()->isVisible());
    QVERIFY(screen_->composer()->field()->isEnabled());
    QTRY_COMPARE(s_->chat->cancelled.size(), 1);
    QCOMPARE(jsonText(s_->chat->cancelled.first()),
             QStringLiteral(R"({"kind":"de","sid":"%1"})").arg(demo::kSalesSession));
    QCOMPARE(lastRow()->body()->text(), QStringLiteral("第一"));
    QVERIFY(!lastRow()->isStreaming());
    QTRY_VERIFY(employeeRow && !gear()->isVisible());
}

// A streamed reply is painted in parts (the end that changed, the strip that scrolls into
// view, one row of a tall card repeated, dots over their bubble): after each step what the
// window shows is what painting it whole gives.
void WorkbenchScreenTest::streamedReplyIsPaintedAsRenderedAfresh() {
    QVERIFY(sendWithHeldReply(QStringLiteral("长一点")));
    QWidget* viewport = screen_->chatView()->list()->viewport();
    const QRect list(viewport->mapTo(screen_.get(), QPoint()), viewport->size());
    const auto painted = [&] {
        return screen_->screen()
            ->grabWindow(screen_->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // The dots move between any two pictures: their place is left out.
    const auto withoutDots = [&](QImage image) {
        if (const TypingDots* dots = screen_->findChild<TypingDots*>("typing")) {
            QPainter painter(&image);
            painter.fillRect(QRect(dots->mapTo(screen_.get(), QPoint()), dots->size()), Qt::black);
        }
        return image.copy(list);
    };

    // Steps of a line or two (the list scrolls by less than a screen) and of several screens.
    QString shown;
    for (int step = 1; step <= 14; ++step) {
        QString part =
            QStringLiteral("第 %1 段：本节说明订单与回款的情况，并列出下周的安排。\n\n").arg(step);
        if (step % 4 == 0)
            part += QStringLiteral("| 区域 | 订单 |\n|---|---:|\n| 华东 | %1 |\n\n").arg(step);
        for (int i = 0; step == 7 && i < 150; ++i) // a jump shown in slices
            part += QStringLiteral("第 %1 行：数据同步完成，等待下一批。\n\n").arg(i);
        for (int i = 0; step % 5 == 0 && i < 12; ++i)
            part += QStringLiteral("```\nSELECT %1;\n```\n\n").arg(i);
        QVERIFY2(pushToReply(part, shown), qPrintable(QStringLiteral("step %1").arg(step)));
        // The window's pixels are what it shows, and grab() paints it whole anew. On a busy
        // machine the last paint may still be on its way: what counts is the picture it
        // settles on, since a wrong strip would stay wrong when nothing repaints it.
        const auto settled = [&] {
            QCoreApplication::sendPostedEvents();
            return withoutDots(painted()) ==
                   withoutDots(screen_->grab().toImage().convertToFormat(QImage::Format_RGB32));
        };
        QTRY_VERIFY2(settled(), qPrintable(QStringLiteral("step %1").arg(step)));
    }
    QVERIFY(lastRow()->height() > 2 * viewport->height());

    // Blocks that grow at the end, a line or part of one at a time: a table (its rows kept as
    // it grows), text after it, a list and a code block.
    const QStringList growing{
        QStringLiteral("| 区域 | 订单 | 回款 |\n|---|--:|--:|\n| 华东 | 120 |"),
        QStringLiteral(" 98 |\n| 华南 | 88 | 70 |\n"),
        QStringLiteral("| 华北 | 76 | 61 |\n| 西南 | **5"),
        QStringLiteral("4** | 40 |\n"),
        QStringLiteral("\n表后的说明文字，"),
        QStringLiteral("继续写完。\n\n- 第一项\n"),
        QStringLiteral("- 第二项，稍长一些的内容\n- 第"),
        QStringLiteral("三项\n\n```sql\nSELECT region,\n"),
        QStringLiteral("       SUM(amount)\nFROM orders\n"),
        QStringLiteral("GROUP BY region;\n```\n\n完。"),
    };
    for (qsizetype step = 0; step < growing.size(); ++step) {
        // An open code fence is shown closed: the text shown starts with what streamed.
        shown += growing[step];
        s_->chat->running[QStringLiteral("de:%1").arg(demo::kSalesSession)]->push(
            chat_frames::token(growing[step]));
        QVERIFY2(QTest::qWaitFor([&] {
                     return lastRow()->body()->markdown()->markdownView()->source().startsWith(
                         shown.trimmed());
                 }),
                 qPrintable(QStringLiteral("growing %1").arg(step)));
        const auto settled = [&] {
            QCoreApplication::sendPostedEvents();
            return withoutDots(painted()) ==
                   withoutDots(screen_->grab().toImage().convertToFormat(QImage::Format_RGB32));
        };
        QTRY_VERIFY2(settled(), qPrintable(QStringLiteral("growing %1").arg(step)));
    }
}

// A reply taller than the list that grows by a line moves what is drawn up and paints little
// more than the new line (it used to paint the whole list on every render).
void WorkbenchScreenTest::followingTheEndPaintsWhatChanged() {
    QVERIFY(sendWithHeldReply(QStringLiteral("说说情况")));
    QWidget* viewport = screen_->chatView()->list()->viewport();
    struct PaintedArea : QObject {
        qint64 pixels = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                    pixels += qint64(r.width()) * r.height();
            }
            return false;
        }
    } painted;
    viewport->installEventFilter(&painted);
    QString shown;
    for (int i = 0; i < 40; ++i)
        QVERIFY(
            pushToReply(QStringLiteral("第 %1 段：本节说明订单与回款的情况。\n\n").arg(i), shown));
    QTRY_VERIFY(lastRow()->height() > viewport->height());
    QTest::qWait(100);
    const qint64 whole = qint64(viewport->width()) * viewport->height();
    for (int step = 0; step < 5; ++step) {
        painted.pixels = 0;
        QVERIFY(pushToReply(QStringLiteral("补充 %1。\n\n").arg(step), shown));
        QTRY_VERIFY(painted.pixels > 0);
        QTest::qWait(50);
        QVERIFY2(painted.pixels < whole / 3,
                 qPrintable(QStringLiteral("step %1: %2 of %3 pixels painted")
                                .arg(step)
                                .arg(painted.pixels)
                                .arg(whole)));
    }
}

void WorkbenchScreenTest::conversationListKeepsRowsThatDidNotChange() {
    QVERIFY(startScreen());
    screen_->state().setPane(PaneMode::colleagues); // the pane whose rows keep their order
    SidebarRowList* list = screen_->conversationList()->list();
    const qint64 peerId = s_->chat->peers.first()["conversationId"].get<qint64>();
    QTRY_VERIFY(screen_->conversationList()->rowOf(ConvKind::dm, peerId) >= 0);
    const int peerRow = screen_->conversationList()->rowOf(ConvKind::dm, peerId);
    const QPointer<QWidget> shown = list->rowWidget(peerRow);
    QVERIFY(shown);
    // A quiet reload with the same lists tells no change of them and leaves the rows as they
    // are.
    int listChanges = 0;
    connect(&screen_->state(), &WorkbenchScreenState::changed, this,
            [&](const WorkbenchChanges& changes) {
                if (changes.aspects.testFlag(WorkbenchAspect::Lists))
                    ++listChanges;
            });
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QCoreApplication::sendPostedEvents(); // (a change told late comes here)
    QCOMPARE(listChanges, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(shown);
    QCOMPARE(list->rowWidget(peerRow), shown.data());
    // A changed last message shows.
    s_->chat->peers.first()["lastContent"] = "新的一条消息";
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    const auto showsNewMessage = [&] {
        const QList<QLabel*> labels = list->rowWidget(peerRow)->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == QStringLiteral("新的一条消息");
        });
    };
    QTRY_VERIFY(showsNewMessage());
    QCOMPARE(list->rowWidget(peerRow), shown.data()); // shown in place
    for (QLabel* label : shown->findChildren<QLabel*>()) {
        if (label->text() != QStringLiteral("新的一条消息"))
            continue;
        // Drawn in the preview's grey: its darkest opaque pixels are that colour.
        const QImage drawn = label->grab().toImage();
        QRgb darkest = qRgb(255, 255, 255);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(drawn.pixel(x, y)) == 255 && qGray(drawn.pixel(x, y)) < qGray(darkest))
                    darkest = drawn.pixel(x, y);
            }
        }
        QCOMPARE(QColor(darkest).name(), QColor(0x7A8AA0).name());
    }
    // Another set of rows builds the list again.
    const int rowsBefore = list->count();
    Json another = s_->chat->peers.first();
    another["conversationId"] = 4242;
    s_->chat->peers.push_back(another);
    QCoro::waitFor(screen_->state().loadLists(WorkbenchScreenState::ListLoad::quiet));
    QTRY_COMPARE(list->count(), rowsBefore + 1);
    QVERIFY(screen_->conversationList()->rowOf(ConvKind::dm, 4242) >= 0);
}

void WorkbenchScreenTest::hintsFollowTheOpenConversation_data() {
    QTest::addColumn<QString>("open"); // "", "de" (the finance employee), "member", "group"
    QTest::addColumn<QString>("chatHint");
    QTest::addColumn<QString>("composerHint");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing open") << QString() << "请选择左侧会话，或发条消息开始 👋"
                                  << "请先选择左侧会话" << true;
    QTest::newRow("employee without a session") << "de"
                                                << "和「财务专员·阿诚」开始对话吧 👋"
                                                << "请先选择左侧会话" << true;
    QTest::newRow("new colleague chat")
        << "member"
        << "输入消息开始与 赵六 的对话"
        << "给 赵六 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）" << true;
    QTest::newRow("empty group")
        << "group"
        << "请选择左侧会话，或发条消息开始 👋"
        << "给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）" << true;
}

void WorkbenchScreenTest::hintsFollowTheOpenConversation() {
    QFETCH(QString, open);
    QFETCH(QString, chatHint);
    QFETCH(QString, composerHint);
    QFETCH(bool, enabled);
    s_->chat->historyOf("group", demo::kStarProjectGroup).clear();
    QVERIFY(startScreen());
    WorkbenchScreenState& state = screen_->state();
    if (open == QLatin1String("de"))
        QCoro::waitFor(state.selectDE(WorkbenchSession::de(state, demo::kFinanceClerkAcheng)));
    else if (open == QLatin1String("member"))
        QCoro::waitFor(state.selectMember(Json{{"id", 7}, {"display_name", "赵六"}}));
    else if (open == QLatin1String("group"))
        QCoro::waitFor(state.selectGroup(WorkbenchSession::group(state, demo::kStarProjectGroup)));
    QTRY_COMPARE(screen_->chatView()->findChild<QLabel*>("chatHint")->text(), chatHint);
    QTRY_VERIFY(screen_->chatView()->findChild<QLabel*>("chatHint")->isVisible());
    QTRY_COMPARE(screen_->composer()->field()->placeholderText(), composerHint);
    QCOMPARE(screen_->composer()->field()->isEnabled(), enabled);
}

void WorkbenchScreenTest::failedListLoadShowsTheMessageBar() {
    s_->server.on("GET", "/api/chat/groups",
                  [](const RecordedRequest&) { return FakeResponse::text(500, "<b>down</b>"); });
    QVERIFY(startScreen());
    MessageBarView* bar = screen_->messageBar();
    QTRY_VERIFY(bar->isShowing());
    QCOMPARE(bar->text(), QStringLiteral("加载列表失败：HTTP 500: <b>down</b>"));
    QCOMPARE(bar->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    // The sidebar leaves its spinner for the (empty) lists: only the entry rows are left.
    QVERIFY(screen_->conversationList()->list()->isVisible());
    for (const SidebarRow& row : screen_->conversationList()->list()->rows())
        QVERIFY2(row.entry, qPrintable(row.title));
}

void WorkbenchScreenTest::messageShowsOnADialogOnlyWhereItCoversTheBar_data() {
    QTest::addColumn<QSize>("size");    // of the modal dialog, centred on the screen
    QTest::addColumn<bool>("onDialog"); // where the message shows
    QTest::newRow("small dialog, the bar's place in sight") << QSize(320, 200) << false;
    QTest::newRow("dialog over the bar's place") << QSize(900, 720) << true;
}

void WorkbenchScreenTest::messageShowsOnADialogOnlyWhereItCoversTheBar() {
    QFETCH(QSize, size);
    QFETCH(bool, onDialog);
    QVERIFY(startScreen());
    QDialog dialog(screen_.get());
    dialog.resize(size);
    dialog.open();
    dialog.move(screen_->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
    screen_->state().showError(QStringLiteral("发送失败"));
    MessageBarView* own = screen_->messageBar();
    auto* dialogBar = dialog.findChild<MessageBarView*>();
    QTRY_VERIFY(own->isShowing() || (dialogBar = dialog.findChild<MessageBarView*>()));
    QCOMPARE(own->isShowing(), !onDialog);
    QCOMPARE(dialogBar != nullptr && dialogBar->isShowing(), onDialog);
}

void WorkbenchScreenTest::olderMessagesButtonLoadsThePreviousPage() {
    s_->chat->pageSize = 1;
    QVERIFY(startScreen());
    openRow(ConvKind::dm, demo::kLinaChat);
    QTRY_COMPARE(screen_->chatView()->chatChildrenCount(), 1);
    QTRY_VERIFY(screen_->chatView()->loadEarlierButton() &&
                screen_->chatView()->loadEarlierButton()->isVisible());
    QTest::mouseClick(screen_->chatView()->loadEarlierButton(), Qt::LeftButton);
    QTRY_COMPARE(screen_->chatView()->chatChildrenCount(), 2);
    QTRY_VERIFY(!screen_->chatView()->loadEarlierButton()); // the first message is shown
    QCOMPARE(WorkbenchSession::rowTexts(screen_->state()).first(),
             QStringLiteral("娜姐，明天的客户拜访材料准备好了吗？"));
}

void WorkbenchScreenTest::panelsThatFailShowTheErrorView() {
    // The top bar cannot be built; later the composer fails to refresh.
    QString failing = QStringLiteral("top bar");
    RenderErrorView::setSiteHookForTesting([&](const char* site) {
        if (failing == QLatin1String(site))
            throw std::runtime_error(std::string(site) + " broke");
    });
    QVERIFY(startScreen());
    QCOMPARE(screen_->topBar(), nullptr);
    // What the panels show, top bar, list, chat view and composer: a view of their own, or the
    // text of the error view in their place.
    const auto shown = [&] {
        QStringList out;
        for (GuardedPanel* panel : screen_->findChildren<GuardedPanel*>()) {
            QWidget* content = panel->content();
            auto* area = qobject_cast<QScrollArea*>(content);
            auto* label = qobject_cast<QLabel*>(area ? area->widget() : content);
            out << (label ? label->text() : QStringLiteral("view"));
        }
        return out;
    };
    // Before any markdown was rendered: the error in red.
    QCOMPARE(shown(), (QStringList{kRenderErrorPrefix + "top bar broke", "view", "view", "view"}));
    // The rest of the screen works.
    openRow(ConvKind::de, demo::kSalesAssistantXiaolin);
    QTRY_COMPARE(screen_->chatView()->chatChildrenCount(), 2);

    failing = QStringLiteral("composer");
    QPointer<ComposerView> composer(screen_->composer());
    openRow(ConvKind::dm, demo::kLinaChat);
    QTRY_COMPARE(screen_->composer(), nullptr);
    QTRY_VERIFY(!composer); // the failed panel is gone
    // A markdown source was rendered by now: the error view shows the last one.
    QVERIFY(lastMarkdownSource());
    QCOMPARE(shown(), (QStringList{kRenderErrorPrefix + "top bar broke", "view", "view",
                                   *lastMarkdownSource()}));
    QTRY_VERIFY(screen_->chatView()->chatChildrenCount() > 0);
    // Later changes pass the panels that failed by.
    openRow(ConvKind::de, demo::kSalesAssistantXiaolin);
    QTRY_COMPARE(screen_->chatView()->chatChildrenCount(), 2);
}

QTEST_MAIN(WorkbenchScreenTest)
#include "tst_workbench_screen.moc"
