#include "api/sse_stream.h"

#include "api/api_client.h"
#include "api/api_error.h"
#include "api/http_stack.h"
#include "platform/timing.h"

namespace torvane {

namespace {

// The bytes up to the last whole UTF-8 character: a body cut short (at its size bound or its
// time limit) must not end in a broken character of our making.
QByteArray wholeCharacters(QByteArray bytes) {
    qsizetype lead = bytes.size();
    int continuation = 0;
    while (lead > 0 && continuation < 3 && (static_cast<uchar>(bytes[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return bytes;
    const auto first = static_cast<uchar>(bytes[lead - 1]);
    const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length > 1 && continuation < length - 1)
        bytes.truncate(lead - 1);
    return bytes;
}

} // namespace

SseStream::SseStream(std::shared_ptr<ApiClient> client, HttpRequest request, Kind kind)
    : client_(std::move(client))
    , request_(std::move(request))
    , kind_(kind) {
    // A stream is taken as it comes; its frames are bounded instead of its length.
    request_.maxBodyBytes = 0;
    if (!request_.stallLimit)
        request_.stallLimit = StallLimit::idle(kIdleLimit);
    bodyLimit_.setSingleShot(true);
    connect(&bodyLimit_, &QTimer::timeout, this, &SseStream::onBodyLimit);
}

SseStream::~SseStream() {
    releaseReply();
}

void SseStream::start() {
    if (state_ != State::Idle)
        return;
    state_ = State::Running;
    // Tokens come one per packet, often every few milliseconds; waking for each cost more than
    // handling it, and nothing shows them sooner: a streamed reply renders at most every 50 ms.
    request_.readRestMs = kReadRestMs;
    HttpReply* reply = client_->http().start(request_);
    reply_ = reply;
    connect(reply, &HttpReply::started, this, &SseStream::onStarted);
    connect(reply, &HttpReply::readyRead, this, &SseStream::onReadyRead);
    connect(reply, &HttpReply::finished, this, &SseStream::onFinished);
}

void SseStream::cancel() {
    if (state_ != State::Idle && state_ != State::Running)
        return;
    state_ = State::Cancelled;
    releaseReply();
    client_.reset();
}

void SseStream::releaseReply() {
    bodyLimit_.stop();
    if (!reply_)
        return;
    HttpReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    // The reply may be the one emitting right now: stop it, delete it from the event loop.
    reply->abort();
    reply->deleteLater();
}

void SseStream::onStarted() {
    if (state_ != State::Running || !reply_)
        return;
    status_ = reply_->status();
    if (status_ < 400) {
        phase_ = Phase::Streaming;
        emit opened();
        return;
    }
    phase_ = Phase::ErrorBody;
    bodyLimit_.start(Timing::scaled(kBodyReadLimit));
}

bool SseStream::keepsErrorBody() const {
    return kind_ == Kind::Resume || (kind_ == Kind::Post && status_ != 401);
}

void SseStream::onReadyRead() {
    if (state_ != State::Running || !reply_)
        return;
    const QByteArray bytes = reply_->readAll();
    switch (phase_) {
    case Phase::Head:
        break;
    case Phase::ErrorBody:
        if (!keepsErrorBody())
            break;
        errorBody_.append(bytes);
        if (errorBody_.size() >= kMaxErrorBodyBytes) {
            errorBody_ = wholeCharacters(errorBody_.left(kMaxErrorBodyBytes));
            failWith(statusFailure(BodyOutcome::Capped, std::nullopt));
        }
        break;
    case Phase::Streaming:
        if (answerPossible_) {
            answerBody_.append(bytes);
            if (answerBody_.size() > kMaxAnswerBytes)
                dropAnswer();
        }
        try {
            parser_.feed(bytes);
        } catch (...) {
            pendingFailure_ = std::current_exception();
            replyDone_ = true;
            releaseReply();
        }
        if (!delivering_)
            deliver();
        break;
    }
}

void SseStream::onFinished() {
    if (state_ != State::Running || !reply_)
        return;
    const std::optional<NetworkError> error = reply_->error();
    if (!reply_->isStarted()) { // no reply at all, after the stack's retries
        failWith(error ? std::make_exception_ptr(*error)
                       : std::make_exception_ptr(ApiError(QStringLiteral("服务器没有回复"))));
        return;
    }
    if (phase_ == Phase::ErrorBody) {
        const QPointer<SseStream> self(this);
        onReadyRead(); // may reach the body's size bound and fail
        if (self && state_ == State::Running)
            failWith(statusFailure(error ? BodyOutcome::Failed : BodyOutcome::Complete, error));
        return;
    }
    // Streaming: the bytes still held come first, then the end or the transport's error.
    const QPointer<SseStream> self(this);
    onReadyRead();
    if (!self || state_ != State::Running || replyDone_)
        return;
    replyDone_ = true;
    if (error)
        pendingFailure_ = std::make_exception_ptr(*error);
    releaseReply();
    if (!delivering_)
        deliver();
}

void SseStream::onBodyLimit() {
    if (state_ != State::Running || phase_ != Phase::ErrorBody)
        return;
    if (reply_ && keepsErrorBody())
        errorBody_.append(reply_->readAll());
    errorBody_ = wholeCharacters(errorBody_.left(kMaxErrorBodyBytes));
    failWith(statusFailure(BodyOutcome::TimedOut, std::nullopt));
}

std::exception_ptr SseStream::statusFailure(BodyOutcome outcome,
                                            std::optional<NetworkError> readError) {
    try {
        switch (kind_) {
        case Kind::Post:
            if (status_ == 401) {
                // The common check ends the session (the hook learns the token) and raises.
                client_->checkedJson(HttpResponse{401, {}, {}});
            }
            if (outcome == BodyOutcome::Failed && readError)
                throw *readError;
            // At the time limit what came so far stands for the body.
            client_->checkedJson(HttpResponse{status_, {}, errorBody_});
            break;
        case Kind::Resume:
            if (outcome == BodyOutcome::Failed)
                throw ApiError(QStringLiteral("HTTP %1").arg(status_));
            // At the time limit the body counts as empty; malformed bytes are replaced.
            throw httpStatusError(status_, outcome == BodyOutcome::TimedOut
                                               ? QString()
                                               : QString::fromUtf8(errorBody_));
        case Kind::Events:
            break;
        }
        throw ApiError(QStringLiteral("HTTP %1").arg(status_));
    } catch (...) {
        return std::current_exception();
    }
}

void SseStream::deliver() {
    delivering_ = true;
    const QPointer<SseStream> self(this);
    // One event object for this turn, refilled frame by frame (it lives on this stack, so a
    // listener that deletes the stream still holds a valid event).
    SSEEvent next;
    while (state_ == State::Running) {
        try {
            if (!parser_.next(next))
                break;
        } catch (...) { // a frame past its size bound
            pendingFailure_ = std::current_exception();
            replyDone_ = true;
            releaseReply();
            break;
        }
        if (answerPossible_)
            dropAnswer(); // a stream of events after all
        emit event(next);
        if (!self) // deleted by a listener
            return;
    }
    delivering_ = false;
    if (state_ == State::Running && replyDone_)
        conclude();
}

void SseStream::conclude() {
    if (pendingFailure_) {
        failWith(pendingFailure_);
        return;
    }
    state_ = State::Ended;
    if (answerPossible_ && !answerBody_.isEmpty())
        answer_ = parseJson(answerBody_);
    dropAnswer();
    const auto keepClient = std::move(client_); // released only after the listeners ran
    releaseReply();
    emit ended();
}

void SseStream::dropAnswer() {
    answerPossible_ = false;
    answerBody_ = QByteArray();
}

void SseStream::failWith(std::exception_ptr error) {
    state_ = State::Failed;
    error_ = std::move(error);
    const auto keepClient = std::move(client_);
    releaseReply();
    emit failed(failureText(error_));
}

} // namespace torvane
