/*
 * Implements the client's calls for the panels: approvals, tasks, notifications, intelligence
 * cards and consultations, reception and help feedback. Lists go through readListReply, which
 * digests the body and reads it off the GUI thread, or through listReplyJson, which parses it
 * whole; either raises on a body that is not JSON and on a stated refusal. Writes post through
 * apiPost or postEmpty and then raise any refusal the reply states. intelCards,
 * intelConsultations, receptionQueue and receptionLeads catch every failure of their checked
 * counterparts, log it and give an empty result. Guest calls build bare requests with guestRequest
 * and carry the guest token instead of the user's headers.
 */
#include "api/api_client.h"

#include "api/json_read.h"
#include "api/list_reply.h"
#include "api/multipart.h"
#include "api/url_path.h"
#include "util/log_categories.h"

#include <QRegularExpression>

namespace torvane {

namespace {

// A POST with the common headers and no body at all, through the common check.
QCoro::Task<Json> postEmpty(std::shared_ptr<ApiClient> client, QString path) {
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(client->base() + path);
    req.headers = client->authHeaders();
    // req.body is left as constructed, so nothing is sent as the body; checkedJson then applies
    // the client's common checks to the response.
    const HttpResponse response = co_await client->http().send(std::move(req));
    co_return client->checkedJson(response);
}

// A request that carries none of the client's headers: the guest calls address the server with
// their own token, never the user's.
HttpRequest guestRequest(const ApiClient& client, QByteArray method, const QString& path) {
    // Only method and URL are set: headers stay empty, so the user's token never reaches the guest
    // endpoints, and callers add what they need.
    HttpRequest req;
    req.method = std::move(method);
    req.url = QUrl(client.base() + path);
    return req;
}

void addGuestHeaders(HttpRequest& req, const QString& guestToken) {
    // Replaces any headers rather than appending, so the request carries exactly these two, with
    // the guest token as the bearer.
    req.headers = {{"Content-Type", "application/json"},
                   {"Authorization", "Bearer " + guestToken.toUtf8()}};
}

QList<Json> rawList(const Json& value) {
    // Copies each element of a JSON array as it is; any other value, null included, gives the
    // empty list.
    QList<Json> out;
    if (value.is_array()) {
        for (const Json& element : value)
            out.append(element);
    }
    return out;
}

// A consultation id: a JSON integer as it is, anything else as strict decimal text.
qint64 consultationId(const Json& id) {
    // A JSON integer that lenientInt reads is taken directly; one it does not read falls through
    // to the text check below.
    if (id.is_number_integer()) {
        if (const std::optional<qint64> value = lenientInt(id))
            return *value;
    }
    // The pattern must match as well as toLongLong succeeding: an optional sign and digits only.
    // Example: " 42 " trims to "42" and gives 42, while "4.2" or a twenty-digit value fails
    // toLongLong and raises.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = textOf(id).trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // The message shows the untrimmed text of the id, not the trimmed form that was checked.
    if (!ok || !decimal.match(text).hasMatch())
        throw ClientFailure(QStringLiteral("咨询编号格式有误：%1").arg(textOf(id)));
    return value;
}

// The JSON of a list reply read whole, its refusal raised. A body that is not JSON (a proxy's
// page) is no answer at all: read as the empty queue it would tell the workbench that the user
// is no receptionist, as the empty history that there is none.
QCoro::Task<Json> listReplyJson(std::shared_ptr<ApiClient> client, QString path) {
    const QByteArray body = co_await client->apiGetBody(std::move(path));
    // The body is parsed once as a whole tree, unlike readListReply, and nothing is remembered
    // between calls.
    std::optional<Json> reply = parseJson(body);
    // An unparsable body raises notAListError, the same failure readListReply gives.
    if (!reply)
        throw notAListError();
    // The refusal is raised before any record is read, so a refused load never looks like an empty
    // queue or history.
    raiseRefusal(*reply);
    co_return std::move(*reply);
}

ReceptionQueue receptionQueueOf(const Json& reply) {
    // A JSON reply that is not an object, such as an array, is read as ReceptionQueue::empty()
    // rather than failing.
    if (!reply.is_object())
        return ReceptionQueue::empty();
    ReceptionQueue queue;
    queue.items = recordsIn<ReceptionSession>(reply, "items");
    // Either spelling counts, and only a JSON boolean true; a string "true" or a number reads as
    // false.
    queue.isReceptionist = flagAt(reply, "isReceptionist") || flagAt(reply, "is_receptionist");
    return queue;
}

} // namespace

// ---- approvals and tasks

QCoro::Task<QList<Approval>> ApiClient::approvals(QString status) {
    // self holds a shared pointer in the coroutine frame, so the client stays alive across every
    // await of the call.
    auto self = shared_from_this();
    ListCall call;
    // "mine" selects its own path; every other status, empty included, becomes a status query,
    // e.g. "pending" gives /approvals?status= followed by queryValue("pending").
    call.path = status == QLatin1String("mine")
                    ? QStringLiteral("/approvals/mine")
                    : QStringLiteral("/approvals?status=") + queryValue(status);
    // ListCall's defaults apply: no member, so the reply itself must be the list, capped at
    // kMaxListRows and remembered by path.
    QList<Approval> list =
        co_await readListReply(shared_from_this(), std::move(call), &Approval::fromJson);
    co_return list;
}

QCoro::Task<Approval> ApiClient::approvalDetail(qint64 approvalId) {
    auto self = shared_from_this();
    const Json reply = co_await apiGet(QStringLiteral("/approvals/") + pathSegment(approvalId));
    // A reply that is not an object is read as an empty object, so Approval::fromJson always
    // receives an object.
    co_return Approval::fromJson(reply.is_object() ? reply : Json::object());
}

QCoro::Task<void> ApiClient::postComment(qint64 approvalId, QString content) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["content"] = utf8(content);
    const Json reply = co_await apiPost(QStringLiteral("/approvals/") + pathSegment(approvalId) +
                                            QStringLiteral("/comments"),
                                        std::move(body));
    // A stated error or a false ok in the reply raises here, even after apiPost has returned it.
    raiseRefusal(reply);
}

QCoro::Task<void> ApiClient::resolveApproval(qint64 approvalId, QString decision,
                                             std::optional<QString> reason) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["decision"] = utf8(decision);
    // The reason member is left out entirely when none is given, rather than sent as null or
    // empty.
    if (reason)
        body["reason"] = utf8(*reason);
    const Json reply = co_await apiPost(QStringLiteral("/approvals/") + pathSegment(approvalId) +
                                            QStringLiteral("/resolve"),
                                        std::move(body));
    raiseRefusal(reply);
}

QCoro::Task<TaskListResult> ApiClient::tasks(QString query) {
    auto self = shared_from_this();
    QString path = QStringLiteral("/tasks");
    // An empty query asks for the whole board at /tasks.
    if (!query.isEmpty())
        path += QStringLiteral("?q=") + queryValue(query);
    ListCall call;
    call.path = std::move(path);
    // The cards sit under this member of the top object; a reply of any other shape reads as no
    // cards.
    call.member = "cards";
    call.remember = query.isEmpty(); // each search is asked once
    QList<TaskCard> cards =
        co_await readListReply(shared_from_this(), std::move(call), &TaskCard::fromJson);
    co_return TaskListResult{std::move(cards)};
}

QCoro::Task<void> ApiClient::cancelTask(qint64 taskId) {
    auto self = shared_from_this();
    // An empty JSON object is posted as the body, unlike postEmpty, which sends none.
    const Json reply = co_await apiPost(QStringLiteral("/tasks/") + pathSegment(taskId) +
                                            QStringLiteral("/cancel"),
                                        Json::object());
    raiseRefusal(reply);
}

// ---- notifications

QCoro::Task<QList<AppNotification>> ApiClient::notifications() {
    auto self = shared_from_this();
    ListCall call;
    call.path = QStringLiteral("/notifications");
    QList<AppNotification> list =
        co_await readListReply(shared_from_this(), std::move(call), &AppNotification::fromJson);
    co_return list;
}

QCoro::Task<void> ApiClient::markRead(qint64 notificationId) {
    auto self = shared_from_this();
    // Only the send is awaited: the response is not inspected, so the task completes whatever
    // status comes back, apart from what send raises.
    HttpRequest req = request("POST", QStringLiteral("/notifications/") +
                                          pathSegment(notificationId) + QStringLiteral("/read"));
    const HttpResponse ignored = co_await http_.send(std::move(req));
    Q_UNUSED(ignored);
}

QCoro::Task<void> ApiClient::markAllRead() {
    auto self = shared_from_this();
    // As in markRead, the response is awaited and discarded.
    HttpRequest req = request("POST", QStringLiteral("/notifications/read-all"));
    const HttpResponse ignored = co_await http_.send(std::move(req));
    Q_UNUSED(ignored);
}

// ---- intelligence

QCoro::Task<IntelCardList> ApiClient::checkedIntelCards(QString category) {
    ListCall call;
    call.path = QStringLiteral("/intel/cards");
    // Any category but "all" adds a filter query, and each such path is remembered separately;
    // "all" asks for the unfiltered feed.
    if (category != QLatin1String("all"))
        call.path += QStringLiteral("?category=") + queryValue(category);
    // The cards sit under "items" of the top object.
    call.member = "items";
    // The feed can hold thousands of cards, polled every few seconds.
    QList<IntelCard> items =
        co_await readListReply(shared_from_this(), std::move(call), &IntelCard::fromJson);
    co_return IntelCardList{std::move(items)};
}

QCoro::Task<IntelCardList> ApiClient::intelCards(QString category) {
    auto self = shared_from_this();
    try {
        IntelCardList cards = co_await checkedIntelCards(std::move(category));
        co_return cards;
    } catch (...) {
        // Every failure, a refusal and a body that is not JSON included, is logged and becomes the
        // empty list, so a poll never raises to the screen.
        logDroppedFailure(lcApi, QStringLiteral("loading the intelligence cards failed; shown "
                                                "as none"));
    }
    co_return IntelCardList::empty();
}

QCoro::Task<void> ApiClient::markIntelRead(QString cardId) {
    auto self = shared_from_this();
    const QString path = QStringLiteral("/intel/") + pathSegment(cardId) + QStringLiteral("/read");
    // The reply is checked for a stated refusal after the bodiless post.
    const Json reply = co_await postEmpty(self, path);
    raiseRefusal(reply);
}

QCoro::Task<bool> ApiClient::toggleIntelBookmark(QString cardId) {
    auto self = shared_from_this();
    const QString path =
        QStringLiteral("/intel/") + pathSegment(cardId) + QStringLiteral("/bookmark");
    const Json reply = co_await postEmpty(self, path);
    raiseRefusal(reply);
    // True only for a JSON boolean true under "bookmarked"; a missing key, null or a string gives
    // false, once a stated refusal has already raised.
    co_return flagAt(reply, "bookmarked");
}

QCoro::Task<QList<IntelConsultation>> ApiClient::checkedIntelConsultations() {
    auto self = shared_from_this();
    // Parsed whole rather than read element by element; a body that is not JSON or a refusal
    // raises here, and intelConsultations turns that into none.
    const Json reply = co_await listReplyJson(self, QStringLiteral("/intel/consultations"));
    co_return recordsIn<IntelConsultation>(reply, "items");
}

QCoro::Task<QList<IntelConsultation>> ApiClient::intelConsultations() {
    auto self = shared_from_this();
    try {
        QList<IntelConsultation> rows = co_await checkedIntelConsultations();
        co_return rows;
    } catch (...) {
        logDroppedFailure(lcApi, QStringLiteral("loading the consultations failed; shown as none"));
    }
    co_return QList<IntelConsultation>();
}

QCoro::Task<QList<IntelMsg>> ApiClient::intelConsultationMessages(qint64 consultationId) {
    auto self = shared_from_this();
    try {
        // This call has no checked counterpart: any failure of the get or of reading the records
        // gives an empty list.
        const Json reply =
            co_await apiGet(QStringLiteral("/intel/consultations/") + pathSegment(consultationId));
        co_return recordsIn<IntelMsg>(reply, "messages");
    } catch (...) {
        logDroppedFailure(lcApi, QStringLiteral("loading a consultation's messages failed; "
                                                "shown as none"));
    }
    co_return QList<IntelMsg>();
}

QCoro::Task<qint64> ApiClient::intelCreateConsultation(QString question) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["question"] = utf8(question);
    const Json reply = co_await apiPost(QStringLiteral("/intel/consultations"), std::move(body));
    // A missing id reads as null too, so both raise; any other value must then pass
    // consultationId, which may raise as well.
    const Json& id = valueAt(reply, "id");
    if (id.is_null())
        throw ApiError(QStringLiteral("创建咨询失败"));
    co_return consultationId(id);
}

std::unique_ptr<SseStream> ApiClient::intelAsk(const QString& question, const Json& history) {
    Json body = Json::object();
    body["question"] = utf8(question);
    // The history is sent as given, with no check of its shape.
    body["history"] = history;
    return streamPost(QStringLiteral("/intel/ask"), body);
}

std::unique_ptr<SseStream> ApiClient::intelConsultationAsk(qint64 consultationId,
                                                           const QString& question) {
    Json body = Json::object();
    body["question"] = utf8(question);
    return streamPost(QStringLiteral("/intel/consultations/") + pathSegment(consultationId) +
                          QStringLiteral("/ask"),
                      body);
}

// ---- reception

QCoro::Task<ReceptionQueue> ApiClient::receptionQueue(QString scope) {
    auto self = shared_from_this();
    try {
        const ReceptionQueue queue = co_await checkedReceptionQueue(std::move(scope));
        co_return queue;
    } catch (...) {
        // Polled by the panel and the workbench: a failure reads as an unknown queue.
        logDroppedFailure(lcApi, QStringLiteral("loading the reception queue failed; read as "
                                                "unknown"));
    }
    co_return ReceptionQueue::empty();
}

QCoro::Task<ReceptionQueue> ApiClient::receptionLeads() {
    auto self = shared_from_this();
    try {
        const ReceptionQueue queue = co_await checkedReceptionLeads();
        co_return queue;
    } catch (...) {
        logDroppedFailure(lcApi, QStringLiteral("loading the reception leads failed; read as "
                                                "unknown"));
    }
    co_return ReceptionQueue::empty();
}

QCoro::Task<ReceptionQueue> ApiClient::checkedReceptionQueue(QString scope) {
    auto self = shared_from_this();
    QString path = QStringLiteral("/reception/queue");
    // Only "all" changes the path; any other scope, empty included, asks for the default queue.
    if (scope == QLatin1String("all"))
        path += QStringLiteral("?scope=all");
    const Json reply = co_await listReplyJson(self, path);
    co_return receptionQueueOf(reply);
}

QCoro::Task<ReceptionQueue> ApiClient::checkedReceptionLeads() {
    auto self = shared_from_this();
    // Leads are read into the same ReceptionQueue shape as the queue, the isReceptionist flag
    // included.
    const Json reply = co_await listReplyJson(self, QStringLiteral("/reception/leads"));
    co_return receptionQueueOf(reply);
}

QCoro::Task<QList<ReceptionMessage>> ApiClient::receptionSessionMessages(QString sessionId) {
    auto self = shared_from_this();
    const QString path = QStringLiteral("/reception/session/") + pathSegment(sessionId) +
                         QStringLiteral("/messages");
    const Json reply = co_await apiGet(path);
    // Unlike the queue, this read is not wrapped: a failure of apiGet reaches the caller, and the
    // records are taken from "messages".
    co_return recordsIn<ReceptionMessage>(reply, "messages");
}

QCoro::Task<void> ApiClient::receptionReply(QString id, QString message) {
    auto self = shared_from_this();
    const QString path =
        QStringLiteral("/reception/session/") + pathSegment(id) + QStringLiteral("/reply");
    Json body = Json::object();
    body["message"] = utf8(message);
    const Json reply = co_await apiPost(path, std::move(body));
    raiseRefusal(reply);
}

QCoro::Task<void> ApiClient::receptionResolve(QString id) {
    auto self = shared_from_this();
    const QString path =
        QStringLiteral("/reception/session/") + pathSegment(id) + QStringLiteral("/resolve");
    // Posted with no body at all, then checked for a stated refusal.
    const Json reply = co_await postEmpty(self, path);
    raiseRefusal(reply);
}

// ---- help and feedback

QCoro::Task<FeedbackSession> ApiClient::feedbackSession() {
    auto self = shared_from_this();
    const Json reply = co_await postEmpty(self, QStringLiteral("/feedback/session"));
    // A reply without a non-null sessionId is a failure, not a session with no id.
    if (valueAt(reply, "sessionId").is_null())
        throw ApiError(QStringLiteral("创建反馈会话失败"));
    co_return FeedbackSession::fromJson(reply);
}

QCoro::Task<QList<Json>> ApiClient::feedbackMessages(qint64 guestSessionId) {
    auto self = shared_from_this();
    const Json reply = co_await apiGet(QStringLiteral("/feedback/messages?sessionId=") +
                                       pathSegment(guestSessionId));
    // Missing or non-array messages give the empty list through rawList, and each message is left
    // as raw JSON.
    co_return rawList(valueAt(reply, "messages"));
}

std::unique_ptr<SseStream> ApiClient::feedbackStream(qint64 guestSessionId,
                                                     const QString& guestToken) {
    // No header at all: the guest token travels in the query, and a refusal never ends the
    // user's session.
    HttpRequest req = guestRequest(*this, "GET",
                                   QStringLiteral("/guest/session/") + pathSegment(guestSessionId) +
                                       QStringLiteral("/stream?token=") + queryValue(guestToken));
    return std::make_unique<SseStream>(shared_from_this(), std::move(req), SseStream::Kind::Resume);
}

QCoro::Task<void> ApiClient::feedbackSend(qint64 guestSessionId, QString guestToken,
                                          QString message, QList<Attachment> attachments) {
    auto self = shared_from_this();
    HttpRequest req = guestRequest(*this, "POST",
                                   QStringLiteral("/guest/session/") + pathSegment(guestSessionId) +
                                       QStringLiteral("/message"));
    // The headers are set after guestRequest, replacing its empty list with the JSON type and the
    // guest bearer.
    addGuestHeaders(req, guestToken);
    Json body = Json::object();
    body["message"] = utf8(message);
    // No attachments member is sent for an empty list.
    if (!attachments.isEmpty())
        body["attachments"] = attachmentsJson(attachments);
    req.body = dumpJson(body);
    const HttpResponse response = co_await http_.send(std::move(req));
    // Any status from 400 up raises a bare "HTTP <status>" text; a lower status counts as sent,
    // and its body is not read.
    if (response.status >= 400)
        throw ApiError(QStringLiteral("HTTP %1").arg(response.status));
}

QCoro::Task<void> ApiClient::feedbackHandoff(qint64 guestSessionId, QString guestToken) {
    auto self = shared_from_this();
    HttpRequest req = guestRequest(*this, "POST", QStringLiteral("/guest/handoff"));
    addGuestHeaders(req, guestToken);
    Json body = Json::object();
    // The session id goes in as a JSON number, and the token travels both in the body and in the
    // header.
    body["sessionId"] = guestSessionId;
    body["token"] = utf8(guestToken);
    req.body = dumpJson(body);
    const HttpResponse response = co_await http_.send(std::move(req));
    if (response.status >= 400)
        throw ApiError(QStringLiteral("HTTP %1").arg(response.status));
}

QCoro::Task<Attachment> ApiClient::feedbackUpload(QString path) {
    auto self = shared_from_this();
    HttpRequest req = guestRequest(*this, "POST", QStringLiteral("/feedback/attachment"));
    // The user's bearer token is added only when the client holds one; no other client header is
    // sent.
    if (token_)
        req.headers.append({"Authorization", "Bearer " + token_->toUtf8()});
    // The part's file name is what follows the last slash, e.g. "/tmp/shot.png" gives "shot.png";
    // a path without a slash is used whole, as lastIndexOf's -1 plus one is zero. An unopenable
    // file raises before anything is sent.
    setFilePartFromDisk(req, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), path);
    const HttpResponse response = co_await http_.send(std::move(req));

    // Both decodings happen before the status check: the text feeds httpStatusError, and the parse
    // feeds the server's own error.
    const QString text = decodeUtf8Strict(response.body);
    const std::optional<Json> reply = parseJson(response.body);
    // A refused upload fails with the server's words; it never becomes an attachment that is
    // then sent. A 401 here does not end the session.
    if (response.status >= 400) {
        if (reply && !valueAt(*reply, "error").is_null())
            throw ApiError(textOf(valueAt(*reply, "error")));
        throw httpStatusError(response.status, text);
    }
    // A success status with a body that is not JSON still fails.
    if (!reply)
        throw ApiError(QStringLiteral("服务器回复不是有效的 JSON"));
    // An error member fails the upload even under a success status.
    if (!valueAt(*reply, "error").is_null())
        throw ApiError(textOf(valueAt(*reply, "error")));
    // Only an object with a non-null key becomes an attachment.
    if (!reply->is_object() || valueAt(*reply, "key").is_null())
        throw ApiError(QStringLiteral("附件上传失败"));
    co_return Attachment::fromJson(*reply);
}

QCoro::Task<std::optional<QString>> ApiClient::feedbackAttachmentUrl(QString key,
                                                                     QString guestToken) {
    auto self = shared_from_this();
    HttpRequest req = guestRequest(*this, "GET",
                                   QStringLiteral("/guest/attachment?key=") + queryValue(key) +
                                       QStringLiteral("&token=") + queryValue(guestToken));
    const HttpResponse response = co_await http_.send(std::move(req));
    const QString text = decodeUtf8Strict(response.body);
    // The status is checked before the body is parsed, so an error page raises with its text.
    if (response.status >= 400)
        throw httpStatusError(response.status, text);
    const std::optional<Json> reply = parseJson(response.body);
    // A body that is not JSON gives no link rather than raising.
    if (!reply)
        co_return std::nullopt;
    // The screens load and open this link: only web addresses are handed on.
    const std::optional<QString> url = optText(*reply, {"url"});
    // A missing url, a null one or one that is not a web address all give nothing.
    if (!url || !isWebUrl(*url))
        co_return std::nullopt;
    co_return url;
}

} // namespace torvane
