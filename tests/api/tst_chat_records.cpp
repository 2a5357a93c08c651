/*
 * Table-driven tests check how the chat record readers turn parsed JSON into Message,
 * DigitalEmployee, Peer, Group, Session and Attachment values. Each case parses its fixture with
 * parsed, runs the type's fromJson, and flattens the result into one line with an overloaded
 * render, so a whole record is checked by one QCOMPARE. An absent optional prints as -, and
 * present text is quoted, so an empty value and a missing one look different. The read template
 * and the list test turn RecordFormatError into the word refused, which marks the inputs a reader
 * rejects instead of reading them as defaults.
 */
#include "api/chat_records.h"
#include "support/client_environment.h"

#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// A fixture that does not parse stops the whole program through qFatal, so every case below can
// assume its reader was given real JSON.
Json parsed(const QByteArray& text) {
    const std::optional<Json> value = parseJson(text);
    if (!value)
        qFatal("fixture is not JSON: %s", text.constData());
    return *value;
}

// Present text is quoted so that an empty string shows as '' and an absent one as -; the rows rely
// on this to tell a key read as empty from a key left unset.
QString opt(const std::optional<QString>& value) {
    return value ? QStringLiteral("'%1'").arg(*value) : QStringLiteral("-");
}
// Integers print bare, so id=- means the reader left the id unset, as for 7.0 or "abc", while
// id=42 means the value was read.
QString opt(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("-");
}

// Attachments are shown through attachmentsJson, so the expected text uses the keys as written
// back (name, size, mimeType), not the keys the fixture used.
QString attachmentsText(const QList<Attachment>& list) {
    return qs(attachmentsJson(list).dump());
}

// Exercises are printed with jsonText in list order, so a row checks which elements survived,
// their order and their raw content.
QString render(const Message& m) {
    QStringList exercises;
    for (const Json& e : m.exercises)
        exercises.append(jsonText(e));
    return QStringLiteral("id=%1 role='%2' content='%3' at=%4 att=%5 type=%6 sender=%7/%8 ex=[%9]")
        .arg(opt(m.id), m.role, m.content, opt(m.createdAt), attachmentsText(m.attachments),
             opt(m.msgType), opt(m.senderId), opt(m.senderName), exercises.join(','));
}

// The first arg call fills %1 to %9 and the second fills %10 to %12, which are still placeholders
// after the first; platform prints yes or no from the bool.
QString render(const DigitalEmployee& d) {
    return QStringLiteral("%1 '%2' '%3' '%4' prompt=%5 emoji=%6 owner=%7 at=%8 last=%9 "
                          "grade=%10 track=%11 platform=%12")
        .arg(QString::number(d.id), d.name, d.description, d.role, opt(d.systemPrompt),
             opt(d.avatarEmoji), opt(d.ownerUsername), opt(d.lastAt), opt(d.lastContent))
        .arg(opt(d.grade), opt(d.track), d.isPlatformAssistant ? "yes" : "no");
}

// conversationId, peerId and unread are plain numbers, so their defaults show as 0; only the
// optional fields print -.
QString render(const Peer& p) {
    return QStringLiteral("conv=%1 peer=%2 '%3' dept=%4 role=%5 last=%6 at=%7 unread=%8")
        .arg(QString::number(p.conversationId), QString::number(p.peerId), p.name,
             opt(p.department), opt(p.role), opt(p.lastContent), opt(p.lastAt),
             QString::number(p.unread));
}

QString render(const Group& g) {
    return QStringLiteral("%1 '%2' %3 at=%4 last=%5")
        .arg(QString::number(g.id), g.name, g.type, opt(g.lastAt), opt(g.lastContent));
}

// Both ids print as bare numbers; a value the reader could not take stays 0, so
// {"id":"3","digital_employee_id":4.0} prints 3/0.
QString render(const Session& s) {
    return QStringLiteral("%1/%2").arg(s.id).arg(s.digitalEmployeeId);
}

// The record, or "refused" when the reader raised RecordFormatError.
template <typename T> QString read(const QByteArray& json) {
    // Only RecordFormatError becomes text; any other exception propagates out of read. The rows
    // use this for top-level values of the wrong kind, such as a Session from the number 3, while
    // null still reads as a default record.
    try {
        return render(T::fromJson(parsed(json)));
    } catch (const RecordFormatError& error) {
        return QStringLiteral("refused");
    }
}

} // namespace

// Each *_data slot fills a table and the slot of the same name without the suffix runs once per
// row through QFETCH; message and partners compare rendered text, attachmentWrittenBack and voice
// check Attachment, and the last pair checks recordsOf.
class ChatRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void message_data();
    void message();
    void partners_data();
    void partners();
    void attachmentWrittenBack_data();
    void attachmentWrittenBack();
    void voice_data();
    void voice();
    void listsRefuseElementsOfTheWrongKind_data();
    void listsRefuseElementsOfTheWrongKind();
};

void ChatRecordsTest::message_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    // The tail shared by every message that has no attachments, type, sender or exercises; rows
    // append it so only the part that differs is written out.
    const QString empty = "att=[] type=- sender=-/- ex=[]";
    // A top-level value that is not an object still gives a Message with role assistant and
    // everything else empty; the last three rows rely on this, unlike Session, Peer and Group,
    // whose rows refuse some non-object inputs.
    const QString assistant = "id=- role='assistant' content='' at=- " + empty;

    QTest::newRow("id as text, user role, nothing else")
        << QByteArray(R"({"id":"42","role":"user"})")
        << "id=42 role='user' content='' at=- " + empty;
    QTest::newRow("id not a number")
        << QByteArray(R"({"id":"abc"})") << "id=- role='' content='' at=- " + empty;
    // A number with a fraction part, even 7.0, is not taken as an id, so an integer id must have
    // no decimal point.
    QTest::newRow("id 7.0 is not an integer")
        << QByteArray(R"({"id":7.0})") << "id=- role='' content='' at=- " + empty;
    QTest::newRow("id 12.5") << QByteArray(R"({"id":12.5})")
                             << "id=- role='' content='' at=- " + empty;
    // Signs are accepted in ids written as text: "-3" stays -3 and "+8" becomes 8.
    QTest::newRow("signed ids, as numbers and text")
        << QByteArray(R"({"id":"-3","sender_id":"+8"})")
        << "id=-3 role='' content='' at=- att=[] type=- sender=8/- ex=[]";
    QTest::newRow("id true and null sender")
        << QByteArray(R"({"id":true,"sender_id":null})") << "id=- role='' content='' at=- " + empty;
    // Text fields take other kinds as their JSON text: 5 becomes '5', false becomes 'false', and
    // an object becomes its compact JSON; null leaves role empty.
    QTest::newRow("text fields from other kinds")
        << QByteArray(R"({"role":null,"content":5,"created_at":false,"sender_name":{"a":[1]}})")
        << R"(id=- role='' content='5' at='false' att=[] type=- sender=-/'{"a":[1]}' ex=[])";
    // msg_type is tried first and msgType only when msg_type is missing or null, as this row and
    // the next show.
    QTest::newRow("msg_type null falls back to msgType")
        << QByteArray(R"({"msg_type":null,"msgType":"report"})")
        << "id=- role='' content='' at=- att=[] type='report' sender=-/- ex=[]";
    QTest::newRow("msg_type wins over msgType")
        << QByteArray(R"({"msg_type":"text","msgType":"report"})")
        << "id=- role='' content='' at=- att=[] type='text' sender=-/- ex=[]";
    // Only object elements become attachments, so 5 and null are dropped; the size "12" given as
    // text is read as 12, and file_name and mime_type come out as name and mimeType.
    QTest::newRow("attachments: objects only, read leniently")
        << QByteArray(
               R"({"attachments":[{"file_name":"a.pdf","mime_type":"x/y","size":"12"},5,null]})")
        << R"(id=- role='' content='' at=- att=[{"name":"a.pdf","size":12,"mimeType":"x/y"}] type=- sender=-/- ex=[])";
    // An attachments value that is an object rather than a list is ignored, giving att=[] and no
    // refusal.
    QTest::newRow("attachments that are not a list")
        << QByteArray(R"({"attachments":{"name":"a"}})") << "id=- role='' content='' at=- " + empty;
    // Exercises that are not objects (2, "x", null) are skipped; the objects are kept as written,
    // in order, with their inner values unchecked.
    QTest::newRow("exercises: objects kept raw, in order")
        << QByteArray(R"({"exercises":[{"id":1,"x":[2]},2,"x",null,{"id":"3"}]})")
        << R"(id=- role='' content='' at=- att=[] type=- sender=-/- ex=[{"id":1,"x":[2]},{"id":"3"}])";
    QTest::newRow("a full message")
        << QByteArray(
               R"({"id":9,"role":"assistant","content":"好的","created_at":"2024-05-20T09:00:00Z","sender_id":3,"sender_name":"张伟"})")
        << "id=9 role='assistant' content='好的' at='2024-05-20T09:00:00Z' att=[] type=- "
           "sender=3/'张伟' ex=[]";
    QTest::newRow("a JSON text is the empty assistant message")
        << QByteArray(R"("hello")") << assistant;
    QTest::newRow("null is the empty assistant message") << QByteArray("null") << assistant;
    QTest::newRow("a list is the empty assistant message") << QByteArray("[1]") << assistant;
}

void ChatRecordsTest::message() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // Message::fromJson is called directly, without read, because no message row expects a
    // refusal.
    QCOMPARE(render(Message::fromJson(parsed(json))), expected);
}

// The record column names the reader partners() uses; any name other than the first three goes to
// Group.
void ChatRecordsTest::partners_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("session from text and a fraction")
        << "Session" << QByteArray(R"({"id":"3","digital_employee_id":4.0})") << "3/0";
    // null reads as a default Session, but a bare number is refused with RecordFormatError.
    QTest::newRow("session from null") << "Session" << QByteArray("null") << "0/0";
    QTest::newRow("session from a number") << "Session" << QByteArray("3") << "refused";

    // An empty object gives id 0, the fixed default name, every optional absent and platform no.
    QTest::newRow("employee defaults")
        << "DigitalEmployee" << QByteArray("{}")
        << "0 '数字员工' '' '' prompt=- emoji=- owner=- at=- last=- grade=- track=- platform=no";
    // is_platform_assistant is set only by a JSON true: the text "true" and the number 1 both
    // leave it no. A null name also falls back to the default name.
    QTest::newRow("employee: the text true is no flag")
        << "DigitalEmployee"
        << QByteArray(R"({"id":"5","name":null,"is_platform_assistant":"true"})")
        << "5 '数字员工' '' '' prompt=- emoji=- owner=- at=- last=- grade=- track=- platform=no";
    QTest::newRow("employee: 1 is no flag either")
        << "DigitalEmployee" << QByteArray(R"({"is_platform_assistant":1})")
        << "0 '数字员工' '' '' prompt=- emoji=- owner=- at=- last=- grade=- track=- platform=no";
    // An empty name given explicitly is kept as '' and not replaced by the default, unlike a
    // missing or null name.
    QTest::newRow("employee, every field")
        << "DigitalEmployee"
        << QByteArray(
               R"({"id":1,"name":"","description":"答疑","role":"平台助手","system_prompt":"你是助手","avatar_emoji":"🤖","owner_username":"admin","last_at":"t","last_content":"c","grade":"初二","track":"物理","is_platform_assistant":true})")
        << "1 '' '答疑' '平台助手' prompt='你是助手' emoji='🤖' owner='admin' at='t' "
           "last='c' grade='初二' track='物理' platform=yes";
    QTest::newRow("employee from a text") << "DigitalEmployee" << QByteArray(R"("x")") << "refused";

    // With no conversationId and no display name, convId and the inner peer's username are used;
    // the text values "9" and "3" are parsed as numbers.
    QTest::newRow("peer from text values and an inner peer without display name")
        << "Peer"
        << QByteArray(
               R"({"convId":"9","peer":{"id":2,"username":"lina"},"last_message":"好","unread":"3"})")
        << "conv=9 peer=2 'lina' dept=- role=- last='好' at=- unread=3";
    // An empty display_name counts as present, so it beats both username and the outer name;
    // department and role come from the inner peer.
    QTest::newRow("peer: an empty display name wins")
        << "Peer"
        << QByteArray(
               R"({"peer":{"display_name":"","username":"lina","department":"销售部","role":"member"},"name":"outer"})")
        << "conv=0 peer=0 '' dept='销售部' role='member' last=- at=- unread=0";
    QTest::newRow("peer without any name")
        << "Peer" << QByteArray(R"({"peer":{"display_name":null}})")
        << "conv=0 peer=0 '同事' dept=- role=- last=- at=- unread=0";
    // A peer that is not an object is ignored and the outer keys take over; conversationId null
    // lets convId 5 through, and lastAt wins over last_at when both are present.
    QTest::newRow("peer: inner object missing, outer keys used")
        << "Peer"
        << QByteArray(
               R"({"conversationId":null,"convId":5,"peer":"lina","peerId":"7","name":"李娜","lastAt":"t1","last_at":"t2"})")
        << "conv=5 peer=7 '李娜' dept=- role=- last=- at='t1' unread=0";
    // Unlike null, a key present with an unreadable value ends the search: conversationId "abc"
    // gives 0 although convId is 5, inner id "x" blocks peerId 7, and unread 2.5 gives 0.
    QTest::newRow("peer: a key found but unreadable gives the default, no fallback")
        << "Peer"
        << QByteArray(
               R"({"conversationId":"abc","convId":5,"peer":{"id":"x"},"peerId":7,"unread":2.5})")
        << "conv=0 peer=0 '同事' dept=- role=- last=- at=- unread=0";
    QTest::newRow("peer: first of lastContent and last_message")
        << "Peer" << QByteArray(R"({"lastContent":"a","last_message":"b"})")
        << "conv=0 peer=0 '同事' dept=- role=- last='a' at=- unread=0";
    QTest::newRow("peer from a list") << "Peer" << QByteArray("[]") << "refused";

    // An empty group gets the fixed default name and type colleague; null reads the same, while
    // true is refused.
    QTest::newRow("group defaults")
        << "Group" << QByteArray("{}") << "0 '群' colleague at=- last=-";
    QTest::newRow("group of everyone")
        << "Group"
        << QByteArray(
               R"({"id":"21","name":"星辰项目组","type":"all","last_at":"t","last_content":"c"})")
        << "21 '星辰项目组' all at='t' last='c'";
    QTest::newRow("group from null")
        << "Group" << QByteArray("null") << "0 '群' colleague at=- last=-";
    QTest::newRow("group from true") << "Group" << QByteArray("true") << "refused";
}

void ChatRecordsTest::partners() {
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QString got;
    // Dispatches on the record column; the final else reads Group for any other name.
    if (record == QLatin1String("Session"))
        got = read<Session>(json);
    else if (record == QLatin1String("DigitalEmployee"))
        got = read<DigitalEmployee>(json);
    else if (record == QLatin1String("Peer"))
        got = read<Peer>(json);
    else
        got = read<Group>(json);
    QCOMPARE(got, expected);
}

void ChatRecordsTest::attachmentWrittenBack_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("written");
    // toJson writes keys in a fixed order whatever order they came in, and the compared bytes
    // depend on it.
    QTest::newRow("every field, written in the fixed order")
        << QByteArray(
               R"({"transcript":"t","mimeType":"audio/ogg","kind":"voice","size":3,"key":"k","url":"u","name":"n"})")
        << QByteArray(
               R"({"name":"n","url":"u","key":"k","size":3,"kind":"voice","mimeType":"audio/ogg","transcript":"t"})");
    // The keys file_name and mime_type are read and written back as name and mimeType, and the
    // text size "12" is written as the number 12.
    QTest::newRow("second keys written under the first")
        << QByteArray(R"({"file_name":"a.pdf","mime_type":"application/pdf","size":"12"})")
        << QByteArray(R"({"name":"a.pdf","size":12,"mimeType":"application/pdf"})");
    // name wins over file_name when both are present, while a null mimeType falls through to
    // mime_type.
    QTest::newRow("first keys win; a null one falls back")
        << QByteArray(R"({"name":"a","file_name":"b","mimeType":null,"mime_type":"x/y"})")
        << QByteArray(R"({"name":"a","mimeType":"x/y"})");
    // A size given as text that is not a whole number is dropped, so the written object has no
    // size key.
    QTest::newRow("unreadable size left out")
        << QByteArray(R"({"key":"k","size":"12kb"})") << QByteArray(R"({"key":"k"})");
    QTest::newRow("other kinds of values as text")
        << QByteArray(R"({"name":12,"kind":true})") << QByteArray(R"({"name":"12","kind":"true"})");
    // A value that is not an object gives an empty Attachment, written as {}.
    QTest::newRow("not an object") << QByteArray(R"(["a"])") << QByteArray("{}");
}

void ChatRecordsTest::attachmentWrittenBack() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, written);
    const Attachment attachment = Attachment::fromJson(parsed(json));
    // dumpJson gives compact bytes, so this comparison fixes key order and number form as well as
    // the values.
    QCOMPARE(dumpJson(attachment.toJson()), written);
    // Reading the written form back must give an equal Attachment, so toJson loses nothing that
    // fromJson kept.
    QVERIFY(Attachment::fromJson(attachment.toJson()) == attachment);
}

void ChatRecordsTest::voice_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("voice");
    // kind is compared without regard to case but must be the whole word: "voice note" in a later
    // row does not match.
    QTest::newRow("kind voice in any case") << QByteArray(R"({"kind":"Voice"})") << true;
    QTest::newRow("kind VOICE") << QByteArray(R"({"kind":"VOICE"})") << true;
    // The mime type audio/ogg marks voice with no kind at all, but that comparison keeps case:
    // Audio/ogg in the next row does not.
    QTest::newRow("audio mime type") << QByteArray(R"({"mimeType":"audio/ogg"})") << true;
    QTest::newRow("mime type compared as sent")
        << QByteArray(R"({"mime_type":"Audio/ogg"})") << false;
    QTest::newRow("other kind") << QByteArray(R"({"kind":"voice note","mimeType":"video/mp4"})")
                                << false;
    QTest::newRow("nothing") << QByteArray("{}") << false;
}

void ChatRecordsTest::voice() {
    QFETCH(QByteArray, json);
    QFETCH(bool, voice);
    QCOMPARE(Attachment::fromJson(parsed(json)).isVoice(), voice);
}

void ChatRecordsTest::listsRefuseElementsOfTheWrongKind_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // the sessions, or "refused"
    // null elements read as default sessions (0/0) and keep their place in the list.
    QTest::newRow("objects and null")
        << QByteArray(R"([{"id":1},null,{"id":"2"}])") << "1/0 0/0 2/0";
    // One number among the elements makes recordsOf throw for the whole list, so no partial list
    // comes back.
    QTest::newRow("a number among them") << QByteArray(R"([{"id":1},3])") << "refused";
    // A value that is not a list gives an empty result, not a refusal, even when it holds a list
    // under a key.
    QTest::newRow("not a list") << QByteArray(R"({"items":[{"id":1}]})") << "";
}

void ChatRecordsTest::listsRefuseElementsOfTheWrongKind() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QString got;
    try {
        QStringList sessions;
        for (const Session& s : recordsOf<Session>(parsed(json)))
            sessions.append(render(s));
        got = sessions.join(' ');
    } catch (const RecordFormatError& error) {
        // Each refusal must carry a message; only that it is not empty is checked, not its text.
        QVERIFY(!error.message().isEmpty());
        got = QStringLiteral("refused");
    }
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(ChatRecordsTest)
#include "tst_chat_records.moc"
