#pragma once

#include "api/chat_records.h"
#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// Plain value records of the collaboration panels, read from the server's JSON with the same
// rules as the chat records: lenient integers, flags that are only the boolean true, key lists
// where the first non-null value wins, and a fixed default for every missing field. Each reader
// takes null as an empty object; another value that is not an object raises RecordFormatError,
// which fails the list it was part of. The records stay aggregates so that panels can build
// their own (the analyst chat's bubbles).

// One comment in an approval's thread.
struct ApprovalComment {
    qint64 userId = 0;
    std::optional<QString> displayName; // "displayName", then "display_name"
    QString content;
    std::optional<QString> createdAt; // "createdAt", then "created_at"
    qsizetype mentionCount = 0;       // elements of "mentions" when it is a list

    static ApprovalComment fromJson(const Json& value);
    bool operator==(const ApprovalComment&) const = default;
};

// An approval request raised by a digital employee.
struct Approval {
    qint64 id = 0;
    std::optional<QString> title;       // "title", then "summary"
    std::optional<QString> description; // "description", then "detail"
    // "pending", "approved", "rejected" or "revision" (sent back for revision).
    QString status = QStringLiteral("pending");
    std::optional<QString> action; // key of the approval-action name table
    std::optional<QString> deName; // the digital employee that raised it
    std::optional<QString> sessionTitle;
    bool canApprove = false; // the signed-in user may decide
    QList<Attachment> attachments;
    QList<ApprovalComment> comments;
    // From "meta" (an object, or JSON text of one): "rejectedBy"."displayName", then "name";
    // set only when "rejectedBy" is an object, like `reason` (then empty when not given).
    std::optional<QString> rejectedByName;
    std::optional<QString> reason;
    std::optional<QString> returnReason; // "meta"."returnReason": why it was sent back

    static Approval fromJson(const Json& value);
    bool operator==(const Approval&) const = default;
};

// One card of the task board.
struct TaskCard {
    qint64 id = 0;
    QString sourceType; // "approval", "goal", "proactive", "entity_task"
    QString sourceId;   // for an approval task, the approval's id as text
    QString title = QStringLiteral("任务");
    qint64 digitalEmployeeId = 0;
    qint64 ownerUserId = 0;
    QString status = QStringLiteral("running");
    QString priority = QStringLiteral("normal");
    std::optional<QString> dueAt;
    std::optional<qint64> progress;
    Json payload = Json::object(); // always an object: given as one, or as JSON text of one
    QString createdAt;
    bool canCancel = false;

    static TaskCard fromJson(const Json& value);
    bool operator==(const TaskCard&) const = default;
};

struct TaskListResult {
    QList<TaskCard> cards;
};

// One notification of the inbox.
struct AppNotification {
    qint64 id = 0;
    std::optional<QString> title;
    std::optional<QString> body; // "body", then "content"
    // "read" or "is_read" is true, or "read_at" is set.
    bool read = false;
    std::optional<QString> createdAt;
    std::optional<QString> type;
    std::optional<QString> link; // "approval:<id>" or "dm:<id>"

    static AppNotification fromJson(const Json& value);
    bool operator==(const AppNotification&) const = default;
};

// One intelligence card.
struct IntelCard {
    qint64 id = 0; // the text of "id" as a decimal integer, else 0 (5.0 gives 0)
    QString category = QStringLiteral("industry");
    std::optional<QString> source;
    std::optional<QString> sourceUrl; // outside text: check the scheme before opening
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> sentiment;
    std::optional<QString> impactLevel;
    std::optional<QString> publishedAt;
    bool isRead = false;       // "isRead" or "is_read" is true
    bool isBookmarked = false; // "isBookmarked" or "is_bookmarked" is true

    static IntelCard fromJson(const Json& value);
    bool operator==(const IntelCard&) const = default;
};

struct IntelCardList {
    QList<IntelCard> items;

    // No cards at all: what a failed or unreadable load gives.
    static const IntelCardList& empty();
};

// One earlier conversation with the intelligence analyst.
struct IntelConsultation {
    qint64 id = 0;
    std::optional<QString> title;
    std::optional<QString> updatedAt;
    qint64 messageCount = 0; // only a JSON integer counts; numeric text gives 0

    static IntelConsultation fromJson(const Json& value);
};

// One message of an analyst conversation.
struct IntelMsg {
    QString role = QStringLiteral("assistant"); // "user" for the user's questions
    QString content;

    static IntelMsg fromJson(const Json& value);
};

// One website visitor's session, or one lead. `sessionId` addresses the transcript, `id` the
// reply and resolve calls; each falls back to the other's key.
struct ReceptionSession {
    QString id;        // "id", then "session_id"
    QString sessionId; // "session_id", then "id"
    std::optional<QString> title;
    std::optional<QString> visitorName;
    std::optional<QString> company;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> intent;
    std::optional<QString> lastContent; // "last_content", then "last_message"
    std::optional<QString> updatedAt;   // "updated_at", then "created_at"
    qint64 msgCount = 0;
    std::optional<QString> handoffToName; // the colleague the visitor was handed to
    // "needs_human" is true or the integer 1, or "status" is "new".
    bool needsHuman = false;
    std::optional<QString> status;

    static ReceptionSession fromJson(const Json& value);
    bool operator==(const ReceptionSession&) const = default;
};

// The reception queue or the lead list.
struct ReceptionQueue {
    QList<ReceptionSession> items;
    bool isReceptionist = false; // "isReceptionist" or "is_receptionist" is true

    // Sessions waiting for a human, counted on each call.
    qsizetype pendingCount() const;

    // No sessions and not a receptionist: what an unknown or failed queue gives.
    static const ReceptionQueue& empty();
};

// One message of a visitor transcript.
struct ReceptionMessage {
    QString role = QStringLiteral("assistant"); // "user" is the visitor
    QString content;
    std::optional<QString> createdAt;   // "created_at", then "ts"
    std::optional<qint64> senderUserId; // set when a colleague wrote the reply

    static ReceptionMessage fromJson(const Json& value);
    bool operator==(const ReceptionMessage&) const = default;
};

// The guest session of the help-and-feedback chat; its token addresses the guest endpoints.
struct FeedbackSession {
    qint64 sessionId = 0;
    QString token;

    // Any value; only an object gives fields (its "streamUrl" is not used).
    static FeedbackSession fromJson(const Json& value);
};

// The named member of an object reply read with T::fromJson when it is a list; empty for any
// other reply or member. An element the reader refuses fails the whole list.
template <typename T> QList<T> recordsIn(const Json& reply, const char* member) {
    if (!reply.is_object())
        return {};
    const auto it = reply.find(member);
    if (it == reply.end())
        return {};
    return recordsOf<T>(*it);
}

} // namespace torvane
