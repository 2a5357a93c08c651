#include "api/api_client.h"

#include "api/json_read.h"
#include "api/list_reply.h"
#include "api/multipart.h"
#include "api/url_path.h"
#include "util/log.h"
#include "util/log_categories.h"

namespace torvane {

namespace {

// A JSON object reply with a non-null "error" is a refusal, whatever its status.
void raiseErrorField(const Json& reply) {
    const Json& error = valueAt(reply, "error");
    if (!error.is_null())
        throw ApiError(textOf(error));
}

// GET through the common check within the list calls' whole-call limit.
QCoro::Task<Json> limitedGet(std::shared_ptr<ApiClient> client, QString path) {
    Json reply = co_await client->apiGet(std::move(path), ApiClient::kListCallLimit);
    co_return reply;
}

// POST with the common headers whose reply is not looked at; only a failed request raises.
QCoro::Task<void> postUnchecked(std::shared_ptr<ApiClient> client, QString path, Json body) {
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(client->base() + path);
    req.headers = client->authHeaders();
    req.body = dumpJson(body);
    const HttpResponse ignored = co_await client->http().send(std::move(req));
    Q_UNUSED(ignored);
}

// A list call of the chat lists, within their whole-call limit.
ListCall chatList(QString path) {
    ListCall call;
    call.path = std::move(path);
    call.callLimit = ApiClient::kListCallLimit;
    return call;
}

// One of the lists the sidebar shows row by row.
ListCall sidebarList(QString path) {
    ListCall call = chatList(std::move(path));
    call.cap = kMaxSidebarListRows;
    return call;
}

Json rawRecord(const Json& value) {
    return value;
}

QList<Json> listOf(const Json& value) {
    QList<Json> out;
    if (value.is_array()) {
        out.reserve(static_cast<qsizetype>(value.size()));
        for (const Json& element : value)
            out.append(element);
    }
    return out;
}

// A POST to /uploads with only the bearer token of its own; the file part sets the content type.
HttpRequest uploadRequest(const ApiClient& client) {
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(client.base() + QStringLiteral("/uploads"));
    if (client.token())
        req.headers.append({"Authorization", "Bearer " + client.token()->toUtf8()});
    return req;
}

// Sends an upload request (its file part set) and reads the attachment from the reply.
QCoro::Task<QList<Attachment>> uploadOne(std::shared_ptr<ApiClient> client, HttpRequest req) {
    const HttpResponse response = co_await client->http().send(std::move(req));

    const QString text = decodeUtf8Strict(response.body);
    const std::optional<Json> reply = parseJson(response.body);
    // A refused upload fails; it never becomes an empty attachment that is then sent. A 401
    // here does not end the session.
    if (response.status >= 400) {
        if (reply)
            raiseErrorField(*reply);
        throw httpStatusError(response.status, text);
    }
    if (!reply)
        throw ApiError(QStringLiteral("服务器回复不是有效的 JSON"));
    raiseErrorField(*reply);
    QList<Attachment> out;
    if (reply->is_object())
        out.append(Attachment::fromJson(*reply));
    else if (reply->is_array() && !reply->empty())
        out.append(Attachment::fromJson(reply->front()));
    co_return out;
}

} // namespace

QCoro::Task<QList<Session>> ApiClient::sessions() {
    auto self = shared_from_this();
    const Json reply = co_await limitedGet(self, QStringLiteral("/chat/sessions"));
    co_return recordsOf<Session>(reply);
}

QCoro::Task<MessagesPage> ApiClient::messages(QString kind, qint64 id,
                                              std::optional<qint64> beforeId) {
    auto self = shared_from_this();
    QString path;
    if (kind == QLatin1String("de"))
        path = QStringLiteral("/chat/sessions/%1/messages").arg(id);
    else if (kind == QLatin1String("group"))
        path = QStringLiteral("/chat/groups/%1/messages").arg(id);
    else
        path = QStringLiteral("/chat/peers/%1/messages").arg(id);
    if (beforeId)
        path += QStringLiteral("?beforeId=%1").arg(*beforeId);
    const Json reply = co_await limitedGet(self, path);

    MessagesPage page;
    if (!reply.is_object())
        co_return page;
    for (const Json& element : listOf(valueAt(reply, "messages"))) {
        try {
            page.messages.append(Message::fromJson(element));
        } catch (const std::exception& error) {
            logLine(QStringLiteral("[messages] 跳过无法解析的消息: ") +
                    QString::fromUtf8(error.what()));
        }
    }
    page.hasMore = flagAt(reply, "hasMore");
    co_return page;
}

QCoro::Task<QList<DigitalEmployee>> ApiClient::digitalEmployees() {
    QList<DigitalEmployee> list = co_await readListReply(
        shared_from_this(), sidebarList(QStringLiteral("/chat/digital-employees")),
        &DigitalEmployee::fromJson);
    co_return list;
}

QCoro::Task<QList<Peer>> ApiClient::peers() {
    QList<Peer> list = co_await readListReply(
        shared_from_this(), sidebarList(QStringLiteral("/chat/peers")), &Peer::fromJson);
    co_return list;
}

QCoro::Task<QList<Group>> ApiClient::groups() {
    QList<Group> list = co_await readListReply(
        shared_from_this(), sidebarList(QStringLiteral("/chat/groups")), &Group::fromJson);
    co_return list;
}

QCoro::Task<QList<Json>> ApiClient::directory(QString search) {
    ListCall call = chatList(QStringLiteral("/directory?search=") + queryValue(search));
    // Only the whole directory comes back; each search is asked once.
    call.remember = search.isEmpty();
    QList<Json> list = co_await readListReply(shared_from_this(), std::move(call), &rawRecord);
    co_return list;
}

QCoro::Task<std::optional<qint64>> ApiClient::sendPeerMessage(qint64 peerId, QString message,
                                                              QList<Attachment> attachments) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["peerId"] = peerId;
    body["message"] = utf8(message);
    if (!attachments.isEmpty())
        body["attachments"] = attachmentsJson(attachments);
    const Json reply = co_await apiPost(QStringLiteral("/chat/peer"), std::move(body));
    raiseErrorField(reply);
    co_return optInt(reply, {"conversationId", "convId"});
}

QCoro::Task<QList<Json>> ApiClient::pendingQuestions(qint64 conversationId) {
    auto self = shared_from_this();
    const Json reply = co_await apiGet(
        QStringLiteral("/chat/pending-questions?conversationId=%1").arg(conversationId));
    co_return listOf(valueAt(reply, "questions"));
}

QCoro::Task<void> ApiClient::answerQuestion(QString toolCallId, Json answers,
                                            QString conversationId) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["toolCallId"] = utf8(toolCallId);
    body["answers"] = std::move(answers);
    body["conversationId"] = utf8(conversationId);
    co_await postUnchecked(self, QStringLiteral("/chat/answer-question"), std::move(body));
}

QCoro::Task<void> ApiClient::cancelQuestion(QString toolCallId) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["toolCallId"] = utf8(toolCallId);
    co_await postUnchecked(self, QStringLiteral("/chat/cancel-question"), std::move(body));
}

QCoro::Task<void> ApiClient::resolveBlockQuestion(QString toolCallId, QString answerText,
                                                  QString conversationId) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["toolCallId"] = utf8(toolCallId);
    body["answerText"] = utf8(answerText);
    body["conversationId"] = utf8(conversationId);
    co_await postUnchecked(self, QStringLiteral("/chat/resolve-block-question"), std::move(body));
}

QCoro::Task<qint64> ApiClient::unreadCount() {
    auto self = shared_from_this();
    const Json reply = co_await limitedGet(self, QStringLiteral("/notifications/unread-count"));
    const Json& count = valueAt(reply, "count");
    co_return count.is_number_integer() ? count.get<qint64>() : 0;
}

QCoro::Task<Json> ApiClient::generationActive(QString sessionId) {
    auto self = shared_from_this();
    try {
        const Json reply = co_await limitedGet(
            self, QStringLiteral("/chat/generation-active?kind=de&sid=") + queryValue(sessionId));
        if (reply.is_object())
            co_return reply;
    } catch (...) {
        // Unknown counts as not generating here; the common check has already run any 401.
        logDroppedFailure(lcApi, QStringLiteral("the generation check failed; counted as not "
                                                "generating"));
    }
    co_return Json{{"active", false}};
}

QCoro::Task<std::optional<bool>> ApiClient::checkGenerationActive(QString sessionId) {
    auto self = shared_from_this();
    try {
        const Json reply = co_await limitedGet(
            self, QStringLiteral("/chat/generation-active?kind=de&sid=") + queryValue(sessionId));
        if (reply.is_object())
            co_return std::optional<bool>(flagAt(reply, "active"));
    } catch (...) {
        // Unknown: the caller decides what an unanswered check means.
        logDroppedFailure(lcApi, QStringLiteral("the generation check failed; answered unknown"));
    }
    co_return std::nullopt;
}

QCoro::Task<void> ApiClient::cancelStream(QString kind, QString sid) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["kind"] = utf8(kind);
    body["sid"] = utf8(sid);
    co_await postUnchecked(self, QStringLiteral("/chat/cancel"), std::move(body));
}

QCoro::Task<QList<Attachment>> ApiClient::uploadBytes(QString fileName, QByteArray bytes) {
    auto self = shared_from_this();
    HttpRequest req = uploadRequest(*this);
    setFilePart(req, fileName, bytes);
    const QList<Attachment> uploaded = co_await uploadOne(self, std::move(req));
    co_return uploaded;
}

QCoro::Task<QList<Attachment>> ApiClient::upload(QStringList paths) {
    auto self = shared_from_this();
    QList<Attachment> out;
    for (const QString& path : paths) {
        HttpRequest req = uploadRequest(*this);
        setFilePartFromDisk(req, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), path);
        const QList<Attachment> uploaded = co_await uploadOne(self, std::move(req));
        out.append(uploaded);
    }
    co_return out;
}

QCoro::Task<QString> ApiClient::transcribeVoice(QString key, std::optional<QString> mimeType,
                                                std::optional<QString> name) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["key"] = utf8(key);
    if (name)
        body["name"] = utf8(*name);
    if (mimeType)
        body["mimeType"] = utf8(*mimeType);
    const Json reply = co_await apiPost(QStringLiteral("/chat/voice-transcript"), std::move(body));
    raiseErrorField(reply);
    co_return textAt(reply, "transcript");
}

QCoro::Task<void> ApiClient::changePassword(QString currentPassword, QString newPassword) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["currentPassword"] = utf8(currentPassword);
    body["newPassword"] = utf8(newPassword);
    HttpRequest req = request("POST", QStringLiteral("/auth/change-password"));
    req.body = dumpJson(body);
    const HttpResponse response = co_await http_.send(std::move(req));
    // A refusal ("wrong current password") says why in its "error" text, which the form shows
    // as the other forms do, rather than "HTTP 400: {...}". A 401 still ends the session.
    if (response.status >= 400 && response.status != 401) {
        if (const std::optional<Json> refusal = parseJson(response.body);
            refusal && !textOf(valueAt(*refusal, "error")).isEmpty())
            raiseErrorField(*refusal);
    }
    const Json reply = checkedJson(response);
    raiseErrorField(reply);
}

QCoro::Task<std::optional<QString>> ApiClient::attachmentUrl(QString key) {
    auto self = shared_from_this();
    try {
        const Json reply =
            co_await apiGet(QStringLiteral("/chat/attachment-url?key=") + queryValue(key));
        co_return optText(reply, {"url"});
    } catch (...) {
        // No link; a 401 has already ended the session through the common check.
        logDroppedFailure(lcApi, QStringLiteral("asking for an attachment's address failed; "
                                                "no link"));
    }
    co_return std::nullopt;
}

QCoro::Task<ApiClient::IntelUnread> ApiClient::checkedIntelUnread() {
    auto self = shared_from_this();
    const QByteArray body = co_await apiGetBody(QStringLiteral("/intel/unread"));
    const std::optional<Json> reply = parseJson(body);
    if (!reply)
        throw ApiError(QStringLiteral("服务器回复不是有效的 JSON"));
    raiseRefusal(*reply);
    IntelUnread out;
    const Json& count = valueAt(*reply, "count");
    const Json& latest = valueAt(*reply, "latestAt");
    if (count.is_number_integer())
        out.count = count.get<qint64>();
    if (latest.is_string())
        out.latestAt = qs(latest.get<std::string>());
    co_return out;
}

QCoro::Task<ApiClient::IntelUnread> ApiClient::intelUnread() {
    auto self = shared_from_this();
    IntelUnread out;
    try {
        out = co_await checkedIntelUnread();
    } catch (...) {
        logDroppedFailure(lcApi, QStringLiteral("the intelligence count failed; counted as none"));
        out = IntelUnread{};
    }
    co_return out;
}

// ---- local commands

QCoro::Task<void> ApiClient::reportToolStream(QString toolCallId, QString chunk, bool isStderr) {
    if (toolCallId.isEmpty())
        co_return;
    auto self = shared_from_this();
    Json body = Json::object();
    body["toolCallId"] = utf8(toolCallId);
    body["chunk"] = utf8(chunk);
    body["stream"] = isStderr ? "stderr" : "stdout";
    co_await postUnchecked(self, QStringLiteral("/agent/client/tool-stream"), std::move(body));
}

QCoro::Task<void> ApiClient::reportToolResult(QString toolCallId, int code, std::string stdoutText,
                                              std::string stderrText) {
    if (toolCallId.isEmpty())
        co_return;
    auto self = shared_from_this();
    Json body = Json::object();
    body["toolCallId"] = utf8(toolCallId);
    body["code"] = code;
    body["stdout"] = std::move(stdoutText);
    body["stderr"] = std::move(stderrText);
    co_await postUnchecked(self, QStringLiteral("/agent/client/tool-result"), std::move(body));
}

QCoro::Task<void> ApiClient::rejectLocalTool(LocalToolInvoke invoke) {
    auto self = shared_from_this();
    try {
        co_await reportToolResult(invoke.toolCallId, 1, std::string(),
                                  utf8(QStringLiteral("用户已拒绝在本机执行该操作")));
    } catch (const std::exception&) {
        logDroppedFailure(lcApi, QStringLiteral("reporting a refused local command failed; the "
                                                "refusal is lost"));
    }
}

} // namespace torvane
