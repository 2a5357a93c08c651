#pragma once

#include "api/http_stack.h"
#include "workbench/message_body/image_source.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

namespace torvane {

// Loads pictures from URLs for the whole process: each URL is fetched once (plain GET, no
// credentials, no cookies) and its checked picture kept, encoded, in a bounded cache; a failed
// URL is not tried again for a minute, and only the latest failures are remembered. Only URLs
// that isFetchableImageUrl() allows are fetched. Built on the client's HttpStack, so it shares
// the transport rules (redirects never from https to http, connect limit, DNS cache, retries
// of GET).
class RemoteImageLoader : public QObject {
    Q_OBJECT
public:
    enum class State { Absent, Loading, Ready, Failed };

    // Lives as long as the application object.
    static RemoteImageLoader& instance();

    State state(const QString& url) const;
    // The picture once Ready; null otherwise.
    PicturePtr picture(const QString& url) const;
    // Starts loading unless the URL is loaded, loading, or failed within the last minute. A URL
    // that may not be fetched fails at once (`finished` is emitted from the event loop).
    void load(const QString& url);
    // Fetches started since construction (or clear()).
    int requestsStarted() const { return requestsStarted_; }
    // URLs remembered (loading, loaded and failed).
    int entryCount() const { return int(entries_.size()); }
    // Drops every picture and failure; loads in flight are abandoned.
    void clear();

    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
    static constexpr qint64 kCacheBytes = 64 * 1024 * 1024; // encoded pictures kept
    static constexpr int kMaxFailures = 256;                // failed URLs remembered

signals:
    // The URL is now Ready or Failed.
    void finished(const QString& url);

private:
    explicit RemoteImageLoader(QObject* parent);
    struct Entry {
        State state = State::Absent;
        PicturePtr picture;
        QByteArray body;
        HttpReply* reply = nullptr;
        QElapsedTimer failedAt;
        quint64 attempt = 0; // of the load whose body is being checked
        quint64 lastUse = 0;
        qint64 cost = 0;
    };
    void complete(const QString& url, HttpReply* reply);
    void checked(const QString& url, quint64 attempt, PicturePtr picture);
    void fail(const QString& url);
    void evict(const QString& keep);
    void forgetOldFailures();

    HttpStack stack_;
    mutable QHash<QString, Entry> entries_;
    mutable quint64 useClock_ = 0;
    qint64 cachedBytes_ = 0;
    int failures_ = 0;
    int requestsStarted_ = 0;
    quint64 attempts_ = 0;
};

} // namespace torvane
