#include "api/api_client.h"

#include "api/url_path.h"

#include <QCoreApplication>

namespace torvane {

namespace {

Json attachmentsOrNull(const std::optional<QList<Attachment>>& attachments) {
    return attachments ? attachmentsJson(*attachments) : Json(nullptr);
}

QByteArray bearer(const std::optional<QString>& token) {
    return "Bearer " + token->toUtf8();
}

} // namespace

std::unique_ptr<SseStream> ApiClient::streamPost(const QString& path, const Json& body) {
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(base() + path);
    req.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (token_)
        req.headers.append({"Authorization", bearer(token_)});
    req.body = dumpJson(body);
    return std::make_unique<SseStream>(shared_from_this(), std::move(req), SseStream::Kind::Post);
}

std::unique_ptr<SseStream> ApiClient::streamDEMessage(qint64 digitalEmployeeId,
                                                      std::optional<qint64> sessionId,
                                                      const QString& message,
                                                      const DEMessageOptions& options) {
    Json body = Json::object();
    body["digitalEmployeeId"] = digitalEmployeeId;
    body["sessionId"] = sessionId ? Json(*sessionId) : Json(nullptr);
    body["message"] = utf8(message);
    body["attachments"] = attachmentsOrNull(options.attachments);
    body["archive"] = false;
    if (options.grade)
        body["grade"] = utf8(*options.grade);
    if (options.track)
        body["track"] = utf8(*options.track);
    if (options.appendToPaperId)
        body["appendToPaperId"] = *options.appendToPaperId;
    return streamPost(QStringLiteral("/chat"), body);
}

std::unique_ptr<SseStream>
ApiClient::streamGroupMessage(qint64 groupId, const QString& message,
                              const std::optional<QList<Attachment>>& attachments) {
    Json body = Json::object();
    body["message"] = utf8(message);
    body["attachments"] = attachmentsOrNull(attachments);
    body["archive"] = false;
    return streamPost(QStringLiteral("/chat/group/%1/message").arg(groupId), body);
}

std::unique_ptr<SseStream> ApiClient::resume(const QString& sessionId) {
    HttpRequest req;
    req.url = QUrl(base() + QStringLiteral("/chat/resume?kind=de&sid=") + queryValue(sessionId));
    req.headers = {{"Accept", "text/event-stream"}};
    if (token_)
        req.headers.append({"Authorization", bearer(token_)});
    return std::make_unique<SseStream>(shared_from_this(), std::move(req), SseStream::Kind::Resume);
}

std::unique_ptr<SseStream> ApiClient::events() {
    // The event stream carries no authorization header: the token goes in the query.
    HttpRequest req;
    req.url =
        QUrl(base() + QStringLiteral("/events?token=") + queryValue(token_.value_or(QString())));
    return std::make_unique<SseStream>(shared_from_this(), std::move(req), SseStream::Kind::Events);
}

SseStream* ApiClient::runDetached(std::unique_ptr<SseStream> owned) {
    SseStream* stream = owned.release();
    stream->setParent(QCoreApplication::instance());
    const auto finish = [stream] { stream->deleteLater(); };
    connect(stream, &SseStream::ended, stream, finish);
    connect(stream, &SseStream::failed, stream, finish);
    // Nobody reads it any more once the token it carries is no longer the session's.
    connect(this, &ApiClient::sessionEnded, stream, [stream] {
        stream->cancel();
        stream->deleteLater();
    });
    // No reader gives up on a detached stream: like every stream it fails after
    // SseStream::kIdleLimit without a byte, so a server that goes quiet does not keep it.
    return stream;
}

} // namespace torvane
