// The notification inbox, clicked through against the fake server's panel data.

#include "panels/card_list.h"
#include "panels/inbox_dialog.h"
#include "panels/panel_widgets.h"
#include "support/demo_ids.h"
#include "support/panel_session.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Keeps the dialog's own order, so a comparison against an expected list checks both which
// notifications are listed and their sequence.
QList<qint64> idsOf(const InboxDialog& inbox) {
    QList<qint64> ids;
    for (const AppNotification& n : inbox.notifications())
        ids << n.id;
    return ids;
}

} // namespace

// Each test slot runs against a fresh PanelSession made in init. The two callbacks handed to
// InboxDialog only record which approval id or DM id a click asked to open. Tests can then check
// where a click leads without any real window opening.
class InboxDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsEveryNotificationButNudges();
    void cardsShowReadStateTypeAndTime();
    void onlyNudgesIsAnEmptyInbox();
    void markOneAndAllRead();
    void failedMarkingLoadsNothing();
    void links_data();
    void links();
    void failedMarkingStillFollowsTheLink();
    void loadFailuresAreShownAsFailures_data();
    void loadFailuresAreShownAsFailures();

private:
    InboxDialog* openInbox();

    // The session behind every dialog built here. It is recreated in init and released in cleanup
    // after the dialog that uses its app.
    std::unique_ptr<PanelSession> s_;
    std::unique_ptr<InboxDialog> inbox_;
    // Ids the approval callback received, in click order. Cleared in init so that data rows of the
    // same test cannot see each other's clicks.
    QList<qint64> approvals_;
    QList<qint64> dms_;
};

// QTest calls init before every test function and before every data row, so each gets its own fake
// server and panel data.
void InboxDialogTest::init() {
    s_ = std::make_unique<PanelSession>();
    approvals_.clear();
    dms_.clear();
}

// The dialog was built from s_->app(), so it is destroyed before the session that supplied that
// app.
void InboxDialogTest::cleanup() {
    inbox_.reset();
    s_.reset();
}

// Builds the dialog, opens it and waits up to 10 seconds for the first load to finish. On timeout
// it returns nullptr, so the caller's QVERIFY fails instead of the test inspecting a half-filled
// list. Each open replaces any earlier dialog in inbox_.
InboxDialog* InboxDialogTest::openInbox() {
    inbox_ = std::make_unique<InboxDialog>(
        s_->app(), [this](qint64 id) { approvals_.append(id); },
        [this](qint64 id) { dms_.append(id); });
    inbox_->open();
    if (!QTest::qWaitFor([&] { return !inbox_->isLoading(); }, 10000))
        return nullptr;
    return inbox_.get();
}

void InboxDialogTest::listsEveryNotificationButNudges() {
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    // Default panel data: these seven ids in this order are expected, and nudge-type notifications
    // are expected to be absent.
    QCOMPARE(idsOf(*inbox), (QList<qint64>{demo::kNewApprovalNotice, demo::kApprovalCommentNotice,
                                           demo::kReturnedApprovalNotice, demo::kMentionNotice,
                                           demo::kQuotaAlertNotice, demo::kApprovedNotice,
                                           demo::kMaintenanceNotice}));
    auto* pill = inbox->findChild<QLabel*>("unreadPill");
    QVERIFY(pill->isVisible());
    // The unread pill counts only the listed unread notifications, five with the default data.
    QCOMPARE(pill->text(), QStringLiteral("5 条未读"));
}

void InboxDialogTest::cardsShowReadStateTypeAndTime() {
    // Three hand-made notifications. Id 1 counts as read through read_at and has an unparseable
    // created_at. Id 2 has read given as the string "true", yet its card is expected to be unread.
    // Id 3 is read through a boolean true, has an unknown type and a "task:" link. So only id 2 is
    // unread, which the pill's count of 1 below confirms.
    s_->panels.notifications = {
        Json{{"id", 1}, {"read_at", "2024-05-01T08:00:00Z"}, {"created_at", "yesterday"}},
        Json{{"id", 2},
             {"read", "true"},
             {"type", "mention"},
             {"title", "<i>提到你</i>"},
             {"content", "正文"}},
        Json{{"id", 3}, {"type", "unknown_kind"}, {"link", "task:5"}, {"read", true}},
    };
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    CardList* cards = inbox->cardList();
    QWidget* read = cards->card(0);
    QVERIFY(!read->findChild<QWidget*>("unreadDot"));
    QVERIFY(!read->findChild<QPushButton*>("markRead"));
    auto* title = read->findChild<ElidedLabel*>("notificationTitle");
    // A missing title falls back to a generic label. Read cards use medium weight, while the
    // unread card below is bold.
    QCOMPARE(title->text(), QStringLiteral("通知"));
    QCOMPARE(title->font().weight(), QFont::Medium);
    QCOMPARE(read->findChild<ElidedLabel*>("notificationBody")->text(), QString());
    // A missing type gets the same tile as the unknown type of card 2.
    QCOMPARE(read->findChild<QLabel*>("typeTile")->text(), QStringLiteral("📌"));
    // An unparseable created_at still creates the time label but leaves it empty. Card 1, which
    // has no created_at at all, has no time label.
    QCOMPARE(read->findChild<QLabel*>("notificationTime")->text(), QString()); // unreadable

    QWidget* unread = cards->card(1);
    QVERIFY(unread->findChild<QWidget*>("unreadDot"));
    QVERIFY(unread->findChild<QPushButton*>("markRead"));
    // The title is displayed exactly as given, tags included.
    QCOMPARE(unread->findChild<ElidedLabel*>("notificationTitle")->text(),
             QStringLiteral("<i>提到你</i>"));
    QCOMPARE(unread->findChild<ElidedLabel*>("notificationTitle")->font().weight(), QFont::Bold);
    QCOMPARE(unread->findChild<ElidedLabel*>("notificationBody")->text(), QStringLiteral("正文"));
    QCOMPARE(unread->findChild<QLabel*>("typeTile")->text(), QStringLiteral("📣"));
    QVERIFY(!unread->findChild<QLabel*>("notificationTime")); // no time given

    // Not linkable: no "查看详情 ›", and a tap does nothing.
    QWidget* other = cards->card(2);
    QVERIFY(!other->findChild<QLabel*>("viewDetails"));
    QCOMPARE(other->findChild<QLabel*>("typeTile")->text(), QStringLiteral("📌"));
    // Requests are cleared first and the test waits 100 ms after the click, so any request the
    // click sent would show up.
    s_->server().clearRequests();
    clickWidget(other);
    QTest::qWait(100);
    QVERIFY(s_->server().requests().isEmpty());
    // Still 1 unread: clicking the read, unlinkable card changed nothing.
    QCOMPARE(inbox->findChild<QLabel*>("unreadPill")->text(), QStringLiteral("1 条未读"));
}

void InboxDialogTest::onlyNudgesIsAnEmptyInbox() {
    // Two nudges, one of them unread. Because nudges are filtered out, the inbox shows its empty
    // notice and hides the pill; an unread nudge does not count.
    s_->panels.notifications = {Json{{"id", 1}, {"type", "ai_nudge"}},
                                Json{{"id", 2}, {"type", "ai_nudge"}, {"read", false}}};
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    QCOMPARE(inbox->noticeText(), QStringLiteral("暂无事件动态 🎉"));
    QVERIFY(!inbox->findChild<QLabel*>("unreadPill")->isVisible());
}

void InboxDialogTest::markOneAndAllRead() {
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    s_->server().clearRequests();
    // The per-card button posts a read for that one id, then the list is fetched again. Unread
    // drops from 5 to 4 and no approval is opened.
    cardWith(inbox->cardList(), "notificationId", demo::kNewApprovalNotice)
        ->findChild<QPushButton*>("markRead")
        ->click();
    QVERIFY(s_->server().waitForRequestsTo(
        "POST", QStringLiteral("/api/notifications/%1/read").arg(demo::kNewApprovalNotice), 1));
    QVERIFY(s_->server().waitForRequestsTo("GET", "/api/notifications", 1));
    QTRY_COMPARE(inbox->unreadCount(), 4);
    QVERIFY(approvals_.isEmpty()); // the button does not open the card

    // Mark-all posts once. After the reload the count is 0 and the pill is hidden.
    inbox->findChild<QPushButton*>("markAllRead")->click();
    QVERIFY(s_->server().waitForRequestsTo("POST", "/api/notifications/read-all", 1));
    QTRY_COMPARE(inbox->unreadCount(), 0);
    QTRY_VERIFY(!inbox->isLoading());
    QVERIFY(!inbox->findChild<QLabel*>("unreadPill")->isVisible());
}

void InboxDialogTest::failedMarkingLoadsNothing() {
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    // read-all is made to never answer. After 300 ms there is still no list GET and the count
    // stays 5, so the list reloads only after a mark request succeeds.
    s_->server().on("POST", "/api/notifications/read-all",
                    [](const RecordedRequest&) { return FakeResponse::noReply(); });
    s_->server().clearRequests();
    inbox->findChild<QPushButton*>("markAllRead")->click();
    QVERIFY(s_->server().waitForRequestsTo("POST", "/api/notifications/read-all", 1));
    QTest::qWait(300);
    QVERIFY(s_->server().requestsTo("GET", "/api/notifications").isEmpty());
    QCOMPARE(inbox->unreadCount(), 5);
}

// For each link, the columns give the ids the callbacks should receive and whether the click ends
// in a list reload instead of navigation. Without a usable id, nothing is opened and the list
// reloads.
void InboxDialogTest::links_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QList<qint64>>("approvals");
    QTest::addColumn<QList<qint64>>("dms");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("approval") << "approval:12" << QList<qint64>{12} << QList<qint64>{} << false;
    QTest::newRow("dm") << "dm:7" << QList<qint64>{} << QList<qint64>{7} << false;
    // Only the part up to the second colon is read, so 12 is opened.
    QTest::newRow("approval with more")
        << "approval:12:x" << QList<qint64>{12} << QList<qint64>{} << false;
    QTest::newRow("no number") << "approval:abc" << QList<qint64>{} << QList<qint64>{} << true;
    QTest::newRow("nothing after the colon")
        << "approval:" << QList<qint64>{} << QList<qint64>{} << true;
}

void InboxDialogTest::links() {
    QFETCH(QString, link);
    QFETCH(QList<qint64>, approvals);
    QFETCH(QList<qint64>, dms);
    QFETCH(bool, reloads);
    // A single comment notification, id 9, carries the row's link. utf8 converts the QString for
    // the Json value.
    s_->panels.notifications = {Json{{"id", 9}, {"type", "comment"}, {"link", utf8(link)}}};
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    QWidget* card = inbox->cardList()->card(0);
    QVERIFY(card->findChild<QLabel*>("viewDetails"));
    s_->server().clearRequests();
    clickWidget(card);
    // Every click first posts a read for id 9, whatever the link is.
    QVERIFY(s_->server().waitForRequestsTo("POST", "/api/notifications/9/read", 1));
    if (reloads) {
        QVERIFY(s_->server().waitForRequestsTo("GET", "/api/notifications", 1));
        QTRY_VERIFY(!inbox->isLoading());
    } else {
        // Waits until either callback fires, then 100 ms more to show that no list GET follows a
        // click that navigated.
        QTRY_VERIFY(!approvals_.isEmpty() || !dms_.isEmpty());
        QTest::qWait(100);
        QVERIFY(s_->server().requestsTo("GET", "/api/notifications").isEmpty());
    }
    QCOMPARE(approvals_, approvals);
    QCOMPARE(dms_, dms);
}

void InboxDialogTest::failedMarkingStillFollowsTheLink() {
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    // Every POST under /api/notifications/ now hangs. The mention card's DM still opens, so
    // following a link does not wait for the mark-read reply.
    s_->server().onPrefix("POST", "/api/notifications/",
                          [](const RecordedRequest&) { return FakeResponse::noReply(); });
    clickWidget(cardWith(inbox->cardList(), "notificationId", demo::kMentionNotice));
    QTRY_COMPARE(dms_, QList<qint64>{demo::kMentionedChat});
    QVERIFY(approvals_.isEmpty());
}

void InboxDialogTest::loadFailuresAreShownAsFailures_data() {
    // The shared helper supplies the status, body and shown columns fetched below.
    addLoadFailureRows("inbox_unavailable");
}

void InboxDialogTest::loadFailuresAreShownAsFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    // The notifications GET fails with the row's status and body. Loading must still finish
    // (openInbox returns non-null), leave the list empty, show a notice matching the row and hide
    // the pill.
    s_->failLoads("/api/notifications", status, body);
    InboxDialog* inbox = openInbox();
    QVERIFY(inbox);
    QVERIFY(inbox->notifications().isEmpty());
    // An empty result means the notice matches. Otherwise the text explains the difference, and
    // QVERIFY2 prints it.
    const QString mismatch = loadFailureMismatch(inbox->noticeText(), shown);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(!inbox->findChild<QLabel*>("unreadPill")->isVisible());
}

QTEST_MAIN(InboxDialogTest)
#include "tst_inbox_dialog.moc"
