/*
 * Table-driven checks that each panel record's fromJson reads server JSON as expected. Each
 * fieldsOf overload flattens one record type into a Fields map of text. read picks that overload
 * by record name, and defaults gives, per record name, the map that empty or null input yields.
 * Every *_data slot builds rows with addColumns, row and refusedRow. Its test slot runs checkRow,
 * which overlays a row's expected fields on the defaults and compares the result with what read
 * produced, or expects RecordFormatError for refused rows; two further slots check
 * ReceptionQueue::pendingCount and recordsIn directly.
 */
#include "api/panel_records.h"
#include "support/client_environment.h"

#include <QTest>

#include <functional>

using namespace torvane;
using namespace torvane::testing;

namespace {

// A record as field name to text: absent optionals are "∅", so that they differ from empty text.
using Fields = QMap<QString, QString>;

// The marker that show prints for an unset optional; a default of kAbsent means that field's
// optional stayed unset.
const QString kAbsent = QStringLiteral("∅");

// The show overloads turn each field type into the text the tables compare: numbers print in
// decimal and flags as true or false, so a row expects "1" or "true" rather than typed values.
QString show(const QString& text) {
    return text;
}
QString show(qint64 number) {
    return QString::number(number);
}
QString show(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
// A set optional goes through the plain overload for its type, so an optional flag or number
// prints as a required one does; only an unset one prints kAbsent, which keeps it apart from a set
// empty string.
template <typename T> QString show(const std::optional<T>& value) {
    return value ? show(*value) : kAbsent;
}

// Attachments are compared as the JSON text that attachmentsJson writes, so expected text uses
// that function's key names and order, as in the row with name, size and mimeType.
QString showAttachments(const QList<Attachment>& attachments) {
    return jsonText(attachmentsJson(attachments));
}

// content is printed raw because it is not optional; mentionCount is cast to qint64 so the number
// overload of show is chosen.
QString showComment(const ApprovalComment& c) {
    return QStringLiteral("user=%1 name=%2 content=%3 at=%4 mentions=%5")
        .arg(show(c.userId), show(c.displayName), c.content, show(c.createdAt),
             show(qint64(c.mentionCount)));
}

// Comments are joined with " | " into one field; with no comments the join gives empty text, which
// is the Approval default for comments.
Fields fieldsOf(const Approval& a) {
    QStringList comments;
    for (const auto& c : a.comments)
        comments << showComment(c);
    return {{"id", show(a.id)},
            {"title", show(a.title)},
            {"description", show(a.description)},
            {"status", a.status},
            {"action", show(a.action)},
            {"deName", show(a.deName)},
            {"sessionTitle", show(a.sessionTitle)},
            {"canApprove", show(a.canApprove)},
            {"attachments", showAttachments(a.attachments)},
            {"comments", comments.join(QStringLiteral(" | "))},
            {"rejectedByName", show(a.rejectedByName)},
            {"reason", show(a.reason)},
            {"returnReason", show(a.returnReason)}};
}

// Several TaskCard fields are plain QString and are printed as is, so their defaults are text
// values rather than kAbsent; payload is printed through jsonText.
Fields fieldsOf(const TaskCard& t) {
    return {{"id", show(t.id)},
            {"sourceType", t.sourceType},
            {"sourceId", t.sourceId},
            {"title", t.title},
            {"digitalEmployeeId", show(t.digitalEmployeeId)},
            {"ownerUserId", show(t.ownerUserId)},
            {"status", t.status},
            {"priority", t.priority},
            {"dueAt", show(t.dueAt)},
            {"progress", show(t.progress)},
            {"payload", jsonText(t.payload)},
            {"createdAt", t.createdAt},
            {"canCancel", show(t.canCancel)}};
}

Fields fieldsOf(const AppNotification& n) {
    return {{"id", show(n.id)},     {"title", show(n.title)},         {"body", show(n.body)},
            {"read", show(n.read)}, {"createdAt", show(n.createdAt)}, {"type", show(n.type)},
            {"link", show(n.link)}};
}

// category is plain text, so its default is a value rather than kAbsent.
Fields fieldsOf(const IntelCard& c) {
    return {{"id", show(c.id)},
            {"category", c.category},
            {"source", show(c.source)},
            {"sourceUrl", show(c.sourceUrl)},
            {"title", show(c.title)},
            {"summary", show(c.summary)},
            {"sentiment", show(c.sentiment)},
            {"impactLevel", show(c.impactLevel)},
            {"publishedAt", show(c.publishedAt)},
            {"isRead", show(c.isRead)},
            {"isBookmarked", show(c.isBookmarked)}};
}

Fields fieldsOf(const IntelConsultation& c) {
    return {{"id", show(c.id)},
            {"title", show(c.title)},
            {"updatedAt", show(c.updatedAt)},
            {"messageCount", show(c.messageCount)}};
}

// role and content are plain strings; the IntelMsg defaults show that role becomes assistant when
// the JSON has none.
Fields fieldsOf(const IntelMsg& m) {
    return {{"role", m.role}, {"content", m.content}};
}

// id and sessionId are plain strings; the reception rows show each one falls back to the other
// when it is missing or null.
Fields fieldsOf(const ReceptionSession& s) {
    return {{"id", s.id},
            {"sessionId", s.sessionId},
            {"title", show(s.title)},
            {"visitorName", show(s.visitorName)},
            {"company", show(s.company)},
            {"phone", show(s.phone)},
            {"email", show(s.email)},
            {"intent", show(s.intent)},
            {"lastContent", show(s.lastContent)},
            {"updatedAt", show(s.updatedAt)},
            {"msgCount", show(s.msgCount)},
            {"handoffToName", show(s.handoffToName)},
            {"needsHuman", show(s.needsHuman)},
            {"status", show(s.status)}};
}

Fields fieldsOf(const ReceptionMessage& m) {
    return {{"role", m.role},
            {"content", m.content},
            {"createdAt", show(m.createdAt)},
            {"senderUserId", show(m.senderUserId)}};
}

Fields fieldsOf(const FeedbackSession& s) {
    return {{"sessionId", show(s.sessionId)}, {"token", s.token}};
}

// What every field of a record holds when the server sent nothing for it.
const QMap<QString, Fields>& defaults() {
    // Built once, on the first call, by an immediately invoked lambda; the static keeps the map
    // for the rest of the run, which is why a reference can be returned.
    static const QMap<QString, Fields> all = [] {
        // Sets every listed optional field to kAbsent; the insert calls after it add the
        // non-optional fields with the values the readers fall back to.
        auto absentAll = [](const QStringList& keys) {
            Fields fields;
            for (const auto& key : keys)
                fields[key] = kAbsent;
            return fields;
        };
        QMap<QString, Fields> d;
        // Each record's key set must equal the keys its fieldsOf produces, because checkRow
        // compares the key lists before the values; a field added to fieldsOf needs an entry here
        // as well.
        d["Approval"] = absentAll({"title", "description", "action", "deName", "sessionTitle",
                                   "rejectedByName", "reason", "returnReason"});
        // These keys are added to the map absentAll built and do not repeat any of its keys.
        d["Approval"].insert({{"id", "0"},
                              {"status", "pending"},
                              {"canApprove", "false"},
                              {"attachments", "[]"},
                              {"comments", ""}});
        d["TaskCard"] = absentAll({"dueAt", "progress"});
        d["TaskCard"].insert({{"id", "0"},
                              {"sourceType", ""},
                              {"sourceId", ""},
                              {"title", "任务"},
                              {"digitalEmployeeId", "0"},
                              {"ownerUserId", "0"},
                              {"status", "running"},
                              {"priority", "normal"},
                              {"payload", "{}"},
                              {"createdAt", ""},
                              {"canCancel", "false"}});
        d["AppNotification"] = absentAll({"title", "body", "createdAt", "type", "link"});
        d["AppNotification"].insert({{"id", "0"}, {"read", "false"}});
        d["IntelCard"] = absentAll(
            {"source", "sourceUrl", "title", "summary", "sentiment", "impactLevel", "publishedAt"});
        d["IntelCard"].insert({{"id", "0"},
                               {"category", "industry"},
                               {"isRead", "false"},
                               {"isBookmarked", "false"}});
        d["IntelConsultation"] = absentAll({"title", "updatedAt"});
        d["IntelConsultation"].insert({{"id", "0"}, {"messageCount", "0"}});
        // IntelMsg and FeedbackSession have no optional fields, so their defaults are written out
        // whole.
        d["IntelMsg"] = {{"role", "assistant"}, {"content", ""}};
        d["ReceptionSession"] =
            absentAll({"title", "visitorName", "company", "phone", "email", "intent", "lastContent",
                       "updatedAt", "handoffToName", "status"});
        d["ReceptionSession"].insert(
            {{"id", ""}, {"sessionId", ""}, {"msgCount", "0"}, {"needsHuman", "false"}});
        d["ReceptionMessage"] = absentAll({"createdAt", "senderUserId"});
        d["ReceptionMessage"].insert({{"role", "assistant"}, {"content", ""}});
        d["FeedbackSession"] = {{"sessionId", "0"}, {"token", ""}};
        return d;
    }();
    return all;
}

// Dispatches on the record column to the matching fromJson and fieldsOf pair; any exception
// fromJson raises, such as RecordFormatError, passes through to checkRow.
Fields read(const QString& record, const Json& json) {
    if (record == "Approval")
        return fieldsOf(Approval::fromJson(json));
    if (record == "TaskCard")
        return fieldsOf(TaskCard::fromJson(json));
    if (record == "AppNotification")
        return fieldsOf(AppNotification::fromJson(json));
    if (record == "IntelCard")
        return fieldsOf(IntelCard::fromJson(json));
    if (record == "IntelConsultation")
        return fieldsOf(IntelConsultation::fromJson(json));
    if (record == "IntelMsg")
        return fieldsOf(IntelMsg::fromJson(json));
    if (record == "ReceptionSession")
        return fieldsOf(ReceptionSession::fromJson(json));
    if (record == "ReceptionMessage")
        return fieldsOf(ReceptionMessage::fromJson(json));
    if (record == "FeedbackSession")
        return fieldsOf(FeedbackSession::fromJson(json));
    // An unknown name aborts the whole run through qFatal rather than failing one row, so a
    // misspelt record name in a table shows up at once.
    qFatal("unknown record %s", qPrintable(record));
}

// Every *_data slot calls this first, so all tables share the four columns that checkRow fetches
// by name.
void addColumns() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Fields>("expected"); // fields that differ from the record's defaults
    QTest::addColumn<bool>("refused");    // the reader raises RecordFormatError
}

// An accepted row; leaving expected empty asserts that the input reads as the record's defaults in
// every field.
void row(const char* name, const char* record, const char* input, const Fields& expected = {}) {
    QTest::newRow(name) << QString::fromLatin1(record) << QByteArray(input) << expected << false;
}

// expected stays empty because checkRow returns before it looks at the fields of a refused row.
void refusedRow(const char* name, const char* record, const char* input) {
    QTest::newRow(name) << QString::fromLatin1(record) << QByteArray(input) << Fields() << true;
}

// Reads the row's input and compares every field with the defaults overlaid by the expected ones.
void checkRow() {
    QFETCH(QString, record);
    QFETCH(QByteArray, input);
    QFETCH(Fields, expected);
    QFETCH(bool, refused);
    // The input must itself be valid JSON, and the failure message is that input; a row failing
    // here is a fault in the table, not in the reader.
    const std::optional<Json> json = parseJson(input);
    QVERIFY2(json, input.constData());

    if (refused) {
        // A refused row checks only the exception type; no fields are compared.
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, read(record, *json));
        return;
    }
    // value gives an empty map for an unknown record name; read then aborts on that name anyway.
    Fields want = defaults().value(record);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Each expected key must already be a default key, so a typo in a row's field name fails
        // instead of adding a field no reader fills.
        QVERIFY2(want.contains(it.key()), qPrintable("no field " + it.key()));
        want[it.key()] = it.value();
    }
    const Fields got = read(record, *json);
    // Comparing the sorted key lists first catches a fieldsOf field missing from defaults, or the
    // reverse, before the value loop runs.
    QCOMPARE(got.keys(), want.keys());
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        const QString actual = got.value(it.key());
        // Fields are compared one at a time so that the message names the field and shows both
        // texts.
        QVERIFY2(
            actual == it.value(),
            qPrintable(
                QStringLiteral("%1: got \"%2\", want \"%3\"").arg(it.key(), actual, it.value())));
    }
}

} // namespace

// QTest runs each test slot once per row of the _data slot with the same name; every table-driven
// slot delegates to checkRow.
class PanelRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void approvals_data();
    void approvals() { checkRow(); }
    void tasks_data();
    void tasks() { checkRow(); }
    void notifications_data();
    void notifications() { checkRow(); }
    void intelligence_data();
    void intelligence() { checkRow(); }
    void reception_data();
    void reception() { checkRow(); }
    void feedbackSession_data();
    void feedbackSession() { checkRow(); }
    void pendingCountFollowsTheItems();
    void listMembersOfAnObjectReply();
};

void PanelRecordsTest::approvals_data() {
    addColumns();
    // Reading JSON null yields the defaults in every field.
    row("null is an empty approval", "Approval", "null");
    row("every field", "Approval", R"({
        "id": 42, "title": "采购审批", "description": "采购 20 台笔记本", "status": "approved",
        "action": "purchase_request", "de_name": "小智", "session_title": "办公设备",
        "canApprove": true})",
        {{"id", "42"},
         {"title", "采购审批"},
         {"description", "采购 20 台笔记本"},
         {"status", "approved"},
         {"action", "purchase_request"},
         {"deName", "小智"},
         {"sessionTitle", "办公设备"},
         {"canApprove", "true"}});
    // An id given as integer text is read. The next two rows show that 7.0 and non-numeric text
    // leave the id at 0, so an integral float does not count as an id.
    row("id as numeric text", "Approval", R"({"id": "42"})", {{"id", "42"}});
    row("id 7.0 is no id", "Approval", R"({"id": 7.0})");
    row("id that is not a number", "Approval", R"({"id": "abc"})");
    // A null primary key lets the alternative key fill the field; an empty string counts as
    // present and wins, as the next row shows.
    row("null title falls back to summary", "Approval",
        R"({"title": null, "summary": "S", "description": null, "detail": "D"})",
        {{"title", "S"}, {"description", "D"}});
    row("empty title wins over summary", "Approval", R"({"title": "", "summary": "S"})",
        {{"title", ""}});
    // Non-string scalars in text fields are kept as their JSON text rather than dropped.
    row("numbers and flags as text", "Approval", R"({"title": 5, "action": true})",
        {{"title", "5"}, {"action", "true"}});
    // canApprove becomes true only for JSON true; the text true and the number 1 both leave it
    // false.
    row("canApprove only for true", "Approval", R"({"canApprove": "true"})");
    row("canApprove 1 is not true", "Approval", R"({"canApprove": 1})");
    // meta's rejectedBy gives the rejecter's display name and the reason, and meta itself holds
    // returnReason.
    row("meta object", "Approval", R"({"status": "rejected", "meta": {
        "rejectedBy": {"displayName": "张伟", "name": "zhangwei", "reason": "预算超支"},
        "returnReason": "补充报价单"}})",
        {{"status", "rejected"},
         {"rejectedByName", "张伟"},
         {"reason", "预算超支"},
         {"returnReason", "补充报价单"}});
    // meta may also arrive as a string that holds JSON; once rejectedBy is present, reason becomes
    // empty text rather than absent, as the next two rows also show.
    row("meta as JSON text, name only", "Approval",
        R"({"meta": "{\"rejectedBy\":{\"name\":\"王\"}}"})",
        {{"rejectedByName", "王"}, {"reason", ""}});
    row("null displayName falls back to name", "Approval",
        R"({"meta": {"rejectedBy": {"displayName": null, "name": "王"}}})",
        {{"rejectedByName", "王"}, {"reason", ""}});
    row("rejectedBy without names", "Approval", R"({"meta": {"rejectedBy": {}}})",
        {{"reason", ""}});
    // meta text that is not JSON, meta text that decodes to a list, and a meta list all leave
    // every field at its default.
    row("meta text that is not JSON", "Approval", R"({"meta": "not json"})");
    row("meta text of a list", "Approval", R"({"meta": "[{\"returnReason\":\"x\"}]"})");
    // A rejectedBy that is not an object is skipped, so reason stays absent, while meta's
    // returnReason is still read.
    row("rejectedBy that is not an object", "Approval",
        R"({"meta": {"rejectedBy": "王", "returnReason": "请补充发票"}})",
        {{"returnReason", "请补充发票"}});
    row("meta list", "Approval", R"({"meta": [{"returnReason": "x"}]})");
    // Each list element gives one attachment, and elements that are not objects become empty ones;
    // file_name and mime_type map to name and mimeType, and the size text 12 is written back as
    // the number 12.
    row("attachments keep elements that are not objects", "Approval",
        R"({"attachments": [3, null, {"file_name": "报价单.pdf", "size": "12", "mime_type": "application/pdf"}]})",
        {{"attachments",
          R"([{},{},{"name":"报价单.pdf","size":12,"mimeType":"application/pdf"}])"}});
    row("attachments that are not a list", "Approval", R"({"attachments": {"name": "x"}})");
    // A null comment gives userId 0, no name, empty content, no time and zero mentions.
    row("comment of null is an empty comment", "Approval", R"({"comments": [null]})",
        {{"comments", "user=0 name=∅ content= at=∅ mentions=0"}});
    // First comment: userId text 7, display_name, created_at and a two-element mentions list give
    // mentions=2. Second: userId 7.0 gives 0, the camelCase displayName and createdAt win over
    // their snake_case forms, and an object for mentions counts 0.
    row("comment fallbacks", "Approval", R"({"comments": [
        {"userId": "7", "display_name": "李娜", "content": "同意", "created_at": "2024-05-01T10:00:00",
         "mentions": [1, 2]},
        {"userId": 7.0, "displayName": "张伟", "display_name": "zw", "createdAt": "t1",
         "created_at": "t2", "mentions": {"a": 1}}]})",
        {{"comments", "user=7 name=李娜 content=同意 at=2024-05-01T10:00:00 mentions=2 | "
                      "user=0 name=张伟 content= at=t1 mentions=0"}});
    // comments that are not a list leave the default, but a number inside the list is refused, as
    // are a top-level list and a top-level string.
    row("comments that are not a list", "Approval", R"({"comments": "x"})");
    refusedRow("comment that is a number", "Approval", R"({"comments": [3]})");
    refusedRow("a list", "Approval", "[]");
    refusedRow("a text", "Approval", R"("approval")");
}

void PanelRecordsTest::tasks_data() {
    addColumns();
    row("null is an empty card", "TaskCard", "null");
    row("every field", "TaskCard", R"({
        "id": "9", "source_type": "approval", "source_id": 12, "title": "审批采购单",
        "digital_employee_id": "3", "owner_user_id": 5, "status": "waiting_approval",
        "priority": "high", "due_at": "2024-06-01T18:00:00", "progress": "40",
        "payload": {"amount": 1200, "vendor": "联想"}, "created_at": "2024-05-01T09:00:00",
        "canCancel": true})",
        {{"id", "9"},
         {"sourceType", "approval"},
         {"sourceId", "12"},
         {"title", "审批采购单"},
         {"digitalEmployeeId", "3"},
         {"ownerUserId", "5"},
         {"status", "waiting_approval"},
         {"priority", "high"},
         {"dueAt", "2024-06-01T18:00:00"},
         {"progress", "40"},
         {"payload", R"({"amount":1200,"vendor":"联想"})"},
         {"createdAt", "2024-05-01T09:00:00"},
         {"canCancel", "true"}});
    // Null title and status keep the defaults from the TaskCard table, not kAbsent, since those
    // fields are not optional.
    row("null title keeps the default", "TaskCard", R"({"title": null, "status": null})");
    // Payload text holding a JSON object is parsed, and jsonText keeps the received key order b
    // then a. The next four rows show that text of a list, a list, a number or broken text all
    // leave payload at the empty object.
    row("payload as JSON text of an object", "TaskCard", R"({"payload": "{\"b\":1,\"a\":2}"})",
        {{"payload", R"({"b":1,"a":2})"}});
    row("payload as JSON text of a list", "TaskCard", R"({"payload": "[1]"})");
    row("payload list", "TaskCard", R"({"payload": [1]})");
    row("payload number", "TaskCard", R"({"payload": 5})");
    row("payload text that is not JSON", "TaskCard", R"({"payload": "{broken"})");
    // progress 0 is kept, so zero is not treated as absent; null, 12.5, 40.0 and non-numeric text
    // all leave it unset.
    row("progress zero", "TaskCard", R"({"progress": 0})", {{"progress", "0"}});
    row("progress null", "TaskCard", R"({"progress": null})");
    row("progress with a fraction", "TaskCard", R"({"progress": 12.5})");
    row("progress 40.0", "TaskCard", R"({"progress": 40.0})");
    row("progress not a number", "TaskCard", R"({"progress": "abc"})");
    // Signed integer text is read for ids, and +4 reads as 4.
    row("negative ids as text", "TaskCard", R"({"id": "-3", "owner_user_id": "+4"})",
        {{"id", "-3"}, {"ownerUserId", "4"}});
    row("canCancel only for true", "TaskCard", R"({"canCancel": "true"})");
    refusedRow("a number", "TaskCard", "3");
}

void PanelRecordsTest::notifications_data() {
    addColumns();
    row("null is an empty notification", "AppNotification", "null");
    row("every field", "AppNotification", R"({
        "id": 3, "title": "新的审批", "body": "小智提交了采购审批", "read": true,
        "created_at": "2024-05-01T09:00:00", "type": "approval", "link": "approval:42"})",
        {{"id", "3"},
         {"title", "新的审批"},
         {"body", "小智提交了采购审批"},
         {"read", "true"},
         {"createdAt", "2024-05-01T09:00:00"},
         {"type", "approval"},
         {"link", "approval:42"}});
    // read_at with any non-null value, even the number 0, sets read to true; read_at null does
    // not.
    row("only read_at", "AppNotification", R"({"read_at": "2024-05-01T10:00:00"})",
        {{"read", "true"}});
    row("read_at of any kind", "AppNotification", R"({"read_at": 0})", {{"read", "true"}});
    row("read_at null", "AppNotification", R"({"read_at": null})");
    // read accepts only JSON true, so text and 1 leave it false; is_read true overrides read
    // false.
    row("read as text", "AppNotification", R"({"read": "true"})");
    row("read 1", "AppNotification", R"({"read": 1})");
    row("is_read", "AppNotification", R"({"read": false, "is_read": true})", {{"read", "true"}});
    // A null body lets content fill it, while an empty body is kept over content.
    row("null body falls back to content", "AppNotification",
        R"({"body": null, "content": "内容"})", {{"body", "内容"}});
    row("body wins over content", "AppNotification", R"({"body": "", "content": "内容"})",
        {{"body", ""}});
    refusedRow("a list", "AppNotification", "[{}]");
}

void PanelRecordsTest::intelligence_data() {
    addColumns();
    row("null is an empty card", "IntelCard", "null");
    row("every card field", "IntelCard", R"({
        "id": 12, "category": "policy", "source": "工信部", "sourceUrl": "https://example.cn/a",
        "title": "新规发布", "summary": "摘要", "sentiment": "positive", "impactLevel": "high",
        "publishedAt": "2024-05-01T08:00:00", "isRead": true, "isBookmarked": true})",
        {{"id", "12"},
         {"category", "policy"},
         {"source", "工信部"},
         {"sourceUrl", "https://example.cn/a"},
         {"title", "新规发布"},
         {"summary", "摘要"},
         {"sentiment", "positive"},
         {"impactLevel", "high"},
         {"publishedAt", "2024-05-01T08:00:00"},
         {"isRead", "true"},
         {"isBookmarked", "true"}});
    row("card id as numeric text", "IntelCard", R"({"id": "12"})", {{"id", "12"}});
    // As for Approval, an id of 5.0 or text with a non-digit leaves the card id at 0.
    row("card id 5.0", "IntelCard", R"({"id": 5.0})");
    row("card id not a number", "IntelCard", R"({"id": "x12"})");
    // Only the camelCase keys fill a card's text fields; the snake_case forms here leave them
    // absent.
    row("snake_case keys of the texts are not read", "IntelCard",
        R"({"source_url": "https://a", "impact_level": "high", "published_at": "t"})");
    // For the two flags, a snake_case true wins over a camelCase false or null.
    row("read and bookmark from snake_case", "IntelCard",
        R"({"isRead": false, "is_read": true, "isBookmarked": null, "is_bookmarked": true})",
        {{"isRead", "true"}, {"isBookmarked", "true"}});
    // Flags take only JSON true, in either spelling.
    row("flags as text", "IntelCard", R"({"isRead": "true", "is_bookmarked": 1})");
    refusedRow("card that is a text", "IntelCard", R"("12")");

    row("consultation", "IntelConsultation",
        R"({"id": "4", "title": "竞品分析", "updatedAt": "2024-05-02", "messageCount": 3})",
        {{"id", "4"}, {"title", "竞品分析"}, {"updatedAt", "2024-05-02"}, {"messageCount", "3"}});
    // messageCount is read only from an integral JSON number; text and 3.0 both leave it at 0.
    row("messageCount as text counts 0", "IntelConsultation", R"({"messageCount": "3"})");
    row("messageCount 3.0 counts 0", "IntelConsultation", R"({"messageCount": 3.0})");
    refusedRow("consultation that is a list", "IntelConsultation", "[]");

    // role defaults to assistant when missing, and null reads as the defaults.
    row("message without role", "IntelMsg", R"({"content": "行业趋势如下"})",
        {{"content", "行业趋势如下"}});
    row("user message", "IntelMsg", R"({"role": "user", "content": "你好"})",
        {{"role", "user"}, {"content", "你好"}});
    row("null message", "IntelMsg", "null");
    refusedRow("message that is a number", "IntelMsg", "1");
}

void PanelRecordsTest::reception_data() {
    addColumns();
    row("null is an empty session", "ReceptionSession", "null");
    // Whichever of id and session_id is present fills both fields; when both are given each keeps
    // its own value, and a null id takes the value of session_id.
    row("only session_id", "ReceptionSession", R"({"session_id": "s1"})",
        {{"id", "s1"}, {"sessionId", "s1"}});
    row("only id", "ReceptionSession", R"({"id": 77})", {{"id", "77"}, {"sessionId", "77"}});
    row("both identifiers kept apart", "ReceptionSession", R"({"id": "r-1", "session_id": "s-9"})",
        {{"id", "r-1"}, {"sessionId", "s-9"}});
    row("null id falls back", "ReceptionSession", R"({"id": null, "session_id": "s-9"})",
        {{"id", "s-9"}, {"sessionId", "s-9"}});
    // last_content wins over last_message and updated_at over created_at; the msg_count text 5 is
    // read as a number.
    row("every other field", "ReceptionSession", R"({
        "title": "官网咨询", "visitor_name": "陈先生", "company": "远航物流", "phone": "13800000000",
        "email": "chen@example.cn", "intent": "报价", "last_content": "请问价格？",
        "last_message": "旧", "updated_at": "2024-05-01T10:00:00", "created_at": "2024-05-01T09:00:00",
        "msg_count": "5", "handoff_to_name": "李娜", "status": "open"})",
        {{"title", "官网咨询"},
         {"visitorName", "陈先生"},
         {"company", "远航物流"},
         {"phone", "13800000000"},
         {"email", "chen@example.cn"},
         {"intent", "报价"},
         {"lastContent", "请问价格？"},
         {"updatedAt", "2024-05-01T10:00:00"},
         {"msgCount", "5"},
         {"handoffToName", "李娜"},
         {"status", "open"}});
    row("fallbacks of last content and time", "ReceptionSession",
        R"({"last_message": "你好", "created_at": "2024-05-01T09:00:00"})",
        {{"lastContent", "你好"}, {"updatedAt", "2024-05-01T09:00:00"}});
    // needs_human is true only for JSON true or the integer 1; 1.0, text and 2 leave it false.
    row("needs_human true", "ReceptionSession", R"({"needs_human": true})",
        {{"needsHuman", "true"}});
    row("needs_human 1", "ReceptionSession", R"({"needs_human": 1})", {{"needsHuman", "true"}});
    row("needs_human 1.0", "ReceptionSession", R"({"needs_human": 1.0})");
    row("needs_human as text", "ReceptionSession", R"({"needs_human": "1"})");
    row("needs_human 2", "ReceptionSession", R"({"needs_human": 2})");
    // Status new, in lower case only, sets needsHuman even when needs_human is false; NEW is kept
    // as the status but leaves needsHuman false.
    row("status new", "ReceptionSession", R"({"needs_human": false, "status": "new"})",
        {{"needsHuman", "true"}, {"status", "new"}});
    row("status NEW", "ReceptionSession", R"({"status": "NEW"})", {{"status", "NEW"}});
    refusedRow("session that is a list", "ReceptionSession", "[]");

    row("transcript message without role", "ReceptionMessage", R"({"content": "您好"})",
        {{"content", "您好"}});
    // ts is taken as createdAt when created_at is missing, and the sender_user_id text 8 is read
    // as a number.
    row("transcript message fields", "ReceptionMessage",
        R"({"role": "user", "content": "价格？", "ts": "2024-05-01T10:00:00", "sender_user_id": "8"})",
        {{"role", "user"},
         {"content", "价格？"},
         {"createdAt", "2024-05-01T10:00:00"},
         {"senderUserId", "8"}});
    // created_at wins over ts, and sender_user_id text that is not a number leaves senderUserId
    // unset.
    row("created_at wins over ts", "ReceptionMessage",
        R"({"created_at": "a", "ts": "b", "sender_user_id": "x"})", {{"createdAt", "a"}});
    refusedRow("transcript message that is a text", "ReceptionMessage", R"("hi")");
}

void PanelRecordsTest::feedbackSession_data() {
    addColumns();
    // streamUrl is not one of the fields read, so it has no effect on the result.
    row("guest session", "FeedbackSession",
        R"({"sessionId": "17", "token": "g-abc", "streamUrl": "/guest/session/17/stream"})",
        {{"sessionId", "17"}, {"token", "g-abc"}});
    row("without token", "FeedbackSession", R"({"sessionId": 17})", {{"sessionId", "17"}});
    // A sessionId of 17.0 reads as 0, while a numeric token is kept as its text 5.
    row("id 17.0", "FeedbackSession", R"({"sessionId": 17.0, "token": 5})", {{"token", "5"}});
}

// pendingCount counts the items that need a human: a through needs_human 1 and b through status
// new, but not c. Removing a leaves one. The empty queue has none, and its isReceptionist is
// false.
void PanelRecordsTest::pendingCountFollowsTheItems() {
    ReceptionQueue queue;
    for (const char* item :
         {R"({"id": "a", "needs_human": 1})", R"({"id": "b", "status": "new"})", R"({"id": "c"})"})
        queue.items.append(ReceptionSession::fromJson(*parseJson(QByteArray(item))));
    QCOMPARE(queue.pendingCount(), 2);
    queue.items.removeFirst();
    QCOMPARE(queue.pendingCount(), 1);
    QCOMPARE(ReceptionQueue::empty().pendingCount(), 0);
    QVERIFY(!ReceptionQueue::empty().isReceptionist);
}

void PanelRecordsTest::listMembersOfAnObjectReply() {
    const Json reply = *parseJson(
        QByteArray(R"({"items": [{"id": 1}, null], "cards": {"id": 1}, "bad": [{"id": 1}, 3]})"));
    // recordsIn reads the named member as a list of records; the null element becomes a default
    // card, so items gives two cards and the second has the default category.
    const auto items = recordsIn<IntelCard>(reply, "items");
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].id, 1);
    QCOMPARE(items[1].category, QStringLiteral("industry"));
    // A member that is an object rather than a list, a missing member, and a reply that is itself
    // an array all give empty lists.
    QVERIFY(recordsIn<TaskCard>(reply, "cards").isEmpty());
    QVERIFY(recordsIn<TaskCard>(reply, "missing").isEmpty());
    QVERIFY(recordsIn<TaskCard>(Json::array({reply}), "items").isEmpty());
    // A list element that is a number raises RecordFormatError, as it does in the comments rows.
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, recordsIn<TaskCard>(reply, "bad"));
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(PanelRecordsTest)
#include "tst_panel_records.moc"
