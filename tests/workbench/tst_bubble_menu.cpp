// The bubble menu of a message: copying the raw text, forwarding through the forward sheet,
// and voice to text with the transcript dialog.

#include "support/demo_ids.h"
#include "support/fake_clipboard.h"
#include "support/fake_workbench_session.h"
#include "support/temp_preferences.h"
#include "workbench/bubble_menu.h"
#include "workbench/forward_sheet.h"
#include "workbench/voice_transcript_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Tests the context menu of a message bubble: its items, copying the unrendered content, the voice
// transcription flow and dialog, and the forward sheet with what each send reports. Each test
// starts from a fake session, a fake clipboard, a workbench state and an exposed 800 × 600 window
// holding a label as the bubble. Menus are built directly and their actions triggered. Dialogs and
// sheets are found as children of that window once visible. What the user is told is read from the
// session's messages list, and what is sent from the fake server's recorded requests.
Attachment voice(std::optional<QString> key, std::optional<QString> transcript = std::nullopt) {
    Attachment a;
    a.name = QStringLiteral("语音.m4a");
    a.key = std::move(key);
    a.kind = QStringLiteral("voice");
    a.mimeType = QStringLiteral("audio/mp4");
    a.transcript = std::move(transcript);
    return a;
}

// Item texts in menu order, for comparing the whole menu at once.
QStringList actionTexts(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions())
        out << action->text();
    return out;
}

// First action with exactly this text, or null, so a missing item fails the caller's check.
QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The state, clipboard and window are rebuilt for each test so dialogs, clipboard texts and
// messages never carry over.
class BubbleMenuTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuOpensWithoutANestedLoop();
    void copyTakesTheWholeRawText();
    void voiceItemOnlyForTheFirstVoiceAttachment();
    void transcriptCarriedByTheAttachmentOpensAtOnce();
    void voiceWithoutAKeyOrWithAFailingTranscription();
    void forwardSheetListsEveryConversation();
    void forwardSheetEndsALongNameWithinIt();
    void forwardReportsTheOutcome_data();
    void forwardReportsTheOutcome();
    void forwardedReplyEndsWithTheSession_data();
    void forwardedReplyEndsWithTheSession();

private:
    void trigger(const Message& message, const QString& item);
    // Polls up to five seconds for a visible child of type T under the window; returns null on
    // timeout so the caller's QVERIFY fails instead of hanging.
    template <typename T> T* waitForDialog() {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = window_->findChild<T*>();
                return found && found->isVisible();
            },
            5000);
        return shown ? found : nullptr;
    }

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakeClipboardInstallation> clipboard_;
    // The workbench state the menu actions act on; created by the session in init.
    std::unique_ptr<WorkbenchScreenState> state_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_; it anchors menus and dialogs.
    QLabel* bubble_ = nullptr;
};

void BubbleMenuTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    clipboard_ = std::make_unique<FakeClipboardInstallation>();
    // startState may return null, in which case init fails and the test does not run.
    state_ = s_->startState();
    QVERIFY(state_);
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    bubble_ = new QLabel(QStringLiteral("气泡"), window_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Reverse order of init: widgets and the state that uses the session go before the clipboard and
// session.
void BubbleMenuTest::cleanup() {
    window_.reset();
    state_.reset();
    clipboard_.reset();
    s_.reset();
}

// Builds the menu without showing it, then fires the named action directly. The menu is closed
// afterwards so no menu is left behind for the next lookup.
void BubbleMenuTest::trigger(const Message& message, const QString& item) {
    QMenu* menu = buildBubbleMenu(*state_, message, bubble_);
    QAction* action = actionNamed(menu, item);
    QVERIFY2(action, qPrintable(item));
    action->trigger();
    menu->close();
}

// showBubbleMenu returns while its menu is still open, so the checks below run with it on screen
// rather than after an exec loop.
void BubbleMenuTest::menuOpensWithoutANestedLoop() {
    Message message;
    message.content = QStringLiteral("你好");
    showBubbleMenu(*state_, message, bubble_, bubble_->mapToGlobal(QPoint(5, 5)));
    // We are here while the menu is open.
    auto* menu = bubble_->findChild<QMenu*>("bubbleMenu");
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(actionTexts(menu), QStringList({"复制", "转发"}));
    QPointer<QMenu> guard(menu);
    menu->close();
    // QPointer turns null once the menu is deleted, showing closing also frees it.
    QTRY_VERIFY(!guard); // gone once closed
}

// The content holds markdown and an inline image data URL; copy must put it on the clipboard
// verbatim, not as rendered text.
void BubbleMenuTest::copyTakesTheWholeRawText() {
    Message message;
    message.content =
        QStringLiteral("**周报**已生成：\n\n![](data:image/png;base64,iVBORw0KGgo=)\n\n- 第一项");
    trigger(message, QStringLiteral("复制"));
    QCOMPARE((*clipboard_)->texts, QStringList{message.content});
    QCOMPARE(s_->messages, QStringList{"已复制"});
}

// Only the first attachment that counts as voice gives the item and is transcribed. A plain audio
// MIME type is enough, and a later attachment with kind "voice" is not used.
void BubbleMenuTest::voiceItemOnlyForTheFirstVoiceAttachment() {
    s_->chat->transcripts[QStringLiteral("v/first.m4a")] = QStringLiteral("第一条语音");
    s_->chat->transcripts[QStringLiteral("v/second.m4a")] = QStringLiteral("第二条语音");
    Message message;
    message.content = QStringLiteral("两段语音");
    Attachment file;
    file.name = QStringLiteral("a.pdf");
    Attachment byMime;
    byMime.key = QStringLiteral("v/first.m4a");
    byMime.mimeType = QStringLiteral("audio/mp4"); // a voice by its type alone
    message.attachments = {file, byMime, voice(QStringLiteral("v/second.m4a"))};
    QMenu* menu = buildBubbleMenu(*state_, message, bubble_);
    QCOMPARE(actionTexts(menu), QStringList({"复制", "转发", "转文字"}));
    delete menu;

    trigger(message, QStringLiteral("转文字"));
    // The progress message is shown because this attachment carries no transcript and the server
    // must be asked.
    QCOMPARE(s_->messages, QStringList{"正在转写…"});
    auto* dialog = waitForDialog<VoiceTranscriptDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("语音转文字"));
    QCOMPARE(dialog->textView()->toPlainText(), QStringLiteral("第一条语音"));
    const QList<RecordedRequest> posted =
        s_->server.requestsTo("POST", "/api/chat/voice-transcript");
    QCOMPARE(posted.size(), 1);
    // The request names the first voice's key and MIME type only.
    QCOMPARE(jsonText(*posted.first().json()),
             QStringLiteral(R"({"key":"v/first.m4a","mimeType":"audio/mp4"})"));

    // A message without a voice offers no voice item.
    message.attachments = {file};
    menu = buildBubbleMenu(*state_, message, bubble_);
    QCOMPARE(actionTexts(menu), QStringList({"复制", "转发"}));
    delete menu;
}

// A transcript already on the attachment opens the dialog synchronously, with no request and no
// progress message.
void BubbleMenuTest::transcriptCarriedByTheAttachmentOpensAtOnce() {
    Message message;
    message.attachments = {voice(QStringLiteral("v/x.m4a"), QStringLiteral("会议改到周五"))};
    trigger(message, QStringLiteral("转文字"));
    // At once: no request, no message bar.
    auto* dialog = window_->findChild<VoiceTranscriptDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(s_->messages.isEmpty());
    QVERIFY(s_->server.requestsTo("POST", "/api/chat/voice-transcript").isEmpty());
    QCOMPARE(dialog->textView()->toPlainText(), QStringLiteral("会议改到周五"));
    QVERIFY(dialog->textView()->isReadOnly());

    // 复制 keeps the dialog open; 关闭 closes it.
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    QCOMPARE((*clipboard_)->texts, QStringList{"会议改到周五"});
    QCOMPARE(s_->messages, QStringList{"已复制"});
    QVERIFY(dialog->isVisible());
    QPointer<VoiceTranscriptDialog> guard(dialog);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!guard);

    // An empty transcript from the server says so.
    s_->chat->transcripts[QStringLiteral("v/silent.m4a")] = QString();
    message.attachments = {voice(QStringLiteral("v/silent.m4a"), QString())};
    trigger(message, QStringLiteral("转文字"));
    dialog = waitForDialog<VoiceTranscriptDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->textView()->toPlainText(), QStringLiteral("（未识别到内容）"));
}

// Without a key nothing is sent and only the explanation is shown. For an unknown key, the
// progress message comes first and the failure after it, so three messages in total, and no dialog
// opens.
void BubbleMenuTest::voiceWithoutAKeyOrWithAFailingTranscription() {
    Message message;
    message.attachments = {voice(std::nullopt)};
    trigger(message, QStringLiteral("转文字"));
    QCOMPARE(s_->messages, QStringList{"语音缺少存储 key，无法转写"});
    message.attachments = {voice(QStringLiteral("v/unknown.m4a"))};
    trigger(message, QStringLiteral("转文字"));
    QTRY_COMPARE(s_->messages.size(), 3);
    QCOMPARE(s_->messages.at(1), QStringLiteral("正在转写…"));
    QCOMPARE(s_->messages.at(2), QStringLiteral("转写失败：未找到这条语音"));
    QTest::qWait(50);
    QVERIFY(!window_->findChild<VoiceTranscriptDialog*>());
}

// Triggering 转发 opens a ForwardSheet under the window; its layout, rows and target ids are
// checked.
void BubbleMenuTest::forwardSheetListsEveryConversation() {
    Message message;
    message.content = QStringLiteral("转给大家看看");
    trigger(message, QStringLiteral("转发"));
    auto* sheet = window_->findChild<ForwardSheet*>();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    // A sheet: along the window's bottom, its top corners cut round, the window dimmed.
    QWidget* window = window_->window();
    // Bottom edges match, so the sheet sits on the window's bottom edge.
    QCOMPARE(sheet->geometry().bottom(), window->geometry().bottom());
    // The mask exists and leaves out the top-left corner pixel, which is how the rounded corner is
    // seen here.
    QVERIFY(!sheet->mask().isEmpty() && !sheet->mask().contains(QPoint(0, 0)));
    auto* cover = window->findChild<QWidget*>(QStringLiteral("outsidePressCover"));
    QVERIFY(cover && cover->isVisible());
    // As high as its rows need while the window has room: none of them scrolled away.
    QTRY_COMPARE(sheet->list()->verticalScrollBar()->maximum(), 0);
    // With a 600 px window the sheet may be at most 420 px high.
    QVERIFY(sheet->height() <= window->height() * 7 / 10);
    QCOMPARE(sheet->windowTitle(), QStringLiteral("转发到"));
    QCOMPARE(sheet->text(), message.content);
    QStringList rows;
    for (int i = 0; i < sheet->list()->count(); ++i)
        rows << sheet->list()->item(i)->text();
    // Employees, colleague chats, groups; each in list order.
    QCOMPARE(rows, QStringList({"小星助手", "销售助理·小林", "财务专员·阿诚", "人事专员·小美",
                                "李娜", "张伟", "星辰项目组"}));
    QStringList kinds;
    for (const auto& target : sheet->targets())
        kinds << target.kind + ':' + QString::number(target.id);
    const auto target = [](const char* kind, qint64 id) {
        return QStringLiteral("%1:%2").arg(QLatin1String(kind)).arg(id);
    };
    QCOMPARE(kinds, QStringList({target("de", demo::kPlatformAssistantXiaoxing),
                                 target("de", demo::kSalesAssistantXiaolin),
                                 target("de", demo::kFinanceClerkAcheng),
                                 target("de", demo::kHrClerkXiaomei), target("dm", demo::kLina),
                                 target("dm", demo::kZhangWei),
                                 target("group", demo::kStarProjectGroup)}));
    QCOMPARE(sheet->targets().at(1).emoji, QStringLiteral("📈"));
}

// Row 4 gets a name long enough to overflow; the list must elide on the right instead of scrolling
// horizontally.
void BubbleMenuTest::forwardSheetEndsALongNameWithinIt() {
    Message message;
    message.content = QStringLiteral("转给大家看看");
    trigger(message, QStringLiteral("转发"));
    ForwardSheet* sheet = waitForDialog<ForwardSheet>();
    QVERIFY(sheet);
    QListWidget* list = sheet->list();
    list->item(4)->setText(
        QStringLiteral("华东区域渠道合作伙伴联络与售后支持协调专员·王晓明").repeated(3));
    // Lets the list relayout with the new text before measuring.
    QCoreApplication::processEvents();
    // The row ends at the list's edge (its text cut there with "…"), and nothing scrolls sideways.
    QTRY_VERIFY(list->visualItemRect(list->item(4)).right() <= list->viewport()->width());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->textElideMode(), Qt::ElideRight);
}

// Rows 1, 4 and 6 are an employee, a colleague and the group from the list above; a refused row
// makes the fake server answer 500 with 服务繁忙, which appears in the failure message.
void BubbleMenuTest::forwardReportsTheOutcome_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("bar");
    QTest::newRow("employee") << 1 << false << "/api/chat"
                              << "已转发到 销售助理·小林";
    QTest::newRow("colleague") << 4 << false << "/api/chat/peer"
                               << "已转发到 李娜";
    QTest::newRow("group")
        << 6 << false << QStringLiteral("/api/chat/group/%1/message").arg(demo::kStarProjectGroup)
        << "已转发到 星辰项目组";
    QTest::newRow("employee refused") << 1 << true << "/api/chat"
                                      << "转发失败：HTTP 500: 服务繁忙";
    QTest::newRow("colleague refused") << 4 << true << "/api/chat/peer"
                                       << "转发失败：HTTP 500: 服务繁忙";
    QTest::newRow("group refused")
        << 6 << true << QStringLiteral("/api/chat/group/%1/message").arg(demo::kStarProjectGroup)
        << "转发失败：HTTP 500: 服务繁忙";
}

void BubbleMenuTest::forwardReportsTheOutcome() {
    QFETCH(int, row);
    QFETCH(bool, refused);
    QFETCH(QString, path);
    QFETCH(QString, bar);
    if (refused) {
        // Replaces the route's default handler so only this path fails.
        s_->server.on("POST", path,
                      [](const RecordedRequest&) { return FakeResponse::text(500, "服务繁忙"); });
    }
    s_->app->edition = QStringLiteral("education"); // still no grade or track
    Message message;
    message.content = QStringLiteral("请看这份报价");
    trigger(message, QStringLiteral("转发"));
    auto* sheet = waitForDialog<ForwardSheet>();
    QVERIFY(sheet);
    QPointer<ForwardSheet> guard(sheet);
    QListWidget* list = sheet->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    // The sheet closes when a row is clicked, before the outcome is known.
    QTRY_VERIFY(!guard); // closed first
    QTRY_COMPARE(s_->messages.size(), 1);
    QCOMPARE(s_->messages.first(), bar);

    const QList<RecordedRequest> sent = s_->server.requestsTo("POST", path);
    QCOMPARE(sent.size(), 1);
    const Json body = *sent.first().json();
    QCOMPARE(textAt(body, "message"), message.content);
    if (path == QLatin1String("/api/chat")) {
        // Employee forwards start a new chat: sessionId and attachments are sent as explicit
        // nulls, and the id is sent as the employee's id.
        QCOMPARE(jsonText(body["digitalEmployeeId"]), QStringLiteral("2"));
        QVERIFY(body.contains("sessionId") && body["sessionId"].is_null());
        QVERIFY(body.contains("attachments") && body["attachments"].is_null());
        QVERIFY(!body.contains("grade") && !body.contains("track"));
    } else if (path == QLatin1String("/api/chat/peer")) {
        QCOMPARE(jsonText(body["peerId"]),
                 QStringLiteral("2")); // the colleague's id, not the chat's
    }
    // Nothing else is reported later, whatever the reply stream does.
    QTest::qWait(100);
    QCOMPARE(s_->messages.size(), 1);
}

// Two ways the session ends: logging out, or the app switching to a new server client.
void BubbleMenuTest::forwardedReplyEndsWithTheSession_data() {
    QTest::addColumn<bool>("logout");
    QTest::newRow("logout") << true;
    QTest::newRow("client replaced") << false;
}

// A forwarded reply is read on after its screen is gone, but not past its session: its
// request carries the token of the client that made it.
void BubbleMenuTest::forwardedReplyEndsWithTheSession() {
    QFETCH(bool, logout);
    TempPreferences prefs; // the logout writes the preferences
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    Message message;
    message.content = QStringLiteral("请看这份报价");
    trigger(message, QStringLiteral("转发"));
    auto* sheet = waitForDialog<ForwardSheet>();
    QVERIFY(sheet);
    QListWidget* list = sheet->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // The forward request has reached the server; the stream check below waits for its reply to
    // start.
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat", 1));
    QTRY_VERIFY(s_->server.lastStream() && s_->server.lastStream()->isOpen());
    std::shared_ptr<FakeStream> reply = s_->server.lastStream();
    // A token frame keeps the reply being read after the success message appears.
    reply->push(chat_frames::token(QStringLiteral("好的")));
    QTRY_COMPARE(s_->messages, QStringList{"已转发到 销售助理·小林"});

    // Dropping the state first shows the reply does not depend on the screen that sent it.
    state_.reset(); // the workbench goes first, as it does when the screen is replaced
    if (logout)
        QCoro::waitFor(s_->app->logout());
    else
        s_->app->setServer(s_->server.serverUrl());
    // Ending the session closes the held stream from the client side, and nothing more is
    // reported.
    QTRY_VERIFY(!reply->isOpen());
    QCOMPARE(s_->messages.size(), 1);
}

QTEST_MAIN(BubbleMenuTest)
#include "tst_bubble_menu.moc"
