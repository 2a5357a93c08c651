/*
 * Turns the server's JSON replies into the collaboration panels' value records. Each `fromJson`
 * except FeedbackSession's first passes its value through `recordObject`, so null is read as one
 * shared empty object and any other non-object throws RecordFormatError carrying the record's
 * name. Fields are then filled through the shared readers, and a missing key keeps the struct's
 * own default. `embeddedObject` lets "meta" and "payload" arrive either as an object or as JSON
 * text of one. The two `empty()` accessors hand out function-local statics that callers share.
 */
#include "api/panel_records.h"

#include "api/json_read.h"

#include <algorithm>

namespace torvane {

namespace {

// A function-local static, built on first use, so `recordObject` can return a reference that stays
// valid after the call returns.
const Json& emptyObject() {
    static const Json object = Json::object();
    return object;
}

// The record's object: null reads as an empty object, anything else that is not an object is
// refused.
const Json& recordObject(const Json& value, const char* record) {
    if (value.is_object())
        return value;
    if (value.is_null())
        return emptyObject();
    // The message is the literal the caller passed, such as "Approval", so the error names the
    // record that was refused.
    throw RecordFormatError(QString::fromLatin1(record));
}

// Readers pass the field's own initial value as `fallback` (for example `card.title`) so a missing
// key keeps the struct default instead of becoming empty.
QString textOr(const Json& object, const char* key, const QString& fallback) {
    return optText(object, {key}).value_or(fallback);
}

qint64 intOr0(const Json& object, const char* key) {
    return optInt(object, {key}).value_or(0);
}

// An object as it is, or JSON text that holds one; otherwise nothing.
std::optional<Json> embeddedObject(const Json& value) {
    if (value.is_object())
        return value;
    if (value.is_string()) {
        // Text that fails to parse, or parses to something other than an object, falls through to
        // nothing. Text "{}" gives an empty object, and text "[1]" gives nothing.
        std::optional<Json> decoded =
            parseJson(QByteArray::fromStdString(value.get<std::string>()));
        if (decoded && decoded->is_object())
            return decoded;
    }
    return std::nullopt;
}

} // namespace

ApprovalComment ApprovalComment::fromJson(const Json& value) {
    const Json& json = recordObject(value, "ApprovalComment");
    ApprovalComment comment;
    comment.userId = intOr0(json, "userId");
    comment.displayName = optText(json, {"displayName", "display_name"});
    comment.content = textOr(json, "content", {});
    comment.createdAt = optText(json, {"createdAt", "created_at"});
    // Only the number of mentions is kept. A "mentions" that is not an array leaves the count at
    // 0.
    const Json& mentions = valueAt(json, "mentions");
    if (mentions.is_array())
        comment.mentionCount = static_cast<qsizetype>(mentions.size());
    return comment;
}

Approval Approval::fromJson(const Json& value) {
    const Json& json = recordObject(value, "Approval");
    Approval approval;
    approval.id = intOr0(json, "id");
    approval.title = optText(json, {"title", "summary"});
    approval.description = optText(json, {"description", "detail"});
    approval.status = textOr(json, "status", approval.status);
    approval.action = optText(json, {"action"});
    approval.deName = optText(json, {"de_name"});
    approval.sessionTitle = optText(json, {"session_title"});
    approval.canApprove = flagAt(json, "canApprove");

    // A non-array "attachments" is ignored and leaves the list empty, with no error.
    const Json& attachments = valueAt(json, "attachments");
    if (attachments.is_array()) {
        for (const Json& element : attachments)
            approval.attachments.append(Attachment::fromJson(element));
    }
    approval.comments = recordsOf<ApprovalComment>(valueAt(json, "comments"));

    // Held by value because `embeddedObject` returns a copy. A "meta" that is neither an object
    // nor object text becomes an empty object, so the reads below still run against an object.
    const Json meta = embeddedObject(valueAt(json, "meta")).value_or(Json::object());
    const Json& rejectedBy = valueAt(meta, "rejectedBy");
    if (rejectedBy.is_object()) {
        approval.rejectedByName = optText(rejectedBy, {"displayName", "name"});
        // When "rejectedBy" is an object without "reason", `reason` becomes an empty string rather
        // than staying unset.
        approval.reason = textOr(rejectedBy, "reason", {});
    }
    // Read whether or not "rejectedBy" was present.
    approval.returnReason = optText(meta, {"returnReason"});
    return approval;
}

TaskCard TaskCard::fromJson(const Json& value) {
    const Json& json = recordObject(value, "TaskCard");
    TaskCard card;
    card.id = intOr0(json, "id");
    card.sourceType = textOr(json, "source_type", {});
    card.sourceId = textOr(json, "source_id", {});
    card.title = textOr(json, "title", card.title);
    card.digitalEmployeeId = intOr0(json, "digital_employee_id");
    card.ownerUserId = intOr0(json, "owner_user_id");
    card.status = textOr(json, "status", card.status);
    card.priority = textOr(json, "priority", card.priority);
    card.dueAt = optText(json, {"due_at"});
    card.progress = optInt(json, {"progress"});
    // Leaves `payload` as an object in every case, so callers can index it without checking its
    // type.
    card.payload = embeddedObject(valueAt(json, "payload")).value_or(Json::object());
    card.createdAt = textOr(json, "created_at", {});
    card.canCancel = flagAt(json, "canCancel");
    return card;
}

AppNotification AppNotification::fromJson(const Json& value) {
    const Json& json = recordObject(value, "AppNotification");
    AppNotification notification;
    notification.id = intOr0(json, "id");
    notification.title = optText(json, {"title"});
    notification.body = optText(json, {"body", "content"});
    // Any non-null "read_at" counts as read, even the value false or an empty string.
    notification.read =
        flagAt(json, "read") || flagAt(json, "is_read") || !valueAt(json, "read_at").is_null();
    notification.createdAt = optText(json, {"created_at"});
    notification.type = optText(json, {"type"});
    notification.link = optText(json, {"link"});
    return notification;
}

IntelCard IntelCard::fromJson(const Json& value) {
    const Json& json = recordObject(value, "IntelCard");
    IntelCard card;
    const Json& id = valueAt(json, "id");
    // The id goes through its text form, trimmed, so " 42 " gives 42. Text that `toLongLong`
    // rejects leaves the id at 0.
    if (!id.is_null()) {
        bool ok = false;
        const qint64 parsed = textOf(id).trimmed().toLongLong(&ok);
        if (ok)
            card.id = parsed;
    }
    card.category = textOr(json, "category", card.category);
    card.source = optText(json, {"source"});
    card.sourceUrl = optText(json, {"sourceUrl"});
    card.title = optText(json, {"title"});
    card.summary = optText(json, {"summary"});
    card.sentiment = optText(json, {"sentiment"});
    card.impactLevel = optText(json, {"impactLevel"});
    card.publishedAt = optText(json, {"publishedAt"});
    card.isRead = flagAt(json, "isRead") || flagAt(json, "is_read");
    card.isBookmarked = flagAt(json, "isBookmarked") || flagAt(json, "is_bookmarked");
    return card;
}

const IntelCardList& IntelCardList::empty() {
    static const IntelCardList list;
    return list;
}

IntelConsultation IntelConsultation::fromJson(const Json& value) {
    const Json& json = recordObject(value, "IntelConsultation");
    IntelConsultation consultation;
    consultation.id = intOr0(json, "id");
    consultation.title = optText(json, {"title"});
    consultation.updatedAt = optText(json, {"updatedAt"});
    const Json& count = valueAt(json, "messageCount");
    // Only a JSON integer is used. The text "3" leaves the count at 0.
    if (count.is_number_integer())
        consultation.messageCount = lenientInt(count).value_or(0);
    return consultation;
}

IntelMsg IntelMsg::fromJson(const Json& value) {
    const Json& json = recordObject(value, "IntelMsg");
    IntelMsg message;
    message.role = textOr(json, "role", message.role);
    message.content = textOr(json, "content", {});
    return message;
}

ReceptionSession ReceptionSession::fromJson(const Json& value) {
    const Json& json = recordObject(value, "ReceptionSession");
    ReceptionSession session;
    // Both ids read the same two keys in opposite order. With only "session_id": "s1" both fields
    // become "s1", but when both keys are present the two fields differ.
    session.id = optText(json, {"id", "session_id"}).value_or(QString());
    session.sessionId = optText(json, {"session_id", "id"}).value_or(QString());
    session.title = optText(json, {"title"});
    session.visitorName = optText(json, {"visitor_name"});
    session.company = optText(json, {"company"});
    session.phone = optText(json, {"phone"});
    session.email = optText(json, {"email"});
    session.intent = optText(json, {"intent"});
    session.lastContent = optText(json, {"last_content", "last_message"});
    session.updatedAt = optText(json, {"updated_at", "created_at"});
    session.msgCount = intOr0(json, "msg_count");
    session.handoffToName = optText(json, {"handoff_to_name"});
    session.status = optText(json, {"status"});
    const Json& needsHuman = valueAt(json, "needs_human");
    // Any of three conditions sets the flag. For example, "needs_human": 0 together with "status":
    // "new" still gives true.
    session.needsHuman = (needsHuman.is_boolean() && needsHuman.get<bool>()) ||
                         (needsHuman.is_number_integer() && lenientInt(needsHuman) == 1) ||
                         session.status == QStringLiteral("new");
    return session;
}

qsizetype ReceptionQueue::pendingCount() const {
    // A linear pass over `items` on every call; nothing is cached.
    return std::count_if(items.begin(), items.end(),
                         [](const ReceptionSession& session) { return session.needsHuman; });
}

const ReceptionQueue& ReceptionQueue::empty() {
    static const ReceptionQueue queue;
    return queue;
}

ReceptionMessage ReceptionMessage::fromJson(const Json& value) {
    const Json& json = recordObject(value, "ReceptionMessage");
    ReceptionMessage message;
    message.role = textOr(json, "role", message.role);
    message.content = textOr(json, "content", {});
    // "ts" is read only when "created_at" gives no value.
    message.createdAt = optText(json, {"created_at", "ts"});
    message.senderUserId = optInt(json, {"sender_user_id"});
    return message;
}

FeedbackSession FeedbackSession::fromJson(const Json& value) {
    FeedbackSession session;
    // Unlike the other readers, this one never throws: null or any other non-object yields a
    // default session with id 0 and an empty token.
    if (!value.is_object())
        return session;
    session.sessionId = intOr0(value, "sessionId");
    session.token = textOr(value, "token", {});
    return session;
}

} // namespace torvane
