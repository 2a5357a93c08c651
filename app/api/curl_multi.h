#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QSocketNotifier;

namespace torvane {

// One libcurl multi handle driven by the Qt event loop: socket notifiers tell curl about
// readable and writable sockets, one timer serves curl's timeouts. Keeps the connection pool of
// the transfers that run on it.
class CurlMulti : public QObject {
    Q_OBJECT
public:
    using DoneHandler = std::function<void(CURLcode)>;

    explicit CurlMulti(QObject* parent = nullptr);
    ~CurlMulti() override;

    // An easy handle for a new transfer: an idle one kept by recycle(), with curl's default
    // options, or a new one. (Making and freeing a handle per request was the larger part of
    // what a small call cost.) It goes back through recycle().
    CURL* takeEasy();
    // Takes back a handle, stopping its transfer if it still runs. Kept for a later request
    // only when `reusable` (its transfer ended on its own, without a failure) and fewer than
    // kMaxIdleEasy wait; its options go back to curl's defaults at once, so that it holds
    // nothing of the request it served. Otherwise it is cleaned up.
    void recycle(CURL* easy, bool reusable);
    int idleEasyCount() const { return int(idleEasy_.size()); }

    // As many as the connections kept: a burst over every connection finds a handle for each.
    static constexpr std::size_t kMaxIdleEasy = 64;

    // Starts a transfer; `done` runs once the transfer has ended, after curl has returned (never
    // inside a curl callback) and after the tasks its callbacks gave afterAction(), unless
    // `owner` is gone by then. The easy handle stays the caller's.
    // With `readRestMs`, the transfer's socket is not watched for that long after each read.
    void add(CURL* easy, QObject* owner, DoneHandler done, int readRestMs = 0);
    // Stops a transfer without calling its handler. Safe for transfers already done.
    void remove(CURL* easy);
    // From inside a curl callback: runs `task` once curl has returned, before the event loop
    // goes on, unless `guard` is gone by then. (A streamed reply's tokens arrive one per
    // read; posting each to the event loop cost a wake-up and a turn of the loop apiece.)
    // Outside an action the task runs on the next turn of the event loop.
    void afterAction(QObject* guard, std::function<void()> task);
    // Deletes `object` once the action running on this thread has run its tasks (the object
    // may be the one whose callback runs now), or from the event loop outside an action.
    // (Posting the deletions of each request's reply and attempt woke the event loop once
    // more apiece.) An object deleted meanwhile by someone else is skipped.
    static void deleteAfterAction(QObject* object);

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        bool wantsRead = false; // what curl asked for
        int readRestMs = 0;     // of the transfer on the socket
        // While data keeps coming, the socket is read on a timer every readRestMs rather
        // than watched (switching a notifier on and off wakes the event loop each time).
        bool resting = false;
        QTimer* rest = nullptr;
    };

    static int onSocket(CURL* easy, curl_socket_t fd, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int onCloseSocket(void* self, curl_socket_t fd);
    void watch(curl_socket_t fd, int what, int readRestMs);
    // curl no longer waits on the socket. A connection's socket stays open (a kept connection):
    // its notifiers are kept for the next request on it, the write one switched off. Any other
    // socket is curl's own (the name lookup's wake-up pair), which curl closes without telling
    // us: its notifiers go now, before the event loop polls a closed descriptor.
    void release(curl_socket_t fd);
    // True when curl does not want `fd` read: its read notifier is then switched off.
    bool quietIfUnwanted(curl_socket_t fd);
    void startResting(curl_socket_t fd);
    void readAfterRest(curl_socket_t fd);
    // The socket is being closed: its notifiers go.
    void unwatch(curl_socket_t fd);
    struct Deferred {
        QPointer<QObject> guard;
        std::function<void()> task;
    };

    // True when the action delivered something (it ran tasks given to afterAction()).
    bool act(curl_socket_t fd, int eventMask);
    // Adds the handlers of the transfers that have ended to `tasks`.
    void collectDone(std::vector<Deferred>& tasks);
    // The multi handle, made (and curl loaded) on first use.
    CURLM* handle();

    CURLM* multi_ = nullptr;
    QTimer timer_;
    std::unordered_map<curl_socket_t, Watch> watches_;
    // The connections' sockets: opened by onOpenSocket, closed by onCloseSocket.
    std::unordered_set<curl_socket_t> connections_;
    struct Transfer {
        QObject* owner;
        DoneHandler done;
        int readRestMs = 0;
    };
    std::unordered_map<CURL*, Transfer> transfers_;
    bool acting_ = false;
    std::vector<Deferred> deferred_;
    std::vector<CURL*> idleEasy_;
};

} // namespace torvane
