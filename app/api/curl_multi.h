#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <unordered_map>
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
    static int onCloseSocket(void* self, curl_socket_t fd);
    void watch(curl_socket_t fd, int what, int readRestMs);
    // curl no longer waits on the socket, which stays open (a kept connection): its notifiers
    // are switched off, not rebuilt for the next request on it.
    void pause(curl_socket_t fd);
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

    CURLM* multi_ = nullptr;
    QTimer timer_;
    std::unordered_map<curl_socket_t, Watch> watches_;
    struct Transfer {
        QObject* owner;
        DoneHandler done;
        int readRestMs = 0;
    };
    std::unordered_map<CURL*, Transfer> transfers_;
    bool acting_ = false;
    std::vector<Deferred> deferred_;
};

} // namespace torvane
