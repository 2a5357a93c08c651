#pragma once

#include "api/chat_records.h"
#include "api/http_stack.h"
#include "api/list_memos.h"
#include "api/local_tool.h"
#include "api/panel_records.h"
#include "api/sse_stream.h"
#include "util/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace torvane {

struct LoginResult {
    QString token;
};

// The only gateway to the server's API. One client per server address and account. Each call
// holds the client alive while it runs; a client given up by the session ends its calls in
// flight (endSession), so that nothing waits for a reply the session no longer wants.
class DeviceChannel;

class ApiClient : public QObject, public std::enable_shared_from_this<ApiClient> {
    Q_OBJECT
public:
    static std::shared_ptr<ApiClient> create(const QString& server);
    ~ApiClient() override;
    // Clients alive in this process; a call or stream in flight keeps its client alive.
    static int liveCount();

    // The built-in address of the hosted service.
    static QString defaultServer();
    // The canonical base address for what a user typed.
    static QString normalizeServer(const QString& text);

    const QString& server() const { return server_; }
    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }
    QString base() const { return server_ + QStringLiteral("/api"); }

    // "Content-Type" and, with a token, "Authorization".
    QList<QPair<QByteArray, QByteArray>> authHeaders() const;

    // Any JSON value the server returns (a text body that is not JSON comes back as a JSON
    // string); raises ApiError, NetworkError or a decoding failure. With a call limit, the
    // request is stopped at the limit and the call raises CallTimeout.
    QCoro::Task<Json> apiGet(QString path,
                             std::optional<std::chrono::milliseconds> callLimit = std::nullopt);
    QCoro::Task<Json> apiPost(QString path, Json body);
    // The body of a GET whose status passed checkedStatus(), for a reader of its own (a long
    // list read without parsing it into one tree); raises as apiGet does.
    QCoro::Task<QByteArray>
    apiGetBody(QString path, std::optional<std::chrono::milliseconds> callLimit = std::nullopt);
    // What the list calls remember of their last replies (see readListReply).
    ListMemos& listMemos() { return listMemos_; }

    QCoro::Task<LoginResult> login(QString tenantSlug, QString username, QString password);
    QCoro::Task<Json> meRaw();

    // Called on a 401 through the common check, with the token that met it, so that only the
    // session still using that token ends. Process-wide, installed by the session object.
    using SessionExpiredHook = std::function<void(const std::optional<QString>& token)>;
    static void setOnSessionExpired(SessionExpiredHook hook);
    // The failure text of a call that met a 401.
    static const QString& sessionExpiredText();

    // The device event channel of this client (see DeviceChannel): opened after a profile
    // refresh or sign-in and closed whenever the session gives the client up. Never raises.
    void connectDevice();
    void disconnectDevice();
    bool isDeviceConnected() const;
    DeviceChannel& device() { return *device_; }

    // ---- local commands (the reply is not looked at; only a failed request raises)
    // An empty tool call id sends nothing.
    QCoro::Task<void> reportToolStream(QString toolCallId, QString chunk, bool isStderr);
    // The two outputs are UTF-8 texts, moved into the body (they may be large).
    QCoro::Task<void> reportToolResult(QString toolCallId, int code, std::string stdoutText,
                                       std::string stderrText);
    // The refusal as a result: code 1 and "用户已拒绝在本机执行该操作". Never raises.
    QCoro::Task<void> rejectLocalTool(LocalToolInvoke invoke);

    // The session has given this client up or cleared its token: closes the device channel,
    // ends the detached streams (runDetached), which would otherwise go on using the token,
    // and fails every other call and stream in flight as cancelled (a NetworkError of kind
    // Cancelled, delivered from the event loop). The client stays usable for new calls.
    void endSession();
    // How many sessions this client has ended: a view made in a session keeps the count to
    // tell, later, that its session is over although the client goes on (the login screen's).
    quint64 endedSessions() const { return endedSessions_; }

    HttpStack& http() { return http_; }

    // The common check of a reply: 401 (whatever its body), then strict UTF-8, JSON or the
    // body text, errors.
    Json checkedJson(const HttpResponse& response) const;
    // Its status part: a 401 ends the session whatever the body holds; another status from 400
    // raises the error its (strict UTF-8) body words.
    void checkedStatus(const HttpResponse& response) const;

    static constexpr std::chrono::milliseconds kListCallLimit{20000};

    // ---- streamed calls (server-sent events) ----
    // Each returns a stream that sends nothing until start() (see SseStream).

    struct DEMessageOptions {
        std::optional<QList<Attachment>> attachments; // sent as null when not given
        std::optional<QString> grade;                 // education edition
        std::optional<QString> track;                 // education edition
        std::optional<qint64> appendToPaperId;        // continuing a paper
    };
    // POST /chat; a null session id starts a new conversation.
    std::unique_ptr<SseStream> streamDEMessage(qint64 digitalEmployeeId,
                                               std::optional<qint64> sessionId,
                                               const QString& message,
                                               const DEMessageOptions& options = {});
    // POST /chat/group/<groupId>/message.
    std::unique_ptr<SseStream>
    streamGroupMessage(qint64 groupId, const QString& message,
                       const std::optional<QList<Attachment>>& attachments = std::nullopt);
    // GET /chat/resume: a reply of a digital employee still being generated.
    std::unique_ptr<SseStream> resume(const QString& sessionId);
    // GET /events: the user's event stream (the token travels in the query).
    std::unique_ptr<SseStream> events();

    // Starts nothing: takes a stream made by this client that must be read to its end whether
    // or not the screen that made it is still there (a forwarded reply, so that the server
    // keeps generating it). The application holds it until it ends, fails, or this client's
    // session ends (endSession). The pointer stays valid until then.
    SseStream* runDetached(std::unique_ptr<SseStream> stream);

signals:
    // endSession() was called.
    void sessionEnded();

private:
    // A streamed POST of `body` to base() + path with the streamed-POST headers.
    std::unique_ptr<SseStream> streamPost(const QString& path, const Json& body);

public:
    // ---- chat endpoints ----
    // The list calls and unreadCount/generationActive give the whole call kListCallLimit.

    QCoro::Task<QList<Session>> sessions();
    // kind "de" (session), "group", or anything else for a direct conversation ("peer").
    QCoro::Task<MessagesPage> messages(QString kind, qint64 id,
                                       std::optional<qint64> beforeId = std::nullopt);
    QCoro::Task<QList<DigitalEmployee>> digitalEmployees();
    QCoro::Task<QList<Peer>> peers();
    QCoro::Task<QList<Group>> groups();
    // Colleagues matching the search, as the server's raw objects.
    QCoro::Task<QList<Json>> directory(QString search);
    // The conversation id the message went to, when the reply names one.
    QCoro::Task<std::optional<qint64>> sendPeerMessage(qint64 peerId, QString message,
                                                       QList<Attachment> attachments = {});
    // The open questions of digital employees in a conversation, raw.
    QCoro::Task<QList<Json>> pendingQuestions(qint64 conversationId);
    // The three question calls and cancelStream look at no status: only a failed request raises.
    QCoro::Task<void> answerQuestion(QString toolCallId, Json answers, QString conversationId);
    QCoro::Task<void> cancelQuestion(QString toolCallId);
    QCoro::Task<void> resolveBlockQuestion(QString toolCallId, QString answerText,
                                           QString conversationId);
    QCoro::Task<qint64> unreadCount();
    // The server's view of a running reply; {"active": false} on any failure.
    QCoro::Task<Json> generationActive(QString sessionId);
    // The same check, telling a failed or timed-out check (nothing) from the server's answer
    // (whether its "active" is true); a reply that is not an object counts as failed. Never
    // raises.
    QCoro::Task<std::optional<bool>> checkGenerationActive(QString sessionId);
    // kind "de", "group" or "peer"; sid the session or conversation id.
    QCoro::Task<void> cancelStream(QString kind, QString sid);
    // Multipart uploads; a refused upload (status from 400, or an "error" field) raises
    // ApiError instead of giving an empty attachment.
    QCoro::Task<QList<Attachment>> uploadBytes(QString fileName, QByteArray bytes);
    // One upload per path, in order; the first failure fails the whole call.
    QCoro::Task<QList<Attachment>> upload(QStringList paths);
    QCoro::Task<QString> transcribeVoice(QString key, std::optional<QString> mimeType = {},
                                         std::optional<QString> name = {});
    QCoro::Task<void> changePassword(QString currentPassword, QString newPassword);
    // A link for a storage key; nothing on any failure.
    QCoro::Task<std::optional<QString>> attachmentUrl(QString key);
    struct IntelUnread {
        qint64 count = 0;
        QString latestAt;
    };
    // (0, "") on any failure.
    QCoro::Task<IntelUnread> intelUnread();
    // The same read raising its failure (a body that is not JSON, a refusal), for the sidebar,
    // which keeps what it knew.
    QCoro::Task<IntelUnread> checkedIntelUnread();

    // ---- panel endpoints ----
    // No whole-call limit on any of these. The list reads of the intelligence and reception
    // panels never raise: any failure gives their empty value (a 401 still ends the session).
    // Action calls raise the common check's failure, the reply's "error" text, or "未知错误"
    // for a reply whose "ok" is false.

    // status "pending", "approved", "rejected", or "mine" for the user's own requests.
    QCoro::Task<QList<Approval>> approvals(QString status);
    // A reply that is not an object reads as an empty approval (id 0, "pending").
    QCoro::Task<Approval> approvalDetail(qint64 approvalId);
    QCoro::Task<void> postComment(qint64 approvalId, QString content);
    // decision "approved" or "rejected"; the reason is sent only when given.
    QCoro::Task<void> resolveApproval(qint64 approvalId, QString decision,
                                      std::optional<QString> reason = std::nullopt);
    // An empty query lists every card.
    QCoro::Task<TaskListResult> tasks(QString query);
    QCoro::Task<void> cancelTask(qint64 taskId);

    QCoro::Task<QList<AppNotification>> notifications();
    // The two mark calls look at no status: a refused marking is silent.
    QCoro::Task<void> markRead(qint64 notificationId);
    QCoro::Task<void> markAllRead();

    // category "all" or a category word; IntelCardList::empty() on any failure.
    QCoro::Task<IntelCardList> intelCards(QString category);
    // The same read raising its failure (a body that is not JSON among them), for the
    // intelligence panel, which shows it; a JSON reply without the list is no failure but the
    // empty list.
    QCoro::Task<IntelCardList> checkedIntelCards(QString category);
    QCoro::Task<void> markIntelRead(QString cardId);
    // Whether the card is bookmarked now.
    QCoro::Task<bool> toggleIntelBookmark(QString cardId);
    QCoro::Task<QList<IntelConsultation>> intelConsultations();
    // The same read raising its failure (a body that is not JSON, a refusal), for the analyst
    // history, which shows it.
    QCoro::Task<QList<IntelConsultation>> checkedIntelConsultations();
    QCoro::Task<QList<IntelMsg>> intelConsultationMessages(qint64 consultationId);
    // The new consultation's id; ApiError "创建咨询失败" when the reply names none.
    QCoro::Task<qint64> intelCreateConsultation(QString question);
    // The analyst's answer; history holds {"role", "content"} objects of the conversation.
    std::unique_ptr<SseStream> intelAsk(const QString& question, const Json& history);
    std::unique_ptr<SseStream> intelConsultationAsk(qint64 consultationId, const QString& question);

    // scope "pending" or "all"; ReceptionQueue::empty() on any failure.
    QCoro::Task<ReceptionQueue> receptionQueue(QString scope = QStringLiteral("pending"));
    QCoro::Task<ReceptionQueue> receptionLeads();
    // The same two reads raising their failure (a body that is not JSON among them), for the
    // reception panel, which shows it, and the workbench, which keeps what it knew.
    QCoro::Task<ReceptionQueue> checkedReceptionQueue(QString scope);
    QCoro::Task<ReceptionQueue> checkedReceptionLeads();
    // The transcript is addressed by the session's `sessionId`, reply and resolve by its `id`.
    QCoro::Task<QList<ReceptionMessage>> receptionSessionMessages(QString sessionId);
    QCoro::Task<void> receptionReply(QString id, QString message);
    QCoro::Task<void> receptionResolve(QString id);

    // Help and feedback: the session, its history and uploads run as the signed-in user; the
    // stream, sending, the hand-over and attachment links run as the guest with its own token
    // and never end the user's session.
    QCoro::Task<FeedbackSession> feedbackSession();
    // The session's earlier messages as the server's raw objects.
    QCoro::Task<QList<Json>> feedbackMessages(qint64 guestSessionId);
    std::unique_ptr<SseStream> feedbackStream(qint64 guestSessionId, const QString& guestToken);
    QCoro::Task<void> feedbackSend(qint64 guestSessionId, QString guestToken, QString message,
                                   QList<Attachment> attachments = {});
    QCoro::Task<void> feedbackHandoff(qint64 guestSessionId, QString guestToken);
    QCoro::Task<Attachment> feedbackUpload(QString path);
    // A link to an uploaded file; nothing when the reply names none.
    QCoro::Task<std::optional<QString>> feedbackAttachmentUrl(QString key, QString guestToken);

private:
    explicit ApiClient(const QString& server);
    HttpRequest request(QByteArray method, const QString& path) const;

    QString server_;
    std::optional<QString> token_;
    quint64 endedSessions_ = 0;
    HttpStack http_;
    std::unique_ptr<DeviceChannel> device_;
    ListMemos listMemos_;
};

// Decodes bytes as strict UTF-8; malformed input raises DecodeError.
QString decodeUtf8Strict(const QByteArray& bytes);

class DecodeError : public ClientFailure {
public:
    DecodeError()
        : ClientFailure(QStringLiteral("服务器回复不是有效的 UTF-8 文本")) {}
};

} // namespace torvane
