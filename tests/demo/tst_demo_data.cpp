/*
 * Checks the demo content that the fake chat server serves. It verifies that shown times are
 * recent and ordered, and that every scripted reply streams at a reading pace and matches its
 * final "done" frame. It also checks that the sales reply contains every content kind, including a
 * real PNG chart, and that exactly one reply raises an approval still pending in the panels.
 * Replies are checked by replaying each FakeReplyScript through SseParser chunk by chunk, as the
 * client would receive it, while summing the scripted delays. init builds a fresh demo server and
 * chat fake for each test.
 */
#include "api/sse.h"
#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_panel_api.h"
#include "support/fake_tenant_server.h"

#include <QDateTime>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// A scripted reply as the client receives it: its events and the time it takes.
struct Streamed {
    QList<SSEEvent> events;
    int totalDelayMs = 0;

    // Concatenated in order, these make up the visible reply text, which is compared below against
    // the "done" frame.
    QStringList tokens() const {
        QStringList out;
        for (const SSEEvent& event : events) {
            if (event.event == QLatin1String("token"))
                out << textAt(event.data, "text");
        }
        return out;
    }
};

// Drains every event that is complete after each chunk, so an event split across chunks is counted
// once, when its last bytes arrive.
Streamed streamed(const FakeReplyScript& script) {
    Streamed out;
    SseParser parser;
    for (const FakeChunk& chunk : script.chunks) {
        out.totalDelayMs += chunk.delayMs;
        parser.feed(chunk.bytes);
        while (std::optional<SSEEvent> event = parser.next())
            out.events << *event;
    }
    return out;
}

// Anchored on both ends, this matches only a token that is an entire Markdown image with a data
// URL, not text that merely contains one.
bool isPicture(const QString& token) {
    static const QRegularExpression picture(QStringLiteral(R"(^!\[[^\]]*\]\(data:[^)]*\)$)"));
    return picture.match(token).hasMatch();
}

} // namespace

class DemoDataTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void timesAreRecentAndInOrder();
    void everyReplyStreamsAtReadingPace();
    void salesAnswerShowsEveryKindOfContent();
    void aReplyRaisesAPendingApprovalOfThePanels();

private:
    std::unique_ptr<FakeTenantServer> server_;
    std::unique_ptr<FakeChatApi> chat_;
};

void DemoDataTest::init() {
    server_ = std::make_unique<FakeTenantServer>();
    server_->loadDemoData();
    // The chat fake is built on the server, so the server must exist first.
    chat_ = std::make_unique<FakeChatApi>(*server_);
    chat_->loadDemoData();
}

void DemoDataTest::cleanup() {
    // Destroyed in reverse order of creation, chat before the server it was built on.
    chat_.reset();
    server_.reset();
}

void DemoDataTest::timesAreRecentAndInOrder() {
    // Every time the lists and conversations show, with where it comes from.
    QList<std::pair<QString, QString>> times;
    for (const Json& employee : chat_->digitalEmployees) {
        // Employees without a last message show no time, so they are skipped.
        if (employee.contains("last_at"))
            times.append({textAt(employee, "name"), textAt(employee, "last_at")});
    }
    for (const Json& peer : chat_->peers)
        times.append({textAt(peer["peer"], "username"), textAt(peer, "lastAt")});
    for (const Json& group : chat_->groups)
        times.append({textAt(group, "name"), textAt(group, "last_at")});
    times.append({QStringLiteral("intelligence"), textAt(chat_->intelUnread, "latestAt")});
    // Messages of one conversation share a key and are appended consecutively, which lets the loop
    // below check order by comparing neighbours only.
    for (const auto& [key, messages] : chat_->history) {
        for (const Json& message : messages)
            times.append({key, textAt(message, "created_at")});
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QDateTime> parsed;
    QString previousKey;
    for (const auto& [where, text] : times) {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
        // Within the week before now: the lists read "today", "yesterday" or a weekday.
        QVERIFY2(time.isValid() && time <= now && time > now.addDays(-7),
                 qPrintable(where + ": " + text));
        // A conversation's history is oldest first.
        if (where == previousKey)
            QVERIFY2(parsed.last() <= time, qPrintable(where + ": " + text));
        previousKey = where;
        parsed << time;
    }
    // Spread over the week, the newest a few minutes old.
    std::sort(parsed.begin(), parsed.end());
    // The newest time must be under an hour old, and the oldest over two days old.
    QVERIFY(parsed.last().secsTo(now) < 60 * 60);
    QVERIFY(parsed.first().secsTo(now) > 2 * 24 * 60 * 60);
}

void DemoDataTest::everyReplyStreamsAtReadingPace() {
    QList<std::pair<QString, FakeReplyScript>> scripts;
    for (const Json& employee : chat_->digitalEmployees) {
        // An id that does not parse becomes 0, which then fails the lookup below.
        const qint64 id = lenientInt(employee["id"]).value_or(0);
        // No employee only echoes the message back.
        QVERIFY2(chat_->replies.count(id), qPrintable(textAt(employee, "name")));
        scripts.append({textAt(employee, "name"), chat_->replies[id]});
    }
    for (const auto& [id, script] : chat_->groupReplies)
        scripts.append({QStringLiteral("group %1").arg(id), script});

    for (const auto& [name, script] : scripts) {
        const Streamed reply = streamed(script);
        qsizetype characters = 0;
        for (const QString& token : reply.tokens()) {
            // A picture comes whole; text comes a few characters at a time.
            if (isPicture(token))
                continue;
            // Eight characters at most per token keeps text arriving a little at a time rather
            // than in whole sentences.
            QVERIFY2(token.size() <= 8, qPrintable(name + ": " + token));
            characters += token.size();
        }
        QVERIFY2(reply.totalDelayMs > 0, qPrintable(name));
        // Characters per 50 ms; for example, 400 characters over 500 ms gives 40, inside the
        // allowed 20 to 60. Picture tokens are not counted.
        const double per50ms = 50.0 * characters / reply.totalDelayMs;
        QVERIFY2(per50ms >= 20 && per50ms <= 60, qPrintable(name + QString::number(per50ms)));
        // What streamed is the reply the "done" frame and the history keep.
        QCOMPARE(reply.events.last().event, QStringLiteral("done"));
        // The joined tokens must equal the "done" reply, and the script's stored history text must
        // equal it too.
        QCOMPARE(reply.tokens().join(QString()), textAt(reply.events.last().data, "reply"));
        QCOMPARE(script.storedReply, textAt(reply.events.last().data, "reply"));
    }
}

void DemoDataTest::salesAnswerShowsEveryKindOfContent() {
    const Streamed reply = streamed(chat_->replies[demo::kSalesAssistantXiaolin]);
    const QString text = reply.tokens().join(QString());
    // Blank lines separate paragraphs, so at least six pieces means at least six paragraphs.
    QVERIFY(text.split(QStringLiteral("\n\n")).size() >= 6);                      // paragraphs
    // Two consecutive "- " lines count as a list.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("\n- [^\n]+\n- ")))); // a list
    QVERIFY(text.contains(QStringLiteral("|---|")));                              // a table
    QVERIFY(text.contains(QStringLiteral("```sql\n")));                           // code

    QStringList pictures;
    for (const QString& token : reply.tokens()) {
        if (isPicture(token))
            pictures << token;
    }
    QCOMPARE(pictures.size(), 1);
    const QString prefix = QStringLiteral("![](data:image/png;base64,");
    QVERIFY(pictures.first().startsWith(prefix));
    const QByteArray png =
        QByteArray::fromBase64(pictures.first().mid(prefix.size()).chopped(1).toLatin1());
    const QImage image = QImage::fromData(png, "PNG");
    // A chart, not a placeholder dot: sizeable, and across its lower part a background and
    // bars of two colours.
    QVERIFY(image.width() >= 300 && image.height() >= 150);
    QSet<QRgb> colours;
    for (int x = 0; x < image.width(); ++x)
        colours.insert(image.pixel(x, image.height() * 4 / 5));
    QVERIFY(colours.size() >= 3);
}

void DemoDataTest::aReplyRaisesAPendingApprovalOfThePanels() {
    FakePanelApi panels(*server_);
    panels.loadDemoData();
    QStringList raised;
    // Scans every employee reply for approval events and keeps those whose id matches a panel
    // approval still marked pending.
    for (const auto& [id, script] : chat_->replies) {
        for (const SSEEvent& event : streamed(script).events) {
            if (event.event != QLatin1String("approval"))
                continue;
            for (const Json& approval : panels.approvals) {
                if (approval["id"] == event.data["id"] && textAt(approval, "status") == "pending")
                    raised << textAt(event.data, "title");
            }
        }
    }
    // Exactly one such approval, with this title, may be raised across all replies.
    QCOMPARE(raised, QStringList{QStringLiteral("采购申请：20 台办公笔记本")});
}

QTEST_MAIN(DemoDataTest)
#include "tst_demo_data.moc"
