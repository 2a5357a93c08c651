/*
 * Loads pictures by URL for the whole process and keeps them, encoded, in one hash of per-URL
 * entries. load() sends a GET through `stack_` and collects the body on readyRead; complete()
 * passes the body to PictureCache::check() on the background thread, and checked() stores the
 * picture and evicts the least recently used Ready entries. Every callback looks its URL up again
 * and compares the entry's reply or attempt number, so a late signal from a cleared or superseded
 * load changes nothing. `lastUse` values come from the single counter `useClock_`, which both
 * eviction and the trimming of failures go by.
 */
#include "workbench/message_body/remote_image_loader.h"

#include "platform/timing.h"
#include "workbench/message_body/inline_file_images.h"
#include "workbench/message_body/picture_cache.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace torvane {

RemoteImageLoader::RemoteImageLoader(QObject* parent)
    : QObject(parent) {}

RemoteImageLoader& RemoteImageLoader::instance() {
    static RemoteImageLoader* loader = new RemoteImageLoader(QCoreApplication::instance());
    return *loader;
}

RemoteImageLoader::State RemoteImageLoader::state(const QString& url) const {
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return State::Absent;
    // Asking about a URL counts as using it: a picture that is still being shown is the last to be
    // evicted, and a failure that is still being shown is the last to be forgotten.
    it->lastUse = ++useClock_;
    return it->state;
}

PicturePtr RemoteImageLoader::picture(const QString& url) const {
    const auto it = entries_.find(url);
    if (it == entries_.end() || it->state != State::Ready)
        return nullptr;
    it->lastUse = ++useClock_;
    return it->picture;
}

void RemoteImageLoader::load(const QString& url) {
    // operator[] creates an Absent entry for a URL seen for the first time, so even a refused URL
    // leaves an entry (later counted as a failure).
    Entry& entry = entries_[url];
    entry.lastUse = ++useClock_;
    if (entry.state == State::Loading || entry.state == State::Ready)
        return;
    // A failure whose timer is not running, or that is at least a minute old (scaled), is tried
    // again; `failures_` drops because the entry leaves Failed.
    if (entry.state == State::Failed) {
        if (entry.failedAt.isValid() &&
            entry.failedAt.elapsed() < Timing::scaledMs(std::chrono::minutes(1)))
            return;
        --failures_;
    }

    const QUrl parsed(url);
    // A refused URL sends no request; `finished` is queued for the event loop instead of being
    // emitted inside load().
    if (!isFetchableImageUrl(parsed)) {
        entry.state = State::Failed;
        entry.failedAt.start();
        ++failures_;
        forgetOldFailures();
        QTimer::singleShot(0, this, [this, url] { emit finished(url); });
        return;
    }
    entry.state = State::Loading;
    // A retry after a failure starts from an empty body.
    entry.body.clear();
    ++requestsStarted_;

    HttpRequest request;
    request.url = parsed;
    request.headers = {{"Accept", "image/*"}};
    HttpReply* reply = stack_.start(std::move(request));
    // The loader owns the reply, so a reply that is never finished is still deleted together with
    // the loader.
    reply->setParent(this);
    entry.reply = reply;

    // Bodies are capped as they arrive: once more than kMaxBodyBytes (16 MB) has been collected,
    // the transfer is aborted and the URL fails.
    connect(reply, &HttpReply::readyRead, this, [this, url, reply] {
        const auto it = entries_.find(url);
        if (it == entries_.end() || it->reply != reply)
            return;
        it->body.append(reply->readAll());
        if (it->body.size() > kMaxBodyBytes) {
            reply->abort();
            fail(url);
        }
    });
    connect(reply, &HttpReply::finished, this, [this, url, reply] { complete(url, reply); });
    // The timer's context is the reply, so the timeout never fires after the reply is deleted. A
    // load that has already completed has a null `reply`, so the guard below ignores the timeout.
    QTimer::singleShot(Timing::scaled(std::chrono::seconds(30)), reply, [this, url, reply] {
        const auto it = entries_.find(url);
        if (it == entries_.end() || it->reply != reply)
            return;
        reply->abort();
        fail(url);
    });
}

void RemoteImageLoader::complete(const QString& url, HttpReply* reply) {
    const auto it = entries_.find(url);
    if (it == entries_.end() || it->reply != reply)
        return;
    it->body.append(reply->readAll());
    // Transport errors and any status outside 200–299 (a 404, for example) fail the URL. The bytes
    // read so far are dropped in fail().
    if (reply->error() || reply->status() < 200 || reply->status() >= 300) {
        fail(url);
        return;
    }
    reply->deleteLater();
    it->reply = nullptr;
    // Checking reads an SVG whole: off the GUI thread. The URL stays Loading meanwhile.
    const quint64 attempt = it->attempt = ++attempts_;
    PictureCache::instance().check(
        std::exchange(it->body, {}), isSvgUrl(url), this,
        [this, url, attempt](PicturePtr picture) { checked(url, attempt, std::move(picture)); });
}

void RemoteImageLoader::checked(const QString& url, quint64 attempt, PicturePtr picture) {
    const auto it = entries_.find(url);
    if (it == entries_.end() || it->state != State::Loading || it->attempt != attempt)
        return; // forgotten (clear()) or loaded again meanwhile
    if (!picture) {
        fail(url);
        return;
    }
    it->state = State::Ready;
    it->cost = picture->encodedBytes();
    it->picture = std::move(picture);
    // The new picture is counted before evicting, and its own URL is passed as the one to keep.
    // Example: 60 MB kept plus a new 10 MB picture is 70 MB, over 64 MB, so the oldest Ready
    // pictures go until at most 64 MB remain. A single picture larger than the cap stays.
    cachedBytes_ += it->cost;
    evict(url);
    emit finished(url);
}

void RemoteImageLoader::fail(const QString& url) {
    const auto it = entries_.find(url);
    if (it == entries_.end())
        return;
    // fail() may run right after an abort in the readyRead handler; the reply is released here,
    // and the null pointer makes later signals from it no-ops.
    if (it->reply) {
        it->reply->deleteLater();
        it->reply = nullptr;
    }
    it->body.clear();
    it->state = State::Failed;
    it->failedAt.start();
    // The new failure becomes the most recent one, so it is the last to be forgotten.
    it->lastUse = ++useClock_;
    ++failures_;
    forgetOldFailures();
    emit finished(url);
}

void RemoteImageLoader::evict(const QString& keep) {
    // Each pass scans every entry for the oldest Ready picture; Loading and Failed entries are
    // never evicted. The loop stops early when only `keep` is left.
    while (cachedBytes_ > kCacheBytes) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->state == State::Ready && it.key() != keep &&
                (oldest == entries_.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest == entries_.end())
            break;
        cachedBytes_ -= oldest->cost;
        entries_.erase(oldest);
    }
}

// Every host a message names leaves a failure behind: only the failures used last are kept (a
// forgotten one is tried again when it is shown again).
void RemoteImageLoader::forgetOldFailures() {
    while (failures_ > kMaxFailures) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->state == State::Failed &&
                (oldest == entries_.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest == entries_.end())
            break;
        // The erased URL goes back to Absent, so the next load() fetches it at once instead of
        // waiting out the minute.
        entries_.erase(oldest);
        --failures_;
    }
}

void RemoteImageLoader::clear() {
    // Pending replies are aborted and released. With the entries gone, their late signals, and any
    // check results still to come, find no entry and are ignored.
    for (Entry& entry : entries_) {
        if (entry.reply) {
            entry.reply->abort();
            entry.reply->deleteLater();
        }
    }
    entries_.clear();
    cachedBytes_ = 0;
    failures_ = 0;
    requestsStarted_ = 0;
}

} // namespace torvane
