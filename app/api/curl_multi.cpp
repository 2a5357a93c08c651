#include "api/curl_multi.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace torvane {

namespace {
// Connections per host, as the server's admins expect from one client.
constexpr long kMaxHostConnections = 16;
// Kept connections over all hosts. curl's own bound follows the number of transfers running:
// after a burst it closed all but a few, and the next burst connected again.
constexpr long kMaxKeptConnections = 4 * kMaxHostConnections;
} // namespace

CurlMulti::CurlMulti(QObject* parent)
    : QObject(parent)
    , multi_(curl_multi_init()) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti() {
    for (auto& [easy, transfer] : transfers_)
        curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    for (auto& [fd, w] : watches_) {
        delete w.read;
        delete w.write;
        delete w.rest;
    }
    watches_.clear();
    curl_multi_cleanup(multi_);
}

void CurlMulti::add(CURL* easy, QObject* owner, DoneHandler done, int readRestMs) {
    transfers_[easy] = Transfer{owner, std::move(done), readRestMs};
    // A connection keeps the callback of the transfer that opened it.
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::onCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_multi_add_handle(multi_, easy);
    // curl asks for a timeout through onTimer; the first action starts the transfer.
}

void CurlMulti::remove(CURL* easy) {
    if (transfers_.erase(easy) > 0)
        curl_multi_remove_handle(multi_, easy);
}

int CurlMulti::onSocket(CURL* easy, curl_socket_t fd, int what, void* self, void*) {
    auto* me = static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        me->pause(fd);
    } else {
        const auto transfer = me->transfers_.find(easy);
        me->watch(fd, what, transfer == me->transfers_.end() ? 0 : transfer->second.readRestMs);
    }
    return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self) {
    auto* me = static_cast<CurlMulti*>(self);
    // Never act from inside curl: even a zero timeout goes through the event loop.
    if (timeoutMs < 0)
        me->timer_.stop();
    else
        me->timer_.start(static_cast<int>(timeoutMs));
    return 0;
}

void CurlMulti::watch(curl_socket_t fd, int what, int readRestMs) {
    Watch& w = watches_[fd];
    w.wantsRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    w.readRestMs = readRestMs;
    if (!w.read) {
        w.read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this, [this, fd] {
            const QPointer<CurlMulti> self(this);
            act(fd, CURL_CSELECT_IN); // may delete this
            if (self)
                startResting(fd);
        });
        w.write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this,
                [this, fd] { act(fd, CURL_CSELECT_OUT); });
    }
    w.read->setEnabled(w.wantsRead && !w.resting);
    w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMulti::startResting(curl_socket_t fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.readRestMs <= 0 || !it->second.wantsRead ||
        it->second.resting)
        return;
    Watch& w = it->second;
    if (!w.rest) {
        w.rest = new QTimer(this);
        w.rest->setSingleShot(true);
        connect(w.rest, &QTimer::timeout, this, [this, fd] { readAfterRest(fd); });
    }
    w.resting = true;
    w.read->setEnabled(false);
    w.rest->start(w.readRestMs);
}

void CurlMulti::readAfterRest(curl_socket_t fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end() || !it->second.resting)
        return;
    if (!it->second.wantsRead) {
        it->second.resting = false; // watch() turns the notifier on when curl wants to read
        return;
    }
    const QPointer<CurlMulti> self(this);
    const bool delivered = act(fd, CURL_CSELECT_IN); // may delete this
    if (!self)
        return;
    const auto again = watches_.find(fd);
    if (again == watches_.end() || !again->second.resting)
        return;
    Watch& w = again->second;
    if (delivered && w.wantsRead) {
        w.rest->start(w.readRestMs); // still coming: read again after the next rest
        return;
    }
    w.resting = false;
    w.read->setEnabled(w.wantsRead);
}

int CurlMulti::onCloseSocket(void* self, curl_socket_t fd) {
    static_cast<CurlMulti*>(self)->unwatch(fd);
    return ::close(fd);
}

void CurlMulti::pause(curl_socket_t fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end())
        return;
    Watch& w = it->second;
    w.wantsRead = false;
    w.resting = false;
    w.read->setEnabled(false);
    w.write->setEnabled(false);
    if (w.rest)
        w.rest->stop();
}

void CurlMulti::unwatch(curl_socket_t fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end())
        return;
    // The notifier may be the one whose signal is running right now.
    for (QSocketNotifier* n : {it->second.read, it->second.write}) {
        n->setEnabled(false);
        n->deleteLater();
    }
    if (QTimer* rest = it->second.rest) {
        rest->stop();
        rest->deleteLater(); // its timeout may be what runs right now
    }
    watches_.erase(it);
}

void CurlMulti::afterAction(QObject* guard, std::function<void()> task) {
    if (!acting_) {
        QMetaObject::invokeMethod(guard, std::move(task), Qt::QueuedConnection);
        return;
    }
    deferred_.push_back(Deferred{guard, std::move(task)});
}

bool CurlMulti::act(curl_socket_t fd, int eventMask) {
    int running = 0;
    acting_ = true;
    curl_multi_socket_action(multi_, fd, eventMask, &running);
    acting_ = false;
    const bool delivered = !deferred_.empty();
    // The transfers' own tasks (their data) run before the ends of the transfers.
    std::vector<Deferred> tasks;
    tasks.swap(deferred_);
    collectDone(tasks);
    // Out of curl's call stack, without another turn of the event loop. The tasks may start,
    // stop or delete transfers, and even this object (its last owner may go): nothing here is
    // touched once they run.
    for (Deferred& deferred : tasks) {
        if (deferred.guard)
            deferred.task();
    }
    return delivered;
}

void CurlMulti::collectDone(std::vector<Deferred>& tasks) {
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE)
            done.emplace_back(msg->easy_handle, msg->data.result);
    }
    for (auto& [easy, code] : done) {
        const auto it = transfers_.find(easy);
        if (it == transfers_.end())
            continue;
        Transfer transfer = std::move(it->second);
        transfers_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        tasks.push_back(Deferred{
            transfer.owner, [handler = std::move(transfer.done), code = code] { handler(code); }});
    }
}

} // namespace torvane
