/*
 * Reads the chat's value records out of server JSON, and writes attachments back out. Each
 * fromJson starts from a default-built record and fills it field by field through the json_read
 * helpers. Session, DigitalEmployee, Peer and Group first pass their input through objectOrNull,
 * so any value other than an object or null raises RecordFormatError. Attachment and Message
 * accept any value without throwing. Where a field names a fallback, a missing key keeps the
 * record's own default.
 */
#include "api/chat_records.h"

#include "api/json_read.h"

namespace torvane {

namespace {

// The readers that accept only an object or null.
const Json& objectOrNull(const Json& value, const char* record) {
    // Null gets through, so a null record is read like an object whose fields all take their
    // defaults.
    if (!value.is_object() && !value.is_null())
        throw RecordFormatError(QString::fromLatin1(record));
    return value;
}

// Passing a member's own initial value as the fallback keeps the default declared in the header
// when the key gives no text.
QString textOr(const Json& object, const char* key, const QString& fallback) {
    return optText(object, {key}).value_or(fallback);
}

} // namespace

Attachment Attachment::fromJson(const Json& value) {
    Attachment a;
    // Message::fromJson already drops non-object elements, so this branch only matters for other
    // callers.
    if (!value.is_object())
        return a;
    a.name = optText(value, {"name", "file_name"});
    a.url = optText(value, {"url"});
    a.key = optText(value, {"key"});
    a.size = optInt(value, {"size"});
    a.kind = optText(value, {"kind"});
    a.mimeType = optText(value, {"mimeType", "mime_type"});
    a.transcript = optText(value, {"transcript"});
    return a;
}

Json Attachment::toJson() const {
    Json out = Json::object();
    // Absent optionals write no key at all, not a null, so the map holds only what was set.
    const auto put = [&out](const char* key, const std::optional<QString>& text) {
        if (text)
            out[key] = utf8(*text);
    };
    put("name", name);
    put("url", url);
    put("key", key);
    if (size)
        out["size"] = *size;
    put("kind", kind);
    put("mimeType", mimeType);
    put("transcript", transcript);
    return out;
}

// Only the kind is lowered: {"kind":"Voice"} is a voice attachment, while {"mimeType":"Audio/ogg"}
// with no kind is not.
bool Attachment::isVoice() const {
    return (kind && kind->toLower() == QStringLiteral("voice")) ||
           (mimeType && mimeType->startsWith(QStringLiteral("audio/")));
}

Json attachmentsJson(const QList<Attachment>& attachments) {
    Json list = Json::array();
    for (const Attachment& a : attachments)
        list.push_back(a.toJson());
    return list;
}

Message Message::fromJson(const Json& value) {
    Message m;
    // This differs from an object without "role", which gets an empty role.
    if (!value.is_object()) {
        m.role = QStringLiteral("assistant");
        return m;
    }
    m.id = optInt(value, {"id"});
    m.role = textOr(value, "role", QString());
    m.content = textOr(value, "content", QString());
    m.createdAt = optText(value, {"created_at"});
    // Non-object elements are skipped one by one instead of failing the message, unlike recordsOf,
    // which fails a whole list.
    if (const Json& list = valueAt(value, "attachments"); list.is_array()) {
        for (const Json& element : list) {
            if (element.is_object())
                m.attachments.append(Attachment::fromJson(element));
        }
    }
    m.msgType = optText(value, {"msg_type", "msgType"});
    m.senderId = optInt(value, {"sender_id"});
    m.senderName = optText(value, {"sender_name"});
    // The exercise objects are kept as JSON copies, unparsed.
    if (const Json& list = valueAt(value, "exercises"); list.is_array()) {
        for (const Json& element : list) {
            if (element.is_object())
                m.exercises.append(element);
        }
    }
    return m;
}

Session Session::fromJson(const Json& value) {
    const Json& o = objectOrNull(value, "Session");
    Session s;
    s.id = optInt(o, {"id"}).value_or(0);
    s.digitalEmployeeId = optInt(o, {"digital_employee_id"}).value_or(0);
    return s;
}

DigitalEmployee DigitalEmployee::fromJson(const Json& value) {
    const Json& o = objectOrNull(value, "DigitalEmployee");
    DigitalEmployee d;
    d.id = optInt(o, {"id"}).value_or(0);
    // The fallback d.name is the struct's default name, so a missing name keeps it.
    d.name = textOr(o, "name", d.name);
    d.description = textOr(o, "description", QString());
    d.role = textOr(o, "role", QString());
    d.systemPrompt = optText(o, {"system_prompt"});
    d.avatarEmoji = optText(o, {"avatar_emoji"});
    d.ownerUsername = optText(o, {"owner_username"});
    d.lastAt = optText(o, {"last_at"});
    d.lastContent = optText(o, {"last_content"});
    d.grade = optText(o, {"grade"});
    d.track = optText(o, {"track"});
    d.isPlatformAssistant = flagAt(o, "is_platform_assistant");
    return d;
}

Peer Peer::fromJson(const Json& value) {
    const Json& o = objectOrNull(value, "Peer");
    const Json& inner = valueAt(o, "peer"); // not an object: reads as an empty one
    Peer p;
    // The two keys are tried in the order written.
    p.conversationId = optInt(o, {"conversationId", "convId"}).value_or(0);
    // The colleague's id: the inner object first, then the outer key.
    const Json& innerId = valueAt(inner, "id");
    // With {"peer":{},"peerId":9}, the inner id is null, so the outer peerId gives 9. A missing id
    // in both places gives 0.
    p.peerId = lenientInt(innerId.is_null() ? valueAt(o, "peerId") : innerId).value_or(0);
    // The name is tried from the inner display_name, then the inner username, then the outer
    // "name", and finally the struct default.
    if (auto name = optText(inner, {"display_name", "username"}))
        p.name = *name;
    else
        p.name = textOr(o, "name", p.name);
    p.department = optText(inner, {"department"});
    p.role = optText(inner, {"role"});
    p.lastContent = optText(o, {"lastContent", "last_message"});
    p.lastAt = optText(o, {"lastAt", "last_at"});
    p.unread = optInt(o, {"unread"}).value_or(0);
    return p;
}

Group Group::fromJson(const Json& value) {
    const Json& o = objectOrNull(value, "Group");
    Group g;
    g.id = optInt(o, {"id"}).value_or(0);
    g.name = textOr(o, "name", g.name);
    // A missing type stays "colleague", the struct default.
    g.type = textOr(o, "type", g.type);
    g.lastAt = optText(o, {"last_at"});
    g.lastContent = optText(o, {"last_content"});
    return g;
}

} // namespace torvane
