#pragma once

#include "api/api_client.h"
#include "api/list_text_reader.h"
#include "util/json.h"
#include "util/off_thread.h"

#include <QCryptographicHash>
#include <QList>
#include <QLoggingCategory>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace torvane {

// The most rows a list reply gives (the directory, the panels' lists). A list is scrolled and
// scanned by a person, and every row costs the GUI thread each time a view filters, sorts or
// compares its rows; ten thousand is more than anyone reads. Past it the first rows in the
// server's order (its most recent) are kept; the directory's search still asks the server,
// which finds the rest.
inline constexpr qsizetype kMaxListRows = 10000;
// The most rows of the lists the sidebar shows row by row (digital employees, colleague chats,
// groups): each change of the pane builds every row again, its look derived from its texts, at
// about 5 us a row (50 us under the sanitizer); two thousand keep that well inside a frame.
inline constexpr qsizetype kMaxSidebarListRows = 2000;

// What a body that is not JSON raises: a proxy's page or a broken body is a failure, never an
// empty list.
ApiError notAListError();

// The refusal a list reply can state: a non-null "error" raises its text, "ok": false raises
// even without one, so that a refused load never reads as an empty or stale list.
void raiseRefusal(const Json& reply);

// One GET of a list.
struct ListCall {
    QString path;
    const char* member = nullptr; // the object member holding the list; none: the reply is one
    std::optional<std::chrono::milliseconds> callLimit;
    qsizetype cap = kMaxListRows;
    bool remember = true; // keep the digest and records, so that the same bytes read nothing
    // For a JSON reply: raises the refusal it states, if any, beside the list or in its place.
    void (*refusal)(const Json&) = &raiseRefusal;
};

// One read of a list body, on the reply reader's pool.
template <typename T> struct ListRead {
    QByteArray digest;
    std::optional<QList<T>> records; // none: the bytes are those of `unchangedFrom`
    qsizetype rows = 0;              // elements in the reply, the cap aside
};

// Reads the body's list with `read` (at most `cap` records; the rest is still read as JSON, so
// that a broken tail fails the whole reply), unless its digest is `unchangedFrom`. A JSON reply
// of another shape (an object without the member's list, {"items": null}, a list where an
// object is read) is an answer: the empty list. Raises notAListError() for a body that is not
// JSON, the refusal for a JSON reply that states one, and what `read` raises.
template <typename T>
ListRead<T> readListBody(const QByteArray& body, const QByteArray& unchangedFrom,
                         const char* member, qsizetype cap, T (*read)(const Json&),
                         void (*refusal)(const Json&)) {
    ListRead<T> out;
    out.digest = QCryptographicHash::hash(body, QCryptographicHash::Sha1);
    if (!unchangedFrom.isEmpty() && out.digest == unchangedFrom)
        return out;
    QList<T> records;
    qsizetype rows = 0;
    // A refusal may come beside the list ({"error": "...", "items": [...]}); only a reply that
    // names one is read whole to check it.
    bool mayRefuse = false;
    const ListText found = readListInText(
        body, member,
        [&] {
            records.clear();
            rows = 0;
        },
        [&](const Json& value) {
            if (++rows <= cap)
                records.append(read(value));
        },
        [&](const std::string& key) { mayRefuse = mayRefuse || key == "error" || key == "ok"; });
    if (found == ListText::notJson)
        throw notAListError();
    if (refusal && (found == ListText::notAList || mayRefuse)) {
        if (const std::optional<Json> reply = parseJson(body))
            refusal(*reply);
    }
    if (found == ListText::notAList) {
        records.clear();
        rows = 0;
    }
    out.records = std::move(records);
    out.rows = rows;
    return out;
}

void logCappedList(const QString& path, qsizetype rows, qsizetype cap);

// GETs the list and reads it away from the GUI thread (see readListBody). A remembered call
// whose bytes did not change gives the very list it gave before (QList::isSharedWith tells a
// caller that nothing changed). Raises as apiGetBody does, and as readListBody does.
template <typename T>
QCoro::Task<QList<T>> readListReply(std::shared_ptr<ApiClient> client, ListCall call,
                                    T (*read)(const Json&)) {
    const QByteArray body = co_await client->apiGetBody(call.path, call.callLimit);
    bool compare = call.remember;
    for (;;) {
        QByteArray unchangedFrom;
        if (compare) {
            if (const ListMemos::Entry* memo = client->listMemos().find(call.path))
                unchangedFrom = memo->digest;
        }
        const char* member = call.member;
        void (*refusal)(const Json&) = call.refusal;
        const qsizetype cap = call.cap;
        std::function<ListRead<T>()> work = [body, unchangedFrom, member, cap, read, refusal] {
            return readListBody<T>(body, unchangedFrom, member, cap, read, refusal);
        };
        ListRead<T> got = co_await offThread<ListRead<T>>(std::move(work));
        if (!got.records) {
            const ListMemos::Entry* memo = client->listMemos().find(call.path);
            if (memo && memo->digest == got.digest) {
                if (const auto* kept = std::any_cast<QList<T>>(&memo->records))
                    co_return *kept;
            }
            compare = false; // another reply was kept meanwhile: read these bytes after all
            continue;
        }
        if (got.rows > call.cap)
            logCappedList(call.path, got.rows, call.cap);
        if (call.remember)
            client->listMemos().keep(call.path, {got.digest, *got.records});
        co_return std::move(*got.records);
    }
}

} // namespace torvane
