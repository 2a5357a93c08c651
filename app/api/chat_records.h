#pragma once

#include "api/api_error.h"
#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// Plain value records of the chat, read from the server's JSON. The readers never trust the
// server's types: integers may come as numbers or numeric text, a flag is only the boolean true,
// several fields try two keys in a fixed order (the first non-null wins), and missing fields
// take fixed defaults. Every record stays an aggregate so that callers can build one directly.

// A value of the wrong kind where a record object (or a list of them) was expected: a list
// element fails the whole list. `expected` names what the value should be.
class RecordFormatError : public ClientFailure {
public:
    explicit RecordFormatError(const QString& record,
                               const QString& expected = QStringLiteral("对象"))
        : ClientFailure(QStringLiteral("服务器数据格式有误：%1 应为%2").arg(record, expected)) {}
};

// A file attached to a message, an approval or a feedback message.
struct Attachment {
    std::optional<QString> name; // "name", then "file_name"
    std::optional<QString> url;
    std::optional<QString> key; // storage key, turned into a link by the server
    std::optional<qint64> size;
    std::optional<QString> kind;     // e.g. "voice"
    std::optional<QString> mimeType; // "mimeType", then "mime_type"
    std::optional<QString> transcript;

    // Accepts any value; a non-object gives an attachment with every field absent.
    static Attachment fromJson(const Json& value);
    // Only the set fields, in the order name, url, key, size, kind, mimeType, transcript.
    Json toJson() const;
    // The kind is "voice" in any letter case, or the MIME type starts with "audio/" (as sent).
    bool isVoice() const;

    bool operator==(const Attachment&) const = default;
};

// The list of toJson maps that every send carrying attachments writes.
Json attachmentsJson(const QList<Attachment>& attachments);

// One chat message.
struct Message {
    std::optional<qint64> id;
    QString role; // "user" or "assistant"
    QString content;
    std::optional<QString> createdAt;
    QList<Attachment> attachments;
    std::optional<QString> msgType; // "msg_type", then "msgType"; "report" marks a report
    std::optional<qint64> senderId;
    std::optional<QString> senderName;
    QList<Json> exercises; // raw objects, read by the education records

    // Never fails: a non-object (null included) gives an empty message of the assistant.
    static Message fromJson(const Json& value);
    bool isReport() const { return msgType == QStringLiteral("report"); }
};

// One page of history, oldest first as the server sent it.
struct MessagesPage {
    QList<Message> messages;
    bool hasMore = false;
};

// One conversation with a digital employee.
struct Session {
    qint64 id = 0;
    qint64 digitalEmployeeId = 0;

    // An object, or null read as an empty object; anything else raises RecordFormatError.
    static Session fromJson(const Json& value);
};

// An AI agent listed in the sidebar.
struct DigitalEmployee {
    qint64 id = 0;
    QString name = QStringLiteral("数字员工");
    QString description;
    QString role;
    std::optional<QString> systemPrompt;
    std::optional<QString> avatarEmoji;
    std::optional<QString> ownerUsername;
    std::optional<QString> lastAt;
    std::optional<QString> lastContent;
    std::optional<QString> grade; // education edition: the school grade it teaches
    std::optional<QString> track; // education edition: the senior-high track
    bool isPlatformAssistant = false;

    static DigitalEmployee fromJson(const Json& value);
};

// A direct conversation with a colleague; `peerId` is the colleague's user id.
struct Peer {
    qint64 conversationId = 0;
    qint64 peerId = 0;
    QString name = QStringLiteral("同事");
    std::optional<QString> department;
    std::optional<QString> role;
    std::optional<QString> lastContent;
    std::optional<QString> lastAt;
    qint64 unread = 0;

    static Peer fromJson(const Json& value);
};

// A group chat; type "all" mixes colleagues and digital employees.
struct Group {
    qint64 id = 0;
    QString name = QStringLiteral("群");
    QString type = QStringLiteral("colleague");
    std::optional<QString> lastAt;
    std::optional<QString> lastContent;

    static Group fromJson(const Json& value);
};

// Each element of a list reply read with T::fromJson; a reply that is not a list gives an empty
// list, and an element the reader refuses fails the whole list.
template <typename T> QList<T> recordsOf(const Json& reply) {
    QList<T> out;
    if (!reply.is_array())
        return out;
    out.reserve(static_cast<qsizetype>(reply.size()));
    for (const Json& element : reply)
        out.append(T::fromJson(element));
    return out;
}

} // namespace torvane
