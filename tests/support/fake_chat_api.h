#pragma once

#include "support/fake_request.h"
#include "support/fake_response.h"
#include "support/fake_router.h"
#include "support/fake_stream.h"

#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace torvane::testing {

class FakeTenantServer;

// Frames of a streamed reply, as the server sends them.
namespace chat_frames {
QByteArray token(const QString& text);     // event "token", {"text": ...}
QByteArray done(const Json& data);         // event "done"
QByteArray approval(const Json& approval); // event "approval"
QByteArray report(const QString& content); // event "report", {"content": ...}
QByteArray error(const QString& message);  // event "error", {"message": ...}
QByteArray keepAlive();                    // a comment-only frame
} // namespace chat_frames

// A scripted streamed reply to POST /chat, a group message or a resume.
struct FakeReplyScript {
    QList<FakeChunk> chunks;
    FakeStream::End end = FakeStream::End::Finish;
    int status = 200;
    // Stored in the history as the assistant's message when the request is answered (empty:
    // nothing is stored).
    QString storedReply;
};

// `text` as token frames of `perToken` characters, `delayMs` apart, then a "done" frame with
// {"reply": text} and `doneExtra`'s keys. An inline picture ("![…](data:…)") goes whole in one
// frame, as a server sends a picture its tool made.
FakeReplyScript tokenReply(const QString& text, int delayMs = 0, int perToken = 2,
                           const Json& doneExtra = Json::object());

// The chat endpoints of the fake tenant server and the state behind them. Installs its routes on
// the server when made and removes them when destroyed. Every route wants a valid bearer token
// (the event stream: a valid token in its query) and answers 401 without one.
//
// State is public so that a test can set it directly; records are the raw JSON the server sends.
class FakeChatApi {
public:
    explicit FakeChatApi(FakeTenantServer& server);
    ~FakeChatApi();
    FakeChatApi(const FakeChatApi&) = delete;
    FakeChatApi& operator=(const FakeChatApi&) = delete;

    // Demo content for the tenant "star-mfg", dated relative to now: four digital employees (one
    // the platform assistant), two colleagues, one group, three sessions with history, and a
    // scripted reply of each employee streamed at reading pace: the sales assistant's with
    // paragraphs, a list, a table, code and a picture; the HR assistant's raising an approval.
    void loadDemoData();

    // --- lists
    QList<Json> digitalEmployees;
    QList<Json> sessions; // {"id", "digital_employee_id", ...}
    QList<Json> peers;    // {"conversationId", "peer": {...}, "lastContent", "lastAt", "unread"}
    QList<Json> groups;
    QList<Json> colleagues; // what /directory searches

    // --- history, oldest first; key "de:<session id>", "group:<id>", "peer:<conversation id>"
    std::map<QString, QList<Json>> history;
    int pageSize = 20;
    QList<Json>& historyOf(const QString& kind, qint64 id) { return history[keyOf(kind, id)]; }

    // --- streamed replies
    // By digital employee id; without one, the reply echoes the message.
    std::map<qint64, FakeReplyScript> replies;
    std::map<qint64, FakeReplyScript> groupReplies;   // by group id
    std::map<QString, FakeReplyScript> resumeReplies; // by session id
    // The replies that are still streaming, by session id ("de") or group id.
    std::map<QString, std::shared_ptr<FakeStream>> running;
    // Messages answered at once with this JSON document (status 200) instead of a stream, as a
    // server that does not stream would: by digital employee id, and by group id.
    std::map<qint64, Json> plainAnswers;
    std::map<qint64, Json> groupPlainAnswers;

    // --- the user's event stream
    // Sends one frame with `data` (and `event` when given) to every open event stream.
    void pushEvent(const Json& data, const QByteArray& event = {});
    int openEventStreams() const;

    // --- other state
    std::map<QString, Json> generations;            // generation-active reply by session id
    std::map<qint64, QList<Json>> pendingQuestions; // by conversation id
    // When set for a session id, generation-active answers with this instead (a failure, a
    // reply that comes too late).
    std::map<QString, FakeResponse> generationFaults;
    struct Question {
        QString toolCallId;
        Json answers;
        QString answerText;
        QString conversationId;
        QString outcome; // "answered", "cancelled", "resolved"
    };
    QList<Question> questionOutcomes;
    struct Upload {
        QString fieldName;
        QString fileName;
        QByteArray contentType;
        QByteArray bytes;
        QString key;
    };
    QList<Upload> uploads;
    // When set, uploads are answered with this instead of being stored.
    std::optional<FakeResponse> uploadFailure;
    std::map<QString, QString> transcripts; // by storage key
    qint64 unreadCount = 0;
    Json intelUnread = Json{{"count", 0}, {"latestAt", ""}};
    QList<Json> cancelled; // bodies of POST /chat/cancel

private:
    static QString keyOf(const QString& kind, qint64 id);
    void route(const QByteArray& method, const QString& path, FakeHandler handler,
               bool prefix = false);
    std::optional<Json> userOf(const RecordedRequest& request) const;

    FakeResponse historyPage(const QString& kind, const RecordedRequest& request,
                             const QString& prefix);
    FakeResponse chat(const RecordedRequest& request, const Json& user);
    FakeResponse groupMessage(const RecordedRequest& request, const Json& user);
    FakeResponse peerMessage(const RecordedRequest& request, const Json& user);
    FakeResponse uploadFile(const RecordedRequest& request);
    FakeResponse changePassword(const RecordedRequest& request, const Json& user);
    FakeResponse streamReply(const FakeReplyScript& script, const QString& runningKey);
    Json storeMessage(const QString& key, Json message);

    QPointer<FakeTenantServer> server_;
    std::unique_ptr<QObject> context_; // connections to streams end with this object
    std::vector<std::pair<QByteArray, QString>> routes_;
    std::vector<std::weak_ptr<FakeStream>> eventStreams_;
    qint64 nextId_ = 1000;
};

} // namespace torvane::testing
