// The composer against the fake server's demo data: typing, the "@" mention popup, the keys of
// the field, pasted and picked attachments, sending and stopping.

#include "support/demo_ids.h"
#include "support/fake_clipboard.h"
#include "support/fake_file_picker.h"
#include "support/fake_workbench_session.h"
#include "support/test_images.h"
#include "ui/theme.h"
#include "workbench/attachments/attachment_thumb.h"
#include "workbench/composer_view.h"
#include "workbench/mention_popup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The group message endpoint of the star project group; tests count POST requests to it to tell
// whether a key sent a message or was taken by the mention popup.
const QString kGroupMessagePath =
    QStringLiteral("/api/chat/group/%1/message").arg(demo::kStarProjectGroup);

} // namespace

// Each test gets a fresh fake session, clipboard and file picker from init(), then calls start()
// to build the screen state and a composer inside a window. cleanup() destroys all of these in
// reverse order.
class ComposerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mentionIsInsertedFromThePopupByKeyboard();
    void mentionPopupFollowsTheTextBeforeTheCursor();
    void enterWithAnOpenPopupAndNoCandidatesSends();
    void popupWithoutCandidatesShowsItsNoteWhole_data();
    void popupWithoutCandidatesShowsItsNoteWhole();
    void clickOnACandidateSelectsIt();
    void mentionCandidates_data();
    void mentionCandidates();
    void longCandidateListsScrollTheHighlightIntoView();
    void pastedImageWaitsAsAnAttachment();
    void refusedUploadShowsTheBarAndAddsNothing_data();
    void refusedUploadShowsTheBarAndAddsNothing();
    void pickedFilesWaitUntilRemovedOrSent();
    void pendingThumbsWrapOntoNewRows();
    void enterSendsAndStopEndsTheStreamingReply();
    void buttonsKeepTheInterfaceFont();
    void shiftEnterBreaksTheLineAndTheFieldGrowsToFourLines();
    void hints_data();
    void hints();
    void hintIsRepaintedWhenTheSessionIsFound();

private:
    void start();
    void openGroup(qint64 id);
    void type(const QString& text);
    QLabel* bar() const;

    // The fake session. Its server records requests and takes handlers, its chat data is edited
    // before start(), and its messages list collects the texts the error bar was asked to show.
    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<FakeClipboardInstallation> clipboard_;
    std::unique_ptr<FakeFilePickerInstallation> picker_;
    // The screen state the composer is built on and reads from; created by start(), so it is null
    // in tests until then.
    std::unique_ptr<WorkbenchScreenState> state_;
    // Owns the composer through the layout; resetting it deletes the composer.
    std::unique_ptr<QWidget> window_;
    // Not owned: after addWidget the layout reparents the composer to window_, so this pointer is
    // only valid while window_ lives.
    ComposerView* composer_ = nullptr;
};

// Created per test, so chat data, clipboard content and picker answers never carry over from one
// test to the next.
void ComposerTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    clipboard_ = std::make_unique<FakeClipboardInstallation>();
    picker_ = std::make_unique<FakeFilePickerInstallation>();
}

// The window goes first because the composer was built on *state_ and must not outlive it; the
// state goes before the session that produced it.
void ComposerTest::cleanup() {
    window_.reset();
    state_.reset();
    picker_.reset();
    clipboard_.reset();
    s_.reset();
}

// Waits for the directory before building the view, so group members and colleagues are already
// there when a mention list is built.
void ComposerTest::start() {
    state_ = s_->startState();
    QVERIFY(state_);
    QTRY_VERIFY(state_->lists().directoryLoaded);
    // Under the message list's place, as on the workbench: the composer takes the height it
    // needs.
    window_ = std::make_unique<QWidget>();
    // Built on the state, which it reads again each time refresh runs.
    composer_ = new ComposerView(*state_);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the composer to the bottom, so it only gets the height it asks for, and
    // tests can see the field grow.
    layout->addStretch(1);
    layout->addWidget(composer_);
    // Without this connection the view would not follow model changes; the QTRY waits in the tests
    // rely on refresh running after each change.
    connect(state_.get(), &WorkbenchScreenState::changed, composer_, &ComposerView::refresh);
    window_->resize(720, 420);
    window_->show();
    // Waiting for exposure gives the widgets their real geometry, which the pixel grabs and
    // position checks later need.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// selectGroup is a coroutine, run here to completion. The field is then polled until it is
// enabled, and focused so that the following key clicks reach it.
void ComposerTest::openGroup(qint64 id) {
    QCoro::waitFor(state_->selectGroup(WorkbenchSession::group(*state_, id)));
    QTRY_VERIFY(composer_->field()->isEnabled());
    composer_->field()->setFocus();
}

void ComposerTest::type(const QString& text) {
    // Key events carry Latin-1 characters only; the rest arrives the way an input method
    // commits it.
    for (const QChar c : text) {
        // Characters below 0x80 go through real key clicks, so the field's key handling (the "@"
        // trigger, Enter, Escape) runs. For example "请 看明天" inserts 请, clicks the space, then
        // inserts 看, 明 and 天.
        if (c.unicode() < 0x80)
            QTest::keyClick(composer_->field(), c.toLatin1());
        else
            composer_->field()->insertPlainText(QString(c));
    }
}

// Text positions: 请 is 0, the space 1, 看 2. So the "@" typed at position 2 gives mentionStart 2,
// and choosing 张伟 replaces that "@" with "@张伟 ", leaving the cursor after the space at 2 + 1 + 2 +
// 1 = 6.
void ComposerTest::mentionIsInsertedFromThePopupByKeyboard() {
    start();
    openGroup(demo::kStarProjectGroup);
    type(QStringLiteral("请 看明天"));
    // Back before "看明天", then the mention.
    QTextCursor cursor = composer_->field()->textCursor();
    cursor.setPosition(2);
    composer_->field()->setTextCursor(cursor);
    type(QStringLiteral("@"));
    QTRY_VERIFY(composer_->mentionPopup()->isVisible());
    const ComposerState& composer = state_->composer();
    // Both colleagues, then the four employees of the mixed group.
    QCOMPARE(composer.mentionItems.size(), 6);
    QCOMPARE(composer.mentionIndex, 0);
    QCOMPARE(composer.mentionStart, 2);

    // With six candidates the index runs from 0 to 5 and moves around a ring in both directions.
    QTest::keyClick(composer_->field(), Qt::Key_Up); // wraps to the last
    QCOMPARE(state_->composer().mentionIndex, 5);
    QTest::keyClick(composer_->field(), Qt::Key_Down); // and back to the first
    QCOMPARE(state_->composer().mentionIndex, 0);
    QTest::keyClick(composer_->field(), Qt::Key_Down);
    QCOMPARE(state_->composer().mentionIndex, 1);
    QCOMPARE(state_->composer().mentionItems.at(1).name, QStringLiteral("张伟"));
    // Return picks the highlighted candidate instead of sending; the last check confirms that no
    // message POST was made.
    QTest::keyClick(composer_->field(), Qt::Key_Return);

    QTRY_COMPARE(composer_->field()->toPlainText(), QStringLiteral("请 @张伟 看明天"));
    QCOMPARE(composer_->field()->textCursor().position(), 6);
    QVERIFY(!state_->composer().mentionOpen);
    QTRY_VERIFY(!composer_->mentionPopup()->isVisible());
    QCOMPARE(s_->server.requestsTo("POST", kGroupMessagePath).size(), 0);
}

// The query is the text between the "@" and the cursor, here "销", and colleagues are listed before
// digital employees.
void ComposerTest::mentionPopupFollowsTheTextBeforeTheCursor() {
    start();
    openGroup(demo::kStarProjectGroup);
    // An "@" inside a word still starts a query up to the cursor.
    type(QStringLiteral("mail a@销"));
    QTRY_VERIFY(composer_->mentionPopup()->isVisible());
    QCOMPARE(state_->mentionContext()->query, QStringLiteral("销"));
    QStringList names;
    for (const MentionItem& item : state_->composer().mentionItems)
        names << item.name + '/' + item.kindLabel;
    QCOMPARE(names, QStringList({"李娜/同事", "销售助理·小林/数字员工"}));
    // A space ends it.
    type(QStringLiteral(" "));
    QTRY_VERIFY(!composer_->mentionPopup()->isVisible());
    QVERIFY(!state_->composer().mentionOpen);
    // Closing by space resets mentionStart to -1 as well as clearing mentionOpen.
    QCOMPARE(state_->composer().mentionStart, -1);

    // Escape closes it and leaves the text alone; Escape again does nothing to the field.
    type(QStringLiteral("@"));
    QTRY_VERIFY(composer_->mentionPopup()->isVisible());
    // Escape only closes the popup: the text stays "mail a@销 @", with the space from the earlier
    // step still in it.
    QTest::keyClick(composer_->field(), Qt::Key_Escape);
    QTRY_VERIFY(!composer_->mentionPopup()->isVisible());
    QCOMPARE(composer_->field()->toPlainText(), QStringLiteral("mail a@销 @"));

    // Only in groups: the same text in a colleague chat opens nothing.
    QCoro::waitFor(state_->selectPeer(state_->lists().peers.first()));
    state_->setComposerText(QStringLiteral("@"));
    QVERIFY(!state_->mentionContext());
    QVERIFY(!state_->composer().mentionOpen);
}

// With no candidates the index stays -1 and Down has nothing to move to. Enter then sends the raw
// text "@nobody" and clears both the field and the popup.
void ComposerTest::enterWithAnOpenPopupAndNoCandidatesSends() {
    start();
    openGroup(demo::kStarProjectGroup);
    type(QStringLiteral("@nobody"));
    QTRY_VERIFY(composer_->mentionPopup()->isVisible());
    QVERIFY(composer_->mentionPopup()->emptyLabel()->isVisible());
    QCOMPARE(composer_->mentionPopup()->emptyLabel()->text(), QStringLiteral("没有匹配的成员"));
    QCOMPARE(state_->composer().mentionIndex, -1);
    QTest::keyClick(composer_->field(), Qt::Key_Down); // nothing to move to
    QCOMPARE(state_->composer().mentionIndex, -1);
    QTest::keyClick(composer_->field(), Qt::Key_Enter); // the keypad's Enter
    QVERIFY(s_->server.waitForRequestsTo("POST", kGroupMessagePath, 1));
    const Json body = *s_->server.requestsTo("POST", kGroupMessagePath).first().json();
    QCOMPARE(textAt(body, "message"), QStringLiteral("@nobody"));
    QTRY_COMPARE(composer_->field()->toPlainText(), QString());
    QTRY_VERIFY(!composer_->mentionPopup()->isVisible());
}

// When typed is true, "@" opens the popup with rows and the query then empties it one key at a
// time. When it is false, the whole text arrives at once, so the popup opens with nothing in it.
void ComposerTest::popupWithoutCandidatesShowsItsNoteWhole_data() {
    QTest::addColumn<bool>("typed"); // one key at a time, or the whole text at once
    // After rows of candidates, or empty from the first "@" (as in a group whose directory
    // is empty).
    QTest::newRow("emptied after rows") << true;
    QTest::newRow("empty when it opens") << false;
}

void ComposerTest::popupWithoutCandidatesShowsItsNoteWhole() {
    QFETCH(bool, typed);
    start();
    openGroup(demo::kStarProjectGroup);
    if (typed)
        type(QStringLiteral("@nobody"));
    else
        composer_->field()->insertPlainText(QStringLiteral("@nobody"));
    MentionPopup* popup = composer_->mentionPopup();
    QTRY_VERIFY(popup->isVisible());
    QLabel* note = popup->emptyLabel();
    QTRY_VERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("没有匹配的成员"));
    // The popup holds the note and its margins, inside its 1 px border.
    QTRY_COMPARE(popup->height(), note->sizeHint().height() + 2);
    // The note must not be squeezed below its size hint; a failure message gives the actual height
    // and the hint.
    QVERIFY2(note->height() >= note->sizeHint().height(),
             qPrintable(
                 QStringLiteral("%1 of %2 px").arg(note->height()).arg(note->sizeHint().height())));
}

void ComposerTest::clickOnACandidateSelectsIt() {
    start();
    openGroup(demo::kStarProjectGroup);
    // "人事" matches a single candidate, a digital employee, so row 0 is the only row.
    type(QStringLiteral("@人事"));
    QTRY_VERIFY(composer_->mentionPopup()->isVisible());
    QCOMPARE(state_->composer().mentionItems.size(), 1);
    QWidget* rows = composer_->mentionPopup()->rows();
    QTRY_VERIFY(rows->isVisible() && rows->width() > 0);
    QCOMPARE(state_->composer().mentionItems.first().kindLabel, QStringLiteral("数字员工"));
    // A digital employee's avatar is drawn in the primary colour, a colleague's in its own.
    const QRect first = MentionPopup::rowRect(0, rows->width());
    const QPoint avatarCentre(first.left() + 12 + 4, first.center().y());
    QCOMPARE(rows->grab().toImage().pixelColor(avatarCentre), theme::primary);
    QTest::mouseClick(rows, Qt::LeftButton, {}, MentionPopup::rowRect(0, rows->width()).center());
    // A click inserts the same thing as the keyboard: "@", the name and a trailing space.
    QTRY_COMPARE(composer_->field()->toPlainText(), QStringLiteral("@人事专员·小美 "));
    QVERIFY(!state_->composer().mentionOpen);
}

void ComposerTest::mentionCandidates_data() {
    QTest::addColumn<QString>("groupType");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("names");
    // The first two names come from the demo data, the other three from the colleagues added in
    // mentionCandidates. The empty name belongs to the colleague with neither a display name nor a
    // user name.
    const QStringList colleagues{"李娜", "张伟", "Amy Chen", "wang", ""};
    const QStringList employees{"小星助手", "销售助理·小林", "财务专员·阿诚", "人事专员·小美"};
    QTest::newRow("empty query, mixed group") << "all"
                                              << "" << colleagues + employees;
    // A colleague-only group lists no digital employees at all, even for an empty query.
    QTest::newRow("empty query, colleagues only") << "colleague"
                                                  << "" << colleagues;
    QTest::newRow("any letter case") << "all"
                                     << "AMY" << QStringList{"Amy Chen"};
    QTest::newRow("by department") << "colleague"
                                   << "生产" << QStringList{"张伟"};
    QTest::newRow("department any case") << "colleague"
                                         << "ops" << QStringList{"wang"};
    // "wang" has no display name, so its user name is used both as the shown name and for
    // matching.
    QTest::newRow("user name only when there is no display name") << "colleague"
                                                                  << "wa" << QStringList{"wang"};
    QTest::newRow("employee names") << "all"
                                    << "专员" << QStringList{"财务专员·阿诚", "人事专员·小美"};
    QTest::newRow("nothing") << "all"
                             << "zzz" << QStringList{};
}

// Colleagues are appended and the first fake group's type is set before start(), so the directory
// load already contains them. The candidates are then read straight from the state, without a
// popup.
void ComposerTest::mentionCandidates() {
    QFETCH(QString, groupType);
    QFETCH(QString, query);
    QFETCH(QStringList, names);
    s_->chat->colleagues.append(
        Json{{"id", 8}, {"display_name", "Amy Chen"}, {"username", "amy"}, {"department", "HR"}});
    s_->chat->colleagues.append(Json{{"id", 9}, {"username", "wang"}, {"department", "Ops"}});
    s_->chat->colleagues.append(Json{{"id", 10}, {"department", "财务部"}});
    s_->chat->groups.first()["type"] = utf8(groupType);
    start();
    openGroup(demo::kStarProjectGroup);
    QStringList got;
    for (const MentionItem& item : state_->mentionCandidates(query))
        got << item.name;
    QCOMPARE(got, names);
}

// Twelve extra colleagues make the list longer than the popup's maximum height, so it stops
// growing and scrolls.
void ComposerTest::longCandidateListsScrollTheHighlightIntoView() {
    for (int i = 0; i < 12; ++i) {
        s_->chat->colleagues.append(Json{{"id", 100 + i},
                                         {"display_name", utf8(QStringLiteral("同事%1").arg(i))},
                                         {"department", "测试部"}});
    }
    start();
    openGroup(demo::kStarProjectGroup);
    type(QStringLiteral("@"));
    MentionPopup* popup = composer_->mentionPopup();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->height(), MentionPopup::kMaxHeight);
    QScrollBar* bar = popup->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Rows 0 to 4 fit the 218 px inside; the sixth needs a scroll to 4 + 6 * 42 - 218 = 38.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(composer_->field(), Qt::Key_Down);
    // Scrolling to the highlight is animated: the test waits for it to start and then to end
    // before reading the scroll bar.
    QTRY_VERIFY(popup->isScrolling());
    QTRY_VERIFY(!popup->isScrolling());
    QCOMPARE(bar->value(), 38);
    // Wrapping to the last row scrolls to the end; a new query starts at the top again.
    QTest::keyClick(composer_->field(), Qt::Key_Up);
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(composer_->field(), Qt::Key_Up);
    QTRY_VERIFY(!popup->isScrolling());
    QVERIFY(bar->value() > 38);
    // A changed query resets the highlight to 0 and the scroll to the top.
    type(QStringLiteral("同"));
    QTRY_COMPARE(bar->value(), 0);
    QCOMPARE(state_->composer().mentionIndex, 0);
}

void ComposerTest::pastedImageWaitsAsAnAttachment() {
    (*clipboard_)->png = pngBytes(6, 6);
    QGuiApplication::clipboard()->setText(QStringLiteral("附图"));
    start();
    openGroup(demo::kStarProjectGroup);
    // The delay keeps the upload running long enough to see the uploading label and to paste again
    // while it is still going.
    s_->server.setDefaultDelay(300); // the upload takes a moment
    QTest::keyClick(composer_->field(), Qt::Key_V, Qt::ControlModifier);
    // The field pasted the clipboard's text as well.
    QCOMPARE(composer_->field()->toPlainText(), QStringLiteral("附图"));
    QTRY_VERIFY(composer_->uploadingLabel()->isVisible());
    QCOMPARE(composer_->uploadingLabel()->text(), QStringLiteral("附件上传中…"));
    // A second paste while the first uploads does nothing.
    QTest::keyClick(composer_->field(), Qt::Key_V, Qt::ControlModifier);
    // Only one thumb and one upload result from the two pastes.
    QTRY_COMPARE(composer_->pendingThumbs().size(), 1);
    QTRY_VERIFY(!composer_->uploadingLabel()->isVisible());
    s_->server.setDefaultDelay(0);
    QCOMPARE(s_->chat->uploads.size(), 1);
    // A pasted image is uploaded as "pasted-" followed by digits and ".png", with the clipboard's
    // bytes unchanged.
    QVERIFY(QRegularExpression(QStringLiteral("^pasted-\\d+\\.png$"))
                .match(s_->chat->uploads.first().fileName)
                .hasMatch());
    QCOMPARE(s_->chat->uploads.first().bytes, (*clipboard_)->png);
    AttachmentThumb* thumb = composer_->pendingThumbs().first();
    QVERIFY(thumb->isImage());
    QVERIFY(thumb->isRemovable());
    QVERIFY(thumb->isVisible());
    // Resolved through the server and shown as the picture.
    QTRY_VERIFY(thumb->showsPicture());

    // It goes with the next message, wherever that is sent.
    QCoro::waitFor(state_->selectPeer(state_->lists().peers.first()));
    QTRY_COMPARE(composer_->pendingThumbs().size(), 1);
    composer_->field()->setFocus();
    QTest::keyClick(composer_->field(), Qt::Key_Return);
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat/peer", 1));
    const Json body = *s_->server.requestsTo("POST", "/api/chat/peer").first().json();
    QCOMPARE(textAt(body["attachments"][0], "key"), s_->chat->uploads.first().key);
    QTRY_COMPARE(composer_->pendingThumbs().size(), 0);
    // Nothing went to the error bar during the upload and send.
    QVERIFY(s_->messages.isEmpty());

    // A clipboard without an image (or that cannot be read) uploads nothing.
    (*clipboard_)->png.clear();
    QTest::keyClick(composer_->field(), Qt::Key_V, Qt::ControlModifier);
    (*clipboard_)->failRead = true;
    QTest::keyClick(composer_->field(), Qt::Key_V, Qt::ControlModifier);
    // Ctrl+V has been pressed four times in this test; three image reads means one press did not
    // read the clipboard's image.
    QCOMPARE((*clipboard_)->imageReads, 3);
    QTest::qWait(50);
    // Neither the empty clipboard nor the failed read leads to an upload or leaves the composer
    // uploading.
    QCOMPARE(s_->chat->uploads.size(), 1);
    QVERIFY(!state_->composer().uploading);
}

void ComposerTest::refusedUploadShowsTheBarAndAddsNothing_data() {
    QTest::addColumn<bool>("paste");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bar");
    // Paste rows refuse the single upload, and a 200 whose body has an error field counts as a
    // refusal too. Pick rows upload two files and refuse the second, once with JSON and once with
    // HTML.
    QTest::newRow("paste, 413") << true << 413 << R"({"error":"too large"})"
                                << "图片粘贴上传失败：";
    QTest::newRow("paste, error field with 200") << true << 200 << R"({"error":"quota"})"
                                                 << "图片粘贴上传失败：";
    QTest::newRow("pick, second of two refused") << false << 500 << R"({"error":"disk full"})"
                                                 << "附件上传失败：";
    QTest::newRow("pick, second of two not JSON") << false << 502 << "<html>bad gateway</html>"
                                                  << "附件上传失败：";
}

void ComposerTest::refusedUploadShowsTheBarAndAddsNothing() {
    QFETCH(bool, paste);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, bar);
    // The first upload of a request succeeds; the refusal comes with the next.
    int uploadCount = 0;
    s_->server.on("POST", "/api/uploads", [&](const RecordedRequest&) {
        if (++uploadCount == 1 && !paste)
            return FakeResponse::json(200, Json{{"name", "a.txt"}, {"key", "k/a.txt"}});
        return FakeResponse::raw(status, body.toUtf8(), {{"Content-Type", "application/json"}});
    });
    start();
    openGroup(demo::kStarProjectGroup);
    QTemporaryDir dir;
    if (paste) {
        (*clipboard_)->png = pngBytes(4, 4);
        QTest::keyClick(composer_->field(), Qt::Key_V, Qt::ControlModifier);
    } else {
        QFile a(dir.filePath("a.txt"));
        QFile b(dir.filePath("b.txt"));
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write("a") == 1);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write("b") == 1);
        a.close();
        b.close();
        QTest::mouseClick(composer_->attachButton(), Qt::LeftButton);
        QVERIFY((*picker_)->isOpen());
        QCOMPARE((*picker_)->lastPick, FilePicker::Pick::Several);
        // Answering with two paths sends two uploads, one after the other; the wait confirms both
        // reached the server.
        QVERIFY((*picker_)->answer({a.fileName(), b.fileName()}));
        QTRY_COMPARE(uploadCount, 2);
    }
    QTRY_COMPARE(s_->messages.size(), 1);
    // The bar text starts with the prefix for paste or for pick, and the error's own text follows
    // it.
    QVERIFY2(s_->messages.first().startsWith(bar), qPrintable(s_->messages.first()));
    QVERIFY(s_->messages.first().size() > bar.size()); // with the error's text
    QTRY_VERIFY(!state_->composer().uploading);
    // All or nothing: in pick rows a.txt was uploaded but is not kept as pending either.
    QVERIFY(state_->composer().pendingAttachments.isEmpty());
    QVERIFY(composer_->pendingThumbs().isEmpty());
    // The view follows the model with its next batch of changes.
    QTRY_VERIFY(!composer_->uploadingLabel()->isVisible());
}

void ComposerTest::pickedFilesWaitUntilRemovedOrSent() {
    start();
    openGroup(demo::kStarProjectGroup);
    QTemporaryDir dir;
    QStringList paths;
    // The upper-case JPG holds PNG bytes and is still treated as an image; the PDF is a file chip.
    for (const QString& name : {QStringLiteral("报价单.pdf"), QStringLiteral("photo.JPG")}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.endsWith(QLatin1String("JPG")) ? pngBytes(3, 3) : QByteArray("%PDF"));
        paths << file.fileName();
    }
    // Cancelled: nothing.
    QTest::mouseClick(composer_->attachButton(), Qt::LeftButton);
    // A cancelled pick uploads nothing; the next pick answers both paths, which are uploaded in
    // the order given.
    QVERIFY((*picker_)->cancel());
    QTest::mouseClick(composer_->attachButton(), Qt::LeftButton);
    QVERIFY((*picker_)->answer(paths));
    QTRY_COMPARE(composer_->pendingThumbs().size(), 2);
    QCOMPARE(s_->chat->uploads.size(), 2);
    QCOMPARE(s_->chat->uploads.at(0).fileName, QStringLiteral("报价单.pdf")); // in order
    AttachmentThumb* chip = composer_->pendingThumbs().at(0);
    AttachmentThumb* tile = composer_->pendingThumbs().at(1);
    QVERIFY(!chip->isImage());
    QCOMPARE(chip->findChild<QLabel*>("chipLabel")->text(), QStringLiteral("📎 报价单.pdf"));
    // Plain text, so a file name that looks like markup is shown as written.
    QCOMPARE(chip->findChild<QLabel*>("chipLabel")->textFormat(), Qt::PlainText);
    QVERIFY(tile->isImage());
    // Wrapped with 6 px between them.
    QTRY_COMPARE(tile->x(), chip->x() + chip->width() + 6);

    // Removing the tile keeps the chip (the same widget).
    QTest::mouseClick(tile->findChild<QToolButton*>("removeBadge"), Qt::LeftButton);
    QTRY_COMPARE(state_->composer().pendingAttachments.size(), 1);
    QTRY_COMPARE(composer_->pendingThumbs().size(), 1);
    QCOMPARE(composer_->pendingThumbs().first(), chip);
    QCOMPARE(*state_->composer().pendingAttachments.first().name, QStringLiteral("报价单.pdf"));

    // Sent with the message, then gone.
    type(QStringLiteral("请看附件"));
    QTest::keyClick(composer_->field(), Qt::Key_Return);
    QVERIFY(s_->server.waitForRequestsTo("POST", kGroupMessagePath, 1));
    const Json body = *s_->server.requestsTo("POST", kGroupMessagePath).first().json();
    QCOMPARE(body["attachments"].size(), 1u);
    QCOMPARE(textAt(body["attachments"][0], "name"), QStringLiteral("报价单.pdf"));
    QTRY_VERIFY(composer_->pendingThumbs().isEmpty());
    QVERIFY(s_->messages.isEmpty());
}

void ComposerTest::pendingThumbsWrapOntoNewRows() {
    start();
    // 320 px leaves 296 px for the thumbs. Five tiles need 5 × 46 + 4 × 6 = 254 px, and six would
    // need 306, so a row holds five.
    window_->resize(320, 420);
    QList<Attachment> pending;
    for (int i = 0; i < 9; ++i) {
        Attachment a;
        a.name = QStringLiteral("p%1.png").arg(i); // neither a URL nor a key: placeholder tiles
        pending.append(a);
    }
    // Set directly on the state: with no upload, these attachments give placeholder tiles.
    state_->setPendingAttachments(pending);
    QTRY_COMPARE(composer_->pendingThumbs().size(), 9);
    const QList<AttachmentThumb*> thumbs = composer_->pendingThumbs();
    QWidget* area = thumbs.first()->parentWidget();
    QTRY_VERIFY(area->isVisible());
    // 46 px tiles 6 px apart in 296 px: five to a row, the rest on the next, left-aligned.
    for (int i = 0; i < thumbs.size(); ++i) {
        // Each step is 46 + 6 = 52 px, so tile 7 sits at (2 × 52, 52) = (104, 52).
        QCOMPARE(thumbs[i]->pos(), QPoint((i % 5) * 52, (i / 5) * 52));
    }
    QCOMPARE(area->height(), 2 * 46 + 6);
    // The layout's height for the area's width must agree with the area's real height, or the
    // composer would reserve the wrong space.
    QCOMPARE(area->layout()->heightForWidth(area->width()), area->height());
    // Wider: one row.
    window_->resize(700, 420);
    // At 700 px all nine tiles need 9 × 46 + 8 × 6 = 462 px, so they fit on one row and the last
    // one starts at 416.
    QTRY_COMPARE(thumbs.last()->pos(), QPoint(8 * 52, 0));
    QTRY_COMPARE(area->height(), 46);
}

void ComposerTest::enterSendsAndStopEndsTheStreamingReply() {
    // HoldOpen keeps the reply stream open, so the composer stays busy until Stop is clicked.
    s_->chat->replies[demo::kSalesAssistantXiaolin] =
        FakeReplyScript{{}, FakeStream::End::HoldOpen, 200, {}};
    start();
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QTRY_VERIFY(composer_->field()->isEnabled());
    composer_->field()->setFocus();
    type(QStringLiteral("写周报"));
    QTest::keyClick(composer_->field(), Qt::Key_Return);
    // While a reply streams, Stop replaces Send and the field is disabled.
    QTRY_VERIFY(composer_->stopButton()->isVisible());
    QCOMPARE(composer_->stopButton()->toolTip(), QStringLiteral("停止生成"));
    QVERIFY(!composer_->sendButton()->isVisible());
    QVERIFY(!composer_->field()->isEnabled());
    QVERIFY(s_->server.waitForRequestsTo("POST", "/api/chat", 1));
    QCOMPARE(textAt(*s_->server.requestsTo("POST", "/api/chat").first().json(), "message"),
             QStringLiteral("写周报"));
    // The fake marks the reply as running under "de:" and the session id, which is also what the
    // cancel request names.
    QTRY_VERIFY(s_->chat->running.count(QStringLiteral("de:%1").arg(demo::kSalesSession)));

    QTest::mouseClick(composer_->stopButton(), Qt::LeftButton);
    // busy() is already false right after the click, before the cancel reaches the server; the
    // buttons and field follow on the next refresh.
    QVERIFY(!state_->busy());
    QTRY_VERIFY(composer_->sendButton()->isVisible());
    QVERIFY(!composer_->stopButton()->isVisible());
    QVERIFY(composer_->field()->isEnabled());
    QTRY_COMPARE(s_->chat->cancelled.size(), 1);
    QCOMPARE(jsonText(s_->chat->cancelled.first()),
             QStringLiteral(R"({"kind":"de","sid":"%1"})").arg(demo::kSalesSession));
    // Stopping sends no second chat request.
    QCOMPARE(s_->server.requestsTo("POST", "/api/chat").size(), 1);
}

void ComposerTest::buttonsKeepTheInterfaceFont() {
    // The sizes in the composer's style sheet replaced the interface font of both buttons with
    // the application's default one, whose Chinese fallback here draws Japanese glyph forms.
    start();
    for (auto [button, pixelSize] :
         {std::pair<QWidget*, int>{composer_->sendButton(), 14}, {composer_->stopButton(), 16}}) {
        button->ensurePolished();
        // After polishing, both buttons use the theme font's families at their own pixel size: 14
        // for Send and 16 for Stop.
        QCOMPARE(button->font().families(), theme::font(pixelSize).families());
        QCOMPARE(button->font().pixelSize(), pixelSize);
    }
}

void ComposerTest::shiftEnterBreaksTheLineAndTheFieldGrowsToFourLines() {
    start();
    openGroup(demo::kStarProjectGroup);
    QPlainTextEdit* field = composer_->field();
    const int oneLine = field->height();
    type(QStringLiteral("第一行"));
    // Shift+Return inserts a line break and does not send; the last check confirms that no message
    // POST was made.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("第二行"));
    QCOMPARE(field->toPlainText(), QStringLiteral("第一行\n第二行"));
    QCOMPARE(state_->composer().text, QStringLiteral("第一行\n第二行"));
    QTRY_VERIFY(field->height() > oneLine);
    const int twoLines = field->height();
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("更多"));
    }
    // Four lines at most; then it scrolls.
    const int lineStep = twoLines - oneLine;
    QTRY_COMPARE(field->height(), oneLine + 3 * lineStep);
    QVERIFY(field->verticalScrollBar()->maximum() > 0);
    QCOMPARE(s_->server.requestsTo("POST", kGroupMessagePath).size(), 0);
}

void ComposerTest::hints_data() {
    // The open column takes "de:" followed by an employee id, "peer", "member", "group", or an
    // empty string for nothing open.
    QTest::addColumn<QString>("open"); // "", "de:<employee id>", "peer", "member", "group"
    QTest::addColumn<bool>("education");
    QTest::addColumn<QString>("hint");
    const QString task =
        QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
    const QString teacher = QStringLiteral(
        "向老师提问，或让老师出题练习（回车发送，Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
    QTest::newRow("nothing open") << "" << false << "请先选择左侧会话";
    QTest::newRow("employee with a session")
        << QStringLiteral("de:%1").arg(demo::kSalesAssistantXiaolin) << false << task;
    QTest::newRow("employee with a session, education")
        << QStringLiteral("de:%1").arg(demo::kSalesAssistantXiaolin) << true << teacher;
    // An employee without a session shows the same hint as nothing open.
    QTest::newRow("employee without a session")
        << QStringLiteral("de:%1").arg(demo::kFinanceClerkAcheng) << false << "请先选择左侧会话";
    QTest::newRow("colleague chat") << "peer" << false << task;
    QTest::newRow("colleague chat, education") << "peer" << true << teacher;
    // A new colleague chat names the person even in the education edition, instead of the teacher
    // hint.
    QTest::newRow("new colleague chat")
        << "member" << true
        << "给 赵六 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）";
    QTest::newRow("group") << "group" << false << task;
}

void ComposerTest::hints() {
    QFETCH(QString, open);
    QFETCH(bool, education);
    QFETCH(QString, hint);
    // The edition is set before start(), so the state is built with it.
    if (education)
        s_->app->edition = QStringLiteral("education");
    start();
    if (open.startsWith(QLatin1String("de:")))
        QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, open.mid(3).toLongLong())));
    else if (open == QLatin1String("peer"))
        QCoro::waitFor(state_->selectPeer(state_->lists().peers.first()));
    else if (open == QLatin1String("member"))
        QCoro::waitFor(state_->selectMember(Json{{"id", 7}, {"display_name", "赵六"}}));
    else if (open == QLatin1String("group"))
        QCoro::waitFor(
            state_->selectGroup(WorkbenchSession::group(*state_, demo::kStarProjectGroup)));
    // The placeholder is updated after the switch, so it is polled; the composer's own hint must
    // then agree with it.
    QTRY_COMPARE(composer_->field()->placeholderText(), hint);
    QCOMPARE(composer_->hint(), hint);
    // Every one of these may send: only a reply or a group without an id stops it.
    QVERIFY(composer_->field()->isEnabled());
    QVERIFY(composer_->sendButton()->isEnabled());
    // The attach button's tooltip is the same in every row.
    QCOMPARE(composer_->attachButton()->toolTip(), QStringLiteral("附件"));
}

void ComposerTest::hintIsRepaintedWhenTheSessionIsFound() {
    start();
    // The hint changes once the employee's session is found, after the switch has shown the
    // one for no session; the window showed the old one (Qt does not repaint the field).
    QCoro::waitFor(state_->selectDE(WorkbenchSession::de(*state_, demo::kSalesAssistantXiaolin)));
    QTRY_COMPARE(
        composer_->field()->placeholderText(),
        QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"));
    // The field's rectangle in window coordinates, used to crop both images to the same area.
    const QRect field(composer_->field()->mapTo(window_.get(), QPoint()),
                      composer_->field()->size());
    const auto shown = [&] {
        // What the window system shows now, grabbed from the screen.
        return window_->screen()
            ->grabWindow(window_->winId())
            .toImage()
            .copy(field)
            .convertToFormat(QImage::Format_RGB32);
    };
    // The field rendered anew from the widgets' current state, without the screen.
    const auto drawnAfresh = [&] {
        return window_->grab(field).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The two match only if the field was repainted after its placeholder changed. Both are
    // converted to RGB32 so that only pixels are compared, not formats.
    QTRY_VERIFY(shown() == drawnAfresh());
}

// The class is declared in this .cpp with Q_OBJECT, so the moc output has to be included here for
// the slots to be found.
QTEST_MAIN(ComposerTest)
#include "tst_composer.moc"
