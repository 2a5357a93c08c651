/*
 * Checks the helpers that turn reception records into display text and colours: time stamps,
 * queue-row texts for leads and sessions, lead status badges, message bubble looks and the chat
 * header. Each test parses a JSON record through ReceptionSession::fromJson, calls one helper and
 * compares exact strings or colours. init fixes the clock's zone to Asia/Shanghai, UTC+8, before
 * every test function and cleanup resets it afterwards, so the expected times do not depend on the
 * machine. The data-driven tests pair a _data table with a body that fetches the same columns by
 * name.
 */
#include "api/panel_records.h"
#include "platform/clock.h"
#include "reception/reception_labels.h"
#include "ui/theme.h"

#include <QTest>
#include <QTimeZone>

using namespace torvane;

namespace {

// Parses through the same fromJson the panel uses, so the tests see the field names and fallbacks
// of real records.
ReceptionSession sessionFrom(const Json& json) {
    return ReceptionSession::fromJson(json);
}

} // namespace

class ReceptionLabelsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt calls init before and cleanup after each test function; a fixed offset zone makes every
    // converted time exactly eight hours ahead of UTC.
    void init() { Clock::setTimeZone(QTimeZone("Asia/Shanghai")); }
    // A default-constructed zone is put back so the pinned zone does not carry into other tests.
    void cleanup() { Clock::setTimeZone(QTimeZone()); }
    void times_data();
    void times();
    void leadRows_data();
    void leadRows();
    void sessionRows();
    void badgesAndBubbles();
    void chatHeaderUsesTheReplyId();
};

// Absent and empty text both give an empty label; a time that cannot be read is passed through
// unchanged.
void ReceptionLabelsTest::times_data() {
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << std::optional<QString>() << QString();
    QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
    // 01:05 in UTC plus eight hours gives 09:05 on the same day, shown as month-day and
    // hours:minutes.
    QTest::newRow("UTC instant in UTC+8")
        << std::optional<QString>(QStringLiteral("2024-03-07T01:05:00Z")) << "03-07 09:05";
    // Without a zone the text is taken as local to the clock's zone, so no shift is applied.
    QTest::newRow("no zone is local time")
        << std::optional<QString>(QStringLiteral("2024-03-07 01:05:00")) << "03-07 01:05";
    // The offset is written without a colon and the fraction has six digits: 23:59:59 at -01:00 is
    // 00:59:59 UTC on the next day, and eight hours more gives 08:59 on that day, in the new year.
    QTest::newRow("offset without colon, long fraction")
        << std::optional<QString>(QStringLiteral("2024-12-31T23:59:59.123456-0100"))
        << "01-01 08:59";
    QTest::newRow("unreadable shown as sent")
        << std::optional<QString>(QStringLiteral("昨天下午")) << "昨天下午";
}

void ReceptionLabelsTest::times() {
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, shown);
    QCOMPARE(fmtReceptionTime(text), shown);
}

// Each row gives a lead record and the four texts expected for it in the "leads" scope: avatar,
// title, a second line of details and a third line with the last message.
void ReceptionLabelsTest::leadRows_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("third");
    // The avatar is the name's first character; company, intent and contacts are joined by
    // ideographic spaces, with phone and email joined by " · " behind one phone mark.
    QTest::newRow("everything") << QByteArray(
                                       R"({"id":"l1","visitor_name":"孙经理","company":"恒远汽配",
        "intent":"MES","phone":"139","email":"s@x.cn","last_content":"好的"})")
                                << "孙"
                                << "孙经理"
                                << QStringLiteral("🏢恒远汽配\u3000🎯MES\u3000📞139 · s@x.cn")
                                << "好的";
    // With no visitor_name the company becomes the title and is left out of the details; with no
    // last_content the third line shows a placeholder.
    QTest::newRow("company as the name is not repeated")
        << QByteArray(R"({"id":"l2","company":"清禾食品","email":"q@x.cn"})") << "清"
        << "清禾食品" << QStringLiteral("📞q@x.cn") << "（暂无消息）";
    // A company that equals the name is not repeated, which leaves the details empty.
    QTest::newRow("company equal to the name")
        << QByteArray(R"({"id":"l3","visitor_name":"蓝湾","company":"蓝湾"})") << "蓝"
        << "蓝湾" << QString() << "（暂无消息）";
    // An empty name, no company and no contacts fall back to a title built from session_id, and
    // the avatar is that title's first character.
    QTest::newRow("nothing known: named by the session id")
        << QByteArray(R"({"id":"l4","session_id":"v-9","visitor_name":""})") << "访"
        << "访客 #v-9" << QString() << "（暂无消息）";
    // The avatar is a multi-code-point emoji joined by a zero-width joiner and must be taken
    // whole, not cut after its first code unit.
    QTest::newRow("an emoji stays whole as the avatar")
        << QByteArray(R"({"id":"l5","visitor_name":"👩‍💻 Lin"})") << "👩‍💻"
        << "👩‍💻 Lin" << QString() << "（暂无消息）";
}

// Every lead row is expected to carry a badge, whatever the record holds.
void ReceptionLabelsTest::leadRows() {
    QFETCH(QByteArray, json);
    QFETCH(QString, avatar);
    QFETCH(QString, title);
    QFETCH(QString, second);
    QFETCH(QString, third);
    const ReceptionRowTexts row =
        receptionRowTexts(sessionFrom(Json::parse(json.toStdString())), QStringLiteral("leads"));
    QCOMPARE(row.avatar, avatar);
    QCOMPARE(row.title, title);
    QCOMPARE(row.second, second);
    QCOMPARE(row.third, third);
    QVERIFY(row.badge);
}

// Session rows use a fixed emoji avatar, a title from session_id and title, and a third line from
// msg_count and handoff_to_name; unlike lead rows they carry no badge.
void ReceptionLabelsTest::sessionRows() {
    const ReceptionSession full = sessionFrom(Json::parse(
        R"({"id":"r-9","session_id":"s-3","title":"报价","last_content":"在吗","msg_count":4,
            "handoff_to_name":"王管理"})"));
    const ReceptionRowTexts row = receptionRowTexts(full, QStringLiteral("pending"));
    QCOMPARE(row.avatar, QStringLiteral("💬"));
    QCOMPARE(row.title, QStringLiteral("会话 #s-3 · 报价")); // the session id, not the reply id
    QCOMPARE(row.second, QStringLiteral("在吗"));
    QCOMPARE(row.third, QStringLiteral("4 条消息 · 接手：王管理"));
    QVERIFY(!row.badge);

    // With only an id, the title falls back to the id and a default title, and the count and
    // handoff parts show 0 and "-".
    const ReceptionRowTexts bare =
        receptionRowTexts(sessionFrom(Json::parse(R"({"id":"x"})")), QStringLiteral("all"));
    QCOMPARE(bare.title, QStringLiteral("会话 #x · 官网访客"));
    QCOMPARE(bare.second, QString());
    QCOMPARE(bare.third, QStringLiteral("0 条消息 · 接手：-"));
}

// Each known status has its own label and colour; an unknown status such as "vip" gives an empty
// label and a fallback colour.
void ReceptionLabelsTest::badgesAndBubbles() {
    const struct {
        const char* status;
        QString label;
        QColor color;
    } badges[] = {
        {"new", QStringLiteral("新进线"), QColor(0xFF9E9E9Eu)},
        {"engaged", QStringLiteral("沟通中"), QColor(0xFF1565C0u)},
        {"qualified", QStringLiteral("已留资"), QColor(0xFF2E7D32u)},
        {"hot", QStringLiteral("高意向"), QColor(0xFFD84315u)},
        {"transferred", QStringLiteral("已转人工"), QColor(0xFFEF6C00u)},
        {"resolved", QStringLiteral("已解决"), QColor(0xFF2E7D32u)},
        {"vip", QString(), QColor(0xFF5A6472u)},
    };
    for (const auto& expected : badges) {
        const LeadBadge badge = leadStatusBadge(QString::fromLatin1(expected.status));
        QCOMPARE(badge.label, expected.label);
        QCOMPARE(badge.color, expected.color);
    }
    // A missing status also gives an empty label.
    QCOMPARE(leadStatusBadge(std::nullopt).label, QString());

    ReceptionMessage visitor;
    visitor.role = QStringLiteral("user");
    visitor.senderUserId = 3; // a visitor is a visitor, whatever else the record holds
    // With no role but a sender user id the message counts as a colleague's: it is drawn on the
    // right with its own fill.
    ReceptionMessage colleague;
    colleague.senderUserId = 1;
    // A default message, with neither role nor sender, is the AI's and is checked for its text
    // colour.
    const ReceptionMessage ai;
    QCOMPARE(receptionBubbleLook(visitor).label, QStringLiteral("官网访客"));
    QCOMPARE(receptionBubbleLook(visitor).side, ReceptionBubbleLook::Side::left);
    QCOMPARE(receptionBubbleLook(colleague).label, QStringLiteral("人工同事"));
    QCOMPARE(receptionBubbleLook(colleague).fill, QColor(0xFF2F6DF6u));
    QCOMPARE(receptionBubbleLook(colleague).side, ReceptionBubbleLook::Side::right);
    QCOMPARE(receptionBubbleLook(ai).label, QStringLiteral("AI 接待"));
    QCOMPARE(receptionBubbleLook(ai).text, QColor(0xFF5B6B7Bu));
}

// Unlike the row title, the header uses "id" rather than session_id; with nothing selected it asks
// the user to pick a session on the left.
void ReceptionLabelsTest::chatHeaderUsesTheReplyId() {
    QCOMPARE(receptionChatHeader(std::nullopt), QStringLiteral("← 请在左侧选择一个待接待会话"));
    QCOMPARE(receptionChatHeader(
                 sessionFrom(Json::parse(R"({"id":"r-9","session_id":"s-3","title":"报价"})"))),
             QStringLiteral("会话 #r-9 · 报价"));
    // An empty title drops the " · " part entirely.
    QCOMPARE(receptionChatHeader(sessionFrom(Json::parse(R"({"id":"r-9","title":""})"))),
             QStringLiteral("会话 #r-9"));
}

QTEST_MAIN(ReceptionLabelsTest)
#include "tst_reception_labels.moc"
