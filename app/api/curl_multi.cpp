#include "api/curl_multi.h"

#include "api/curl_library.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace torvane {

namespace {
// Connections per host, as the server's admins expect from one client.
constexpr long kMaxHostConnections = 16;
// Kept connections over all hosts. curl's own bound follows the number of transfers running:
// after a burst it closed all but a few, and the next burst connected again.
constexpr long kMaxKeptConnections = 4 * kMaxHostConnections;
// The objects to delete at the end of the innermost action running on this thread; null
// outside one. Not a member: the action's tasks may delete the CurlMulti that runs them.
thread_local std::vector<QPointer<QObject>>* retiredInAction = nullptr;

// Collects the deletions asked for while it lives and does them when it goes.
class RetiredScope {
public:
    RetiredScope()
        : outer_(std::exchange(retiredInAction, &retired_)) {}
    ~RetiredScope() {
        retiredInAction = outer_;
        // One by one: deleting one may delete another (a reply deletes its attempt).
        for (const QPointer<QObject>& object : retired_)
            delete object.data();
    }
    RetiredScope(const RetiredScope&) = delete;
    RetiredScope& operator=(const RetiredScope&) = delete;

private:
    std::vector<QPointer<QObject>> retired_;
    std::vector<QPointer<QObject>>* outer_;
};
} // namespace

CurlMulti::CurlMulti(QObject* parent)
    : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti() {
    for (auto& [fd, w] : watches_) {
        delete w.read;
        delete w.write;
        delete w.rest;
    }
    watches_.clear();
    // Nothing was ever sent through it: curl need not be loaded to end it.
    if (!multi_)
        return;
    const CurlLibrary& curl = CurlLibrary::get();
    for (auto& [easy, transfer] : transfers_)
        curl.multiRemoveHandle(multi_, easy);
    transfers_.clear();
    for (CURL* easy : idleEasy_)
        curl.easyCleanup(easy);
    curl.multiCleanup(multi_);
}

CURLM* CurlMulti::handle() {
    if (multi_)
        return multi_;
    // Made with the first transfer: the client of a start that only shows the login form
    // never loads curl (nor initialises its TLS).
    const CurlLibrary& curl = CurlLibrary::get();
    multi_ = curl.multiInit();
    curl.multiSetopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl.multiSetopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl.multiSetopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl.multiSetopt(multi_, CURLMOPT_TIMERDATA, this);
    curl.multiSetopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    curl.multiSetopt(multi_, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
    return multi_;
}

CURL* CurlMulti::takeEasy() {
    handle();
    if (idleEasy_.empty())
        return CurlLibrary::get().easyInit();
    CURL* easy = idleEasy_.back();
    idleEasy_.pop_back();
    return easy;
}

void CurlMulti::recycle(CURL* easy, bool reusable) {
    if (!easy)
        return;
    remove(easy);
    if (!reusable || idleEasy_.size() >= kMaxIdleEasy) {
        CurlLibrary::get().easyCleanup(easy);
        return;
    }
    // The options point into the request that is about to go (its headers, body, error
    // buffer, callbacks' user data): none of them may reach the next transfer.
    CurlLibrary::get().easyReset(easy);
    idleEasy_.push_back(easy);
}

void CurlMulti::add(CURL* easy, QObject* owner, DoneHandler done, int readRestMs) {
    transfers_[easy] = Transfer{owner, std::move(done), readRestMs};
    // A connection keeps the callback of the transfer that opened it.
    const CurlLibrary& curl = CurlLibrary::get();
    curl.easySetopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::onOpenSocket);
    curl.easySetopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl.easySetopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::onCloseSocket);
    curl.easySetopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl.multiAddHandle(handle(), easy);
    // curl asks for a timeout through onTimer; the first action starts the transfer.
}

void CurlMulti::remove(CURL* easy) {
    if (transfers_.erase(easy) > 0)
        CurlLibrary::get().multiRemoveHandle(multi_, easy);
}

int CurlMulti::onSocket(CURL* easy, curl_socket_t fd, int what, void* self, void*) {
    auto* me = static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        me->release(fd);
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
            if (quietIfUnwanted(fd))
                return;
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

curl_socket_t CurlMulti::onOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    int type = address->socktype;
#ifdef SOCK_CLOEXEC
    type |= SOCK_CLOEXEC; // a local command this client runs gets no connection to the server
#endif
    const curl_socket_t fd = ::socket(address->family, type, address->protocol);
    if (fd != CURL_SOCKET_BAD)
        static_cast<CurlMulti*>(self)->connections_.insert(fd);
    return fd;
}

int CurlMulti::onCloseSocket(void* self, curl_socket_t fd) {
    auto* me = static_cast<CurlMulti*>(self);
    me->connections_.erase(fd);
    me->unwatch(fd);
    return ::close(fd);
}

void CurlMulti::release(curl_socket_t fd) {
    if (connections_.count(fd) == 0) {
        unwatch(fd);
        return;
    }
    const auto it = watches_.find(fd);
    if (it == watches_.end())
        return;
    Watch& w = it->second;
    w.wantsRead = false;
    w.resting = false;
    // The read notifier stays on: a kept connection is usually taken by the next request at
    // once, and every switch of a notifier wakes the event loop once more. It goes off when
    // the idle socket turns readable (quietIfUnwanted).
    w.write->setEnabled(false);
    if (w.rest)
        w.rest->stop();
}

bool CurlMulti::quietIfUnwanted(curl_socket_t fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.wantsRead)
        return false;
    // Nobody reads it now (the peer closed an idle connection, or sent what curl finds when
    // it next uses it): off until curl asks, or the readable socket would wake us for good.
    it->second.read->setEnabled(false);
    return true;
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

void CurlMulti::deleteAfterAction(QObject* object) {
    if (retiredInAction)
        retiredInAction->emplace_back(object);
    else
        object->deleteLater();
}

bool CurlMulti::act(curl_socket_t fd, int eventMask) {
    int running = 0;
    acting_ = true;
    CurlLibrary::get().multiSocketAction(multi_, fd, eventMask, &running);
    acting_ = false;
    const bool delivered = !deferred_.empty();
    // The transfers' own tasks (their data) run before the ends of the transfers.
    std::vector<Deferred> tasks;
    tasks.swap(deferred_);
    collectDone(tasks);
    // Out of curl's call stack, without another turn of the event loop. The tasks may start,
    // stop or delete transfers, and even this object (its last owner may go): nothing here is
    // touched once they run.
    const RetiredScope retired;
    for (Deferred& deferred : tasks) {
        if (deferred.guard)
            deferred.task();
    }
    return delivered;
}

void CurlMulti::collectDone(std::vector<Deferred>& tasks) {
    std::vector<std::pair<CURL*, CURLcode>> done;
    const CurlLibrary& curl = CurlLibrary::get();
    int left = 0;
    while (CURLMsg* msg = curl.multiInfoRead(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE)
            done.emplace_back(msg->easy_handle, msg->data.result);
    }
    for (auto& [easy, code] : done) {
        const auto it = transfers_.find(easy);
        if (it == transfers_.end())
            continue;
        Transfer transfer = std::move(it->second);
        transfers_.erase(it);
        curl.multiRemoveHandle(multi_, easy);
        tasks.push_back(Deferred{
            transfer.owner, [handler = std::move(transfer.done), code = code] { handler(code); }});
    }
}

} // namespace torvane
