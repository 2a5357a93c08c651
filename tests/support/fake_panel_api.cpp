/*
 * Serves an in-memory imitation of the panel's HTTP API on a FakeTenantServer for tests. The
 * constructor registers every route with the server and records it, so the destructor can remove
 * each one again. Handlers first check the caller's login session or guest token, then split the
 * path below their prefix with pathSegmentsBelow. They then read or change the public lists
 * (approvals, tasks, notifications, intel cards, consultations, reception sessions, guest
 * sessions, stored files) and answer with JSON, raw bytes or server-sent-event streams. Changes
 * carry across lists: resolving an approval moves its linked tasks, and guest messages push frames
 * into that session's open streams. loadDemoData calls clear and then refills everything with a
 * fixed demo set.
 */
#include "support/fake_panel_api.h"

#include "support/demo_ids.h"
#include "support/fake_tenant_server.h"
#include "support/fake_times.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace torvane::testing {

namespace {

// Every error reply is a JSON object with a single "error" key, so a client reads the message the
// same way whatever the status code is.
FakeResponse failure(int status, const QString& text) {
    return FakeResponse::json(status, Json{{"error", utf8(text)}});
}

// Most handlers return this before doing anything else when the request carries no session that
// the server recognises.
FakeResponse unauthorized() {
    return failure(401, QStringLiteral("unauthorized"));
}

// The plain success body, {"ok": true}, for actions that have nothing else to report.
FakeResponse ok() {
    return FakeResponse::json(200, Json{{"ok", true}});
}

// A missing, unparsable or non-object body becomes an empty object, so later textIn and contains
// calls never meet an array or a scalar.
Json bodyOf(const RecordedRequest& request) {
    const std::optional<Json> json = request.json();
    return json && json->is_object() ? *json : Json::object();
}

// Reads `key` of `object` as text through textAt; handlers use it for ids, statuses and request
// fields alike.
QString textIn(const Json& object, const char* key) {
    return textAt(object, key);
}

// The element whose `key` has the text form `value`.
Json* findBy(QList<Json>& items, const char* key, const QString& value) {
    // Returns the first match only, so with duplicate ids only the earliest item is ever found.
    // Non-objects and null values are skipped, and values are compared by their text form, so a
    // numeric id 42 matches the path segment "42".
    for (Json& item : items) {
        if (item.is_object() && item.contains(key) && !item[key].is_null() &&
            textOf(item[key]) == value)
            return &item;
    }
    // The returned pointer points into `items` and stays usable only while that list keeps its
    // size.
    return nullptr;
}

// Copies each element into a JSON array, keeping list order.
Json listOf(const QList<Json>& items) {
    Json list = Json::array();
    for (const Json& item : items)
        list.push_back(item);
    return list;
}

// Each byte is drawn independently from 0 to 255 and hex doubles the length, so 16 bytes give 32
// characters. The global generator is used, so values differ from run to run.
QString randomHex(int bytes) {
    // Leaving the buffer uninitialised is harmless because the loop overwrites every byte.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& byte : raw)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// "@张伟 请看" mentions 张伟.
Json mentionsIn(const QString& content) {
    // The capture is the whole run of non-space characters after '@', so trailing punctuation is
    // kept: "@abc, hi" yields "abc,". The expression is static, so it is compiled once.
    static const QRegularExpression mention(QStringLiteral("@(\\S+)"));
    Json names = Json::array();
    // Every match is pushed in order, and a name mentioned twice appears twice.
    for (auto it = mention.globalMatch(content); it.hasNext();)
        names.push_back(utf8(it.next().captured(1)));
    return names;
}

// Whether `key` holds the boolean true (test data may hold anything there).
bool isTrue(const Json& object, const char* key) {
    // Anything that is not an object has no true flag.
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    // Only a JSON boolean counts, so 1 or the string "true" reads as false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Done, cancelled and failed are final. Other statuses such as running or waiting_approval can
// still change or be cancelled.
bool isTerminalTask(const QString& status) {
    return status == QLatin1String("done") || status == QLatin1String("cancelled") ||
           status == QLatin1String("failed");
}

// Falls back to the username when the display_name text is empty.
QString nameOf(const Json& user) {
    const QString display = textAt(user, "display_name");
    return display.isEmpty() ? textAt(user, "username") : display;
}

} // namespace

// Works on the raw target rather than the decoded path and decodes each segment only after
// splitting. An encoded slash therefore stays inside its segment: "/api/guest/files/a%2Fb" below
// "/api/guest/files/" gives ["a/b"]. "/api/tasks/7/cancel" below "/api/tasks/" gives ["7",
// "cancel"].
std::optional<QStringList> pathSegmentsBelow(const RecordedRequest& request,
                                             const QString& prefix) {
    QByteArray raw = request.rawTarget;
    // The query is cut off first, so "?token=..." never ends up inside the last segment.
    const qsizetype query = raw.indexOf('?');
    if (query >= 0)
        raw.truncate(query);
    // The decoded path minus the route path is the base path ("/torvane"), which is plain text.
    const QString base = request.path.left(request.path.size() - request.routePath.size());
    // The base path is stripped only when the raw target really starts with it; since it is plain
    // text, its UTF-8 form equals its raw form.
    if (!base.isEmpty() && raw.startsWith(base.toUtf8()))
        raw.remove(0, base.toUtf8().size());
    const QByteArray rawPrefix = prefix.toUtf8();
    // A target outside the prefix gives nullopt. Every caller turns that into an empty list, which
    // its checks then answer with 404.
    if (!raw.startsWith(rawPrefix))
        return std::nullopt;
    QStringList segments;
    // split keeps empty pieces, so "a//b" yields an empty middle segment that callers see as an id
    // of "".
    for (const QByteArray& segment : raw.mid(rawPrefix.size()).split('/'))
        segments << QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
    // A trailing slash leaves one empty last piece, which is dropped: "/api/tasks/7/" gives ["7"].
    // A target equal to the prefix gives an empty list.
    if (!segments.isEmpty() && segments.last().isEmpty() && raw.endsWith('/'))
        segments.removeLast();
    return segments;
}

// Only the pointer to the server is kept, so the server must outlive this object until the
// destructor has removed the routes. Exact routes are registered with route and prefix routes with
// routePrefix.
FakePanelApi::FakePanelApi(FakeTenantServer& server)
    : server_(&server) {
    // Wraps a member-function pointer into a FakeHandler closure that captures `this`. The server
    // therefore calls back into this object's state, which is why every registration is recorded
    // for removal.
    auto bind = [this](FakeResponse (FakePanelApi::*handler)(const RecordedRequest&)) {
        return
            [this, handler](const RecordedRequest& request) { return (this->*handler)(request); };
    };
    route("GET", "/api/approvals", bind(&FakePanelApi::approvalsList));
    routePrefix("GET", "/api/approvals/", bind(&FakePanelApi::approvalRoute));
    routePrefix("POST", "/api/approvals/", bind(&FakePanelApi::approvalRoute));

    route("GET", "/api/tasks", bind(&FakePanelApi::tasksList));
    routePrefix("POST", "/api/tasks/", bind(&FakePanelApi::taskRoute));

    route("GET", "/api/notifications", bind(&FakePanelApi::notificationsList));
    // This exact GET route reaches notificationRoute, which answers every GET with the unread
    // count without looking at the path.
    route("GET", "/api/notifications/unread-count", bind(&FakePanelApi::notificationRoute));
    routePrefix("POST", "/api/notifications/", bind(&FakePanelApi::notificationRoute));

    route("GET", "/api/intel/cards", bind(&FakePanelApi::intelCardsList));
    route("GET", "/api/intel/unread", bind(&FakePanelApi::intelRoute));
    routePrefix("POST", "/api/intel/", bind(&FakePanelApi::intelRoute));
    // consultationsRoute splits the path below "/api/intel/" rather than its own prefix, so its
    // segments start with "consultations" or "ask" whichever of these registrations delivered the
    // request.
    route("GET", "/api/intel/consultations", bind(&FakePanelApi::consultationsRoute));
    routePrefix("GET", "/api/intel/consultations/", bind(&FakePanelApi::consultationsRoute));
    route("POST", "/api/intel/consultations", bind(&FakePanelApi::consultationsRoute));
    routePrefix("POST", "/api/intel/consultations/", bind(&FakePanelApi::consultationsRoute));
    route("POST", "/api/intel/ask", bind(&FakePanelApi::consultationsRoute));

    // The queue and the lead list share one handler; the flag picks the lead list and turns off
    // the waiting filter.
    route("GET", "/api/reception/queue",
          [this](const RecordedRequest& request) { return receptionQueue(request, false); });
    route("GET", "/api/reception/leads",
          [this](const RecordedRequest& request) { return receptionQueue(request, true); });
    routePrefix("GET", "/api/reception/session/", bind(&FakePanelApi::receptionRoute));
    routePrefix("POST", "/api/reception/session/", bind(&FakePanelApi::receptionRoute));

    // The feedback routes below need a logged-in caller. The guest routes instead check the guest
    // session's token, in the query, a Bearer header or the body.
    route("POST", "/api/feedback/session", bind(&FakePanelApi::feedbackSession));
    route("GET", "/api/feedback/messages", bind(&FakePanelApi::feedbackMessages));
    route("POST", "/api/feedback/attachment", bind(&FakePanelApi::feedbackUpload));
    routePrefix("GET", "/api/guest/session/", bind(&FakePanelApi::guestRoute));
    routePrefix("POST", "/api/guest/session/", bind(&FakePanelApi::guestRoute));
    route("POST", "/api/guest/handoff", bind(&FakePanelApi::guestHandoff));
    route("GET", "/api/guest/attachment", bind(&FakePanelApi::guestAttachment));
    routePrefix("GET", "/api/guest/files/", bind(&FakePanelApi::guestFile));
}

FakePanelApi::~FakePanelApi() {
    // A request already on its way (the client gave it up, the server has not read it yet)
    // finds no route rather than a handler of this object.
    if (server_) {
        // Removes every exact and prefix registration that route and routePrefix recorded.
        for (const auto& [method, path] : routes_)
            server_->removeRoute(method, path);
    }
}

// Registers with the server and records the method and path, so the destructor can undo exactly
// what was added.
void FakePanelApi::route(const QByteArray& method, const QString& path, FakeHandler handler) {
    server_->on(method, path, std::move(handler));
    routes_.emplace_back(method, path);
}

// Like route, but the server matches every path that begins with `prefix`; the prefix is recorded
// the same way for removal.
void FakePanelApi::routePrefix(const QByteArray& method, const QString& prefix,
                               FakeHandler handler) {
    server_->onPrefix(method, prefix, std::move(handler));
    routes_.emplace_back(method, prefix);
}

// Empties the data only. The counters nextFile_, nextConsultation_ and nextGuestSession_ and
// tokenDelayMs keep their values, so ids handed out after a clear keep rising.
void FakePanelApi::clear() {
    approvals.clear();
    tasks.clear();
    notifications.clear();
    intelCards.clear();
    consultations.clear();
    analystAnswer.clear();
    receptionSessions.clear();
    receptionLeads.clear();
    transcripts.clear();
    receptionists.clear();
    guestSessions.clear();
    guestGreeting.clear();
    guestAnswer.clear();
    files.clear();
}

// The caller's identity in the form "tenant/username". receptionists, GuestSession::ownerUser and
// the "mine" approval filter all compare against this exact form.
std::optional<QString> FakePanelApi::caller(const RecordedRequest& request) const {
    const auto session = server_->sessionOf(request);
    if (!session)
        return std::nullopt;
    return session->tenantSlug + QLatin1Char('/') + session->username;
}

// Looks up the full user record of the session's tenant and username in the server's directory.
// Callers fall back to an empty object when nothing comes back.
std::optional<Json> FakePanelApi::callerUser(const RecordedRequest& request) const {
    const auto session = server_->sessionOf(request);
    if (!session)
        return std::nullopt;
    return server_->directory().user(session->tenantSlug, session->username);
}

// Splits by Unicode code points rather than UTF-16 units, so an emoji is never cut in half. Seven
// code points give frames of 3, 3 and 1. Each frame is a "token" event carrying {"text": piece}
// after tokenDelayMs, and empty text gives no frames.
QList<FakeChunk> FakePanelApi::tokenFrames(const QString& text) const {
    QList<FakeChunk> chunks;
    const std::u32string points = text.toStdU32String();
    constexpr std::size_t kPerToken = 3;
    for (std::size_t at = 0; at < points.size(); at += kPerToken) {
        const QString piece = QString::fromStdU32String(points.substr(at, kPerToken));
        chunks.append({tokenDelayMs, sseFrame(dumpJson(Json{{"text", utf8(piece)}}), "token")});
    }
    return chunks;
}

// Keys read "fb-<n>-<fileName>" with the counter post-incremented, so uploading a.png twice gives
// two distinct keys such as fb-3-a.png and fb-4-a.png.
QString FakePanelApi::nextKey(const QString& fileName) {
    return QStringLiteral("fb-%1-%2").arg(nextFile_++).arg(fileName);
}

// --- approvals

FakeResponse FakePanelApi::approvalsList(const RecordedRequest& request) {
    // Requires a session. The status filter is an exact text match and is always applied; without
    // a status query it compares against the empty string.
    if (!caller(request))
        return unauthorized();
    const QString status = request.queryValue(QStringLiteral("status"));
    Json list = Json::array();
    for (const Json& approval : approvals) {
        if (textIn(approval, "status") == status)
            list.push_back(approval);
    }
    return FakeResponse::json(200, list);
}

FakeResponse FakePanelApi::approvalRoute(const RecordedRequest& request) {
    // A missing caller gives 401 before any path is examined.
    const auto who = caller(request);
    if (!who)
        return unauthorized();
    const QStringList path =
        pathSegmentsBelow(request, QStringLiteral("/api/approvals/")).value_or(QStringList());
    // "mine" is checked before the id lookup, so it is never taken for an approval id. The
    // username is the part after the first '/': "tenant/admin" gives "admin".
    if (request.method == "GET" && path == QStringList{QStringLiteral("mine")}) {
        const QString username = who->section(QLatin1Char('/'), 1);
        Json list = Json::array();
        for (const Json& approval : approvals) {
            if (textIn(approval, "requester") == username)
                list.push_back(approval);
        }
        return FakeResponse::json(200, list);
    }
    // path[0] is the approval id. An empty path or an unknown id both give 404.
    Json* approval = path.isEmpty() ? nullptr : findBy(approvals, "id", path[0]);
    if (!approval)
        return failure(404, QStringLiteral("审批不存在"));
    // A GET with more than one segment falls through to the final 404, because every action below
    // needs POST.
    if (request.method == "GET" && path.size() == 1)
        return FakeResponse::json(200, *approval);

    const Json body = bodyOf(request);
    // When no user record is found, the comment gets userId 0 and nameOf yields an empty name.
    const Json user = callerUser(request).value_or(Json::object());
    if (request.method == "POST" && path.size() == 2 && path[1] == QLatin1String("comments")) {
        // Whitespace-only content is trimmed to nothing and rejected with 400.
        const QString content = textIn(body, "content").trimmed();
        if (content.isEmpty())
            return failure(400, QStringLiteral("评论内容不能为空"));
        // The same comment object is stored and returned, so the client can show it without
        // reloading the approval.
        Json comment{{"userId", user.value("id", Json(0))},
                     {"displayName", utf8(nameOf(user))},
                     {"content", utf8(content)},
                     {"createdAt", timeAgo(0)},
                     {"mentions", mentionsIn(content)}};
        // Approvals without a comments array, including ones where the key holds some other type,
        // get a fresh array first.
        if (!(*approval)["comments"].is_array())
            (*approval)["comments"] = Json::array();
        (*approval)["comments"].push_back(comment);
        return FakeResponse::json(200, Json{{"ok", true}, {"comment", comment}});
    }
    if (request.method == "POST" && path.size() == 2 && path[1] == QLatin1String("resolve")) {
        // Only "approved" or "rejected" are accepted; anything else, including a missing decision,
        // gives 400.
        const QString decision = textIn(body, "decision");
        if (decision != QLatin1String("approved") && decision != QLatin1String("rejected"))
            return failure(400, QStringLiteral("无效的审批决定"));
        // Only a pending approval can be resolved, so a second resolve answers 409 and leaves the
        // first decision in place.
        if (textIn(*approval, "status") != QLatin1String("pending"))
            return failure(409, QStringLiteral("该审批已处理"));
        (*approval)["status"] = utf8(decision);
        (*approval)["canApprove"] = false;
        if (decision == QLatin1String("rejected")) {
            // A rejection records the resolver under meta.rejectedBy. The reason is copied as
            // sent, whatever its JSON type, but only when present and not null.
            Json rejectedBy{{"displayName", utf8(nameOf(user))},
                            {"name", user.value("username", Json(""))}};
            if (body.contains("reason") && !body["reason"].is_null())
                rejectedBy["reason"] = body["reason"];
            // A meta that is not an object, such as one held as JSON text, is replaced by an empty
            // object, and its text is lost.
            Json meta = (*approval).value("meta", Json::object());
            if (!meta.is_object())
                meta = Json::object();
            meta["rejectedBy"] = rejectedBy;
            (*approval)["meta"] = meta;
        }
        // The task that waited for this approval goes on or stops with it.
        for (Json& task : tasks) {
            // Tasks are linked by source_type "approval" and a source_id whose text equals the
            // path id. Approving turns open linked tasks to done, rejecting turns them to
            // cancelled, and tasks already final are left alone.
            if (textIn(task, "source_type") == QLatin1String("approval") &&
                textIn(task, "source_id") == path[0] && !isTerminalTask(textIn(task, "status"))) {
                task["status"] = decision == QLatin1String("approved") ? "done" : "cancelled";
                task["canCancel"] = false;
            }
        }
        return ok();
    }
    // Every other method and path combination under an existing approval lands here.
    return failure(404, QStringLiteral("not found"));
}

// --- tasks

FakeResponse FakePanelApi::tasksList(const RecordedRequest& request) {
    // The trimmed q matches the title, or the payload's dumped JSON text, without regard to case.
    // Keys match too: "note" finds every task whose payload has a note key. A task without a
    // payload dumps as "null".
    if (!caller(request))
        return unauthorized();
    const QString query = request.queryValue(QStringLiteral("q")).trimmed();
    Json cards = Json::array();
    for (const Json& task : tasks) {
        if (query.isEmpty() || textIn(task, "title").contains(query, Qt::CaseInsensitive) ||
            qs(task.value("payload", Json()).dump()).contains(query, Qt::CaseInsensitive))
            cards.push_back(task);
    }
    // Matching tasks come back in list order inside {"cards": [...]}.
    return FakeResponse::json(200, Json{{"cards", cards}});
}

// Only "<id>/cancel" is handled. The checks run in order: 404 for an unknown task, 409 for a final
// status, then 403 unless canCancel is the boolean true.
FakeResponse FakePanelApi::taskRoute(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    const QStringList path =
        pathSegmentsBelow(request, QStringLiteral("/api/tasks/")).value_or(QStringList());
    if (path.size() != 2 || path[1] != QLatin1String("cancel"))
        return failure(404, QStringLiteral("not found"));
    Json* task = findBy(tasks, "id", path[0]);
    if (!task)
        return failure(404, QStringLiteral("task_card_not_found"));
    // Final status is checked before permission, so a cancelled task answers 409 even when
    // canCancel is false.
    if (isTerminalTask(textIn(*task, "status")))
        return failure(409, QStringLiteral("already_terminal"));
    if (!isTrue(*task, "canCancel"))
        return failure(403, QStringLiteral("no_permission"));
    (*task)["status"] = "cancelled";
    (*task)["canCancel"] = false;
    return ok();
}

// --- notifications

FakeResponse FakePanelApi::notificationsList(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    // Returns every notification, read or not, including ai_nudge entries.
    return FakeResponse::json(200, listOf(notifications));
}

FakeResponse FakePanelApi::notificationRoute(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    // Unread means read is not true and read_at is absent or null. The is_read key is never
    // consulted, and a read_at value alone is enough to count as read.
    auto isUnread = [](const Json& n) {
        return !isTrue(n, "read") && (!n.contains("read_at") || n["read_at"].is_null());
    };
    // Any GET reaching this handler is the unread-count route.
    if (request.method == "GET") { // the unread count
        int count = 0;
        for (const Json& n : notifications) {
            // ai_nudge entries are left out of the count, but they are still listed and still
            // marked by read-all.
            if (isUnread(n) && textIn(n, "type") != QLatin1String("ai_nudge"))
                ++count;
        }
        return FakeResponse::json(200, Json{{"count", count}});
    }
    const QStringList path =
        pathSegmentsBelow(request, QStringLiteral("/api/notifications/")).value_or(QStringList());
    // Only unread items are changed, so items already read keep their original read_at.
    if (path == QStringList{QStringLiteral("read-all")}) {
        for (Json& n : notifications) {
            if (isUnread(n)) {
                n["read"] = true;
                n["read_at"] = timeAgo(0);
            }
        }
        return ok();
    }
    // Marking a single notification twice is harmless, because the second call finds it read and
    // changes nothing.
    if (path.size() == 2 && path[1] == QLatin1String("read")) {
        Json* n = findBy(notifications, "id", path[0]);
        if (!n)
            return failure(404, QStringLiteral("通知不存在"));
        if (isUnread(*n)) {
            (*n)["read"] = true;
            (*n)["read_at"] = timeAgo(0);
        }
        return ok();
    }
    return failure(404, QStringLiteral("not found"));
}

// --- intelligence

FakeResponse FakePanelApi::intelCardsList(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    // An empty or missing category returns every card.
    const QString category = request.queryValue(QStringLiteral("category"));
    Json items = Json::array();
    for (const Json& card : intelCards) {
        if (category.isEmpty() || textIn(card, "category") == category)
            items.push_back(card);
    }
    // Moved, not copied: a braced reply would copy every card once more, which for a feed of
    // thousands is most of what answering costs.
    const auto total = items.size();
    Json reply = Json::object();
    reply["items"] = std::move(items);
    // total is the number of items returned after filtering, not the size of the whole feed.
    reply["total"] = total;
    return FakeResponse::json(200, reply);
}

FakeResponse FakePanelApi::intelRoute(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    // count is the number of cards whose isRead is not the boolean true; a card with only is_read
    // counts as unread. latestAt is the greatest publishedAt by plain text comparison and is empty
    // when no card has one.
    if (request.method == "GET") { // the unread marker
        int count = 0;
        QString latest;
        for (const Json& card : intelCards) {
            if (!isTrue(card, "isRead"))
                ++count;
            const QString at = textIn(card, "publishedAt");
            if (at > latest)
                latest = at;
        }
        return FakeResponse::json(200, Json{{"count", count}, {"latestAt", utf8(latest)}});
    }
    const QStringList path =
        pathSegmentsBelow(request, QStringLiteral("/api/intel/")).value_or(QStringList());
    // Exactly "<id>/<action>" is accepted; any other shape gives 404 before the id lookup.
    if (path.size() != 2)
        return failure(404, QStringLiteral("not found"));
    Json* card = findBy(intelCards, "id", path[0]);
    if (!card)
        return failure(404, QStringLiteral("情报不存在"));
    // Marking read is idempotent and never turns a card back to unread.
    if (path[1] == QLatin1String("read")) {
        (*card)["isRead"] = true;
        return ok();
    }
    // Bookmarking toggles rather than sets: a card without isBookmarked becomes true, and a second
    // call makes it false. The reply reports the new value.
    if (path[1] == QLatin1String("bookmark")) {
        const bool bookmarked = !isTrue(*card, "isBookmarked");
        (*card)["isBookmarked"] = bookmarked;
        return FakeResponse::json(200, Json{{"ok", true}, {"bookmarked", bookmarked}});
    }
    return failure(404, QStringLiteral("not found"));
}

FakeResponse FakePanelApi::consultationsRoute(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    const QStringList path = pathSegmentsBelow(request, QStringLiteral("/api/intel/"))
                                 .value_or(QStringList()); // "consultations", id, "ask" / "ask"
    const Json body = bodyOf(request);
    // Streams analystAnswer, or the fallback text when it is empty, as token frames, then a "done"
    // event with "{}" as its data.
    auto answerStream = [this]() {
        const QString answer =
            analystAnswer.isEmpty() ? QStringLiteral("暂无分析结论。") : analystAnswer;
        QList<FakeChunk> chunks = tokenFrames(answer);
        chunks.append({tokenDelayMs, sseFrame("{}", "done")});
        return FakeResponse::streamed(chunks);
    };

    // A standalone question is streamed only; no consultation is created or changed.
    if (path == QStringList{QStringLiteral("ask")}) {
        if (textIn(body, "question").trimmed().isEmpty())
            return failure(400, QStringLiteral("问题不能为空"));
        return answerStream();
    }
    if (path == QStringList{QStringLiteral("consultations")}) {
        if (request.method == "GET") {
            Json items = Json::array();
            // Walks backwards so the most recently appended consultation comes first. messageCount
            // is the number of elements in messages.
            for (auto it = consultations.crbegin(); it != consultations.crend(); ++it) {
                const Json& c = *it;
                Json row{{"id", c.value("id", Json(0))},
                         {"title", c.value("title", Json())},
                         {"updatedAt", c.value("updatedAt", Json())},
                         {"messageCount", c.value("messages", Json::array()).size()}};
                items.push_back(row);
            }
            return FakeResponse::json(200, Json{{"items", items}});
        }
        const QString question = textIn(body, "question").trimmed();
        if (question.isEmpty())
            return failure(400, QStringLiteral("问题不能为空"));
        // The id comes from the counter that loadDemoData sets. The title is the first 20 UTF-16
        // units of the question, and the reply carries only the id: no answer is generated and
        // messages start empty.
        const qint64 id = nextConsultation_++;
        consultations.append(Json{{"id", id},
                                  {"title", utf8(question.left(20))},
                                  {"updatedAt", timeAgo(0)},
                                  {"messages", Json::array()}});
        return FakeResponse::json(200, Json{{"id", id}});
    }
    if (path.size() >= 2 && path[0] == QLatin1String("consultations")) {
        // path[1] is the consultation id, compared by text.
        Json* c = findBy(consultations, "id", path[1]);
        if (!c)
            return failure(404, QStringLiteral("咨询不存在"));
        if (request.method == "GET" && path.size() == 2)
            return FakeResponse::json(200, Json{{"id", (*c)["id"]},
                                                {"title", c->value("title", Json())},
                                                {"messages", c->value("messages", Json::array())}});
        // The question and answer are stored before streaming, and the stored answer is the same
        // text as the streamed one. Reading the consultation afterwards therefore shows what was
        // streamed.
        if (request.method == "POST" && path.size() == 3 && path[2] == QLatin1String("ask")) {
            const QString question = textIn(body, "question").trimmed();
            if (question.isEmpty())
                return failure(400, QStringLiteral("问题不能为空"));
            // A consultation whose messages key is missing or not an array gets a fresh array
            // first.
            if (!(*c)["messages"].is_array())
                (*c)["messages"] = Json::array();
            (*c)["messages"].push_back(Json{{"role", "user"}, {"content", utf8(question)}});
            (*c)["messages"].push_back(
                Json{{"role", "assistant"},
                     {"content", utf8(analystAnswer.isEmpty() ? QStringLiteral("暂无分析结论。")
                                                              : analystAnswer)}});
            (*c)["updatedAt"] = timeAgo(0);
            return answerStream();
        }
    }
    return failure(404, QStringLiteral("not found"));
}

// --- reception

FakeResponse FakePanelApi::receptionQueue(const RecordedRequest& request, bool leads) {
    // Non-receptionists get an empty list with isReceptionist false and status 200, not a 403.
    const auto who = caller(request);
    if (!who)
        return unauthorized();
    const bool receptionist = receptionists.contains(*who);
    Json items = Json::array();
    if (receptionist) {
        // With scope=all every session is listed; otherwise only waiting ones are.
        const bool all = request.queryValue(QStringLiteral("scope")) == QLatin1String("all");
        for (const Json& session : leads ? receptionLeads : receptionSessions) {
            // A session waits when needs_human is true or 1, or when its status is "new", and its
            // status is not "resolved". A session with needs_human 1 and status "new" waits; one
            // with needs_human false and status "serving" shows only with scope=all. Leads are
            // always listed.
            const bool waiting = (session.value("needs_human", Json(false)) == Json(true) ||
                                  session.value("needs_human", Json(0)) == Json(1) ||
                                  textIn(session, "status") == QLatin1String("new")) &&
                                 textIn(session, "status") != QLatin1String("resolved");
            if (leads || all || waiting)
                items.push_back(session);
        }
    }
    return FakeResponse::json(200, Json{{"items", items}, {"isReceptionist", receptionist}});
}

FakeResponse FakePanelApi::receptionRoute(const RecordedRequest& request) {
    const auto who = caller(request);
    if (!who)
        return unauthorized();
    // Unlike the queue, every session action refuses non-receptionists with 403.
    if (!receptionists.contains(*who))
        return failure(403, QStringLiteral("no_permission"));
    const QStringList path = pathSegmentsBelow(request, QStringLiteral("/api/reception/session/"))
                                 .value_or(QStringList());
    // Exactly "<id>/<action>" is accepted.
    if (path.size() != 2)
        return failure(404, QStringLiteral("not found"));

    // Transcripts can be read for leads as well. The lookup tries sessions by session_id, then by
    // id, then leads by session_id, then by id, so a visitor id and a reception id both work.
    if (request.method == "GET" && path[1] == QLatin1String("messages")) {
        Json* session = findBy(receptionSessions, "session_id", path[0]);
        if (!session)
            session = findBy(receptionSessions, "id", path[0]);
        if (!session) // a lead's conversation
            session = findBy(receptionLeads, "session_id", path[0]);
        if (!session)
            session = findBy(receptionLeads, "id", path[0]);
        if (!session)
            return failure(404, QStringLiteral("会话不存在"));
        // Transcripts are keyed by session_id when it is non-empty, else by id, so a lead without
        // a session_id uses its own id. A session with no transcript answers with an empty list.
        const QString key = textIn(*session, "session_id").isEmpty()
                                ? textIn(*session, "id")
                                : textIn(*session, "session_id");
        return FakeResponse::json(200, Json{{"messages", listOf(transcripts[key])}});
    }

    // Actions look sessions up by id, then session_id, then leads by id only, in a different order
    // from the message lookup above.
    Json* session = findBy(receptionSessions, "id", path[0]);
    if (!session)
        session = findBy(receptionSessions, "session_id", path[0]);
    if (!session)
        session = findBy(receptionLeads, "id", path[0]);
    // A GET with any action other than messages also ends here with 404.
    if (!session || request.method != "POST")
        return failure(404, QStringLiteral("会话不存在"));
    const Json user = callerUser(request).value_or(Json::object());
    // An empty message gives 400 and a resolved session gives 409. Otherwise the reply is appended
    // as an assistant message carrying the replier's user id, and the session moves to serving
    // with needs_human false. msg_count becomes the transcript length: a 4-message transcript
    // becomes 5.
    if (path[1] == QLatin1String("reply")) {
        const QString message = textIn(bodyOf(request), "message").trimmed();
        if (message.isEmpty())
            return failure(400, QStringLiteral("回复内容不能为空"));
        if (textIn(*session, "status") == QLatin1String("resolved"))
            return failure(409, QStringLiteral("会话已结束"));
        const QString key = textIn(*session, "session_id").isEmpty()
                                ? textIn(*session, "id")
                                : textIn(*session, "session_id");
        transcripts[key].append(Json{{"role", "assistant"},
                                     {"content", utf8(message)},
                                     {"created_at", timeAgo(0)},
                                     {"sender_user_id", user.value("id", Json(0))}});
        (*session)["needs_human"] = false;
        (*session)["status"] = "serving";
        (*session)["handoff_to_name"] = utf8(nameOf(user));
        (*session)["last_content"] = utf8(message);
        (*session)["updated_at"] = timeAgo(0);
        (*session)["msg_count"] = transcripts[key].size();
        return ok();
    }
    // Resolving needs no body and may be repeated; each call refreshes updated_at.
    if (path[1] == QLatin1String("resolve")) {
        (*session)["needs_human"] = false;
        (*session)["status"] = "resolved";
        (*session)["updated_at"] = timeAgo(0);
        return ok();
    }
    return failure(404, QStringLiteral("not found"));
}

// --- help and feedback

FakePanelApi::GuestSession* FakePanelApi::guestSession(qint64 id) {
    for (GuestSession& session : guestSessions) {
        if (session.id == id)
            return &session;
    }
    return nullptr;
}

// Sends one frame to every stream of the session that is still alive and skips expired ones. An
// unknown session id does nothing.
void FakePanelApi::pushGuestEvent(qint64 sessionId, const Json& data, const QByteArray& event) {
    GuestSession* session = guestSession(sessionId);
    if (!session)
        return;
    for (const auto& weak : session->streams) {
        if (auto stream = weak.lock())
            stream->push(sseFrame(dumpJson(data), event), tokenDelayMs);
    }
}

// A new session is owned by the caller and gets the next id and a token of "guest-" plus 32 hex
// characters. streamUrl is a relative path without the token, so the client must add ?token=
// itself.
FakeResponse FakePanelApi::feedbackSession(const RecordedRequest& request) {
    const auto who = caller(request);
    if (!who)
        return unauthorized();
    GuestSession session;
    session.id = nextGuestSession_++;
    session.token = QStringLiteral("guest-") + randomHex(16);
    session.ownerUser = *who;
    guestSessions.push_back(session);
    return FakeResponse::json(
        200,
        Json{{"sessionId", session.id},
             {"token", utf8(session.token)},
             {"streamUrl", utf8(QStringLiteral("/api/guest/session/%1/stream").arg(session.id))}});
}

// A non-numeric id, an unknown id and another user's session all answer the same 404.
FakeResponse FakePanelApi::feedbackMessages(const RecordedRequest& request) {
    const auto who = caller(request);
    if (!who)
        return unauthorized();
    bool ok = false;
    const qint64 id = request.queryValue(QStringLiteral("sessionId")).toLongLong(&ok);
    GuestSession* session = ok ? guestSession(id) : nullptr;
    if (!session || session->ownerUser != *who)
        return failure(404, QStringLiteral("会话不存在"));
    return FakeResponse::json(200, Json{{"messages", listOf(session->messages)}});
}

// Only the first part named "file" is stored and answered; any later file parts and parts with
// other names are ignored. size is the byte count, and a request without such a part gives 400.
FakeResponse FakePanelApi::feedbackUpload(const RecordedRequest& request) {
    if (!caller(request))
        return unauthorized();
    for (const FakeFormPart& part : formParts(request)) {
        if (part.name != QLatin1String("file"))
            continue;
        const QString key = nextKey(part.fileName);
        files[key] = StoredFile{part.fileName, part.contentType, part.bytes};
        return FakeResponse::json(200, Json{{"key", utf8(key)},
                                            {"name", utf8(part.fileName)},
                                            {"size", part.bytes.size()},
                                            {"mimeType", part.contentType.toStdString()}});
    }
    return failure(400, QStringLiteral("缺少文件"));
}

// No login session is needed here; every action is authorised by the guest session's token. The
// path must be "<id>/<action>" with a numeric id, otherwise 404.
FakeResponse FakePanelApi::guestRoute(const RecordedRequest& request) {
    const QStringList path =
        pathSegmentsBelow(request, QStringLiteral("/api/guest/session/")).value_or(QStringList());
    bool idOk = false;
    const qint64 id = path.size() == 2 ? path[0].toLongLong(&idOk) : 0;
    GuestSession* session = idOk ? guestSession(id) : nullptr;
    if (!session)
        return failure(404, QStringLiteral("会话不存在"));

    // The stream checks the token from the query and stays open after any initial frames. If a
    // greeting is set, it is sent first with no delay.
    if (request.method == "GET" && path[1] == QLatin1String("stream")) {
        if (request.queryValue(QStringLiteral("token")) != session->token)
            return failure(401, QStringLiteral("invalid guest token"));
        QList<FakeChunk> chunks;
        if (!guestGreeting.isEmpty())
            chunks.append(
                {0, sseFrame(dumpJson(Json{{"content", utf8(guestGreeting)}}), "greeting")});
        FakeResponse response = FakeResponse::streamed(chunks, FakeStream::End::HoldOpen);
        // Expired streams are pruned before the new one is added, so the list does not grow with
        // every reconnect.
        std::erase_if(session->streams, [](const auto& weak) { return weak.expired(); });
        // The stream is kept as a weak reference, so later messages and handoffs push into it for
        // as long as the client holds it open.
        session->streams.push_back(response.stream);
        return response;
    }
    if (request.method == "POST" && path[1] == QLatin1String("message")) {
        // Posting a message needs "Bearer <token>" in the Authorization header, unlike the stream,
        // which takes the token from the query.
        if (request.header("Authorization") != "Bearer " + session->token.toUtf8())
            return failure(401, QStringLiteral("invalid guest token"));
        const Json body = bodyOf(request);
        // The message content is stored as sent, whatever its JSON type, with "" when absent.
        // attachments is copied whenever the key exists, even when null.
        Json message{{"role", "user"},
                     {"content", body.value("message", Json(""))},
                     {"created_at", timeAgo(0)}};
        if (body.contains("attachments"))
            message["attachments"] = body["attachments"];
        session->messages.append(message);
        // The automatic answer is given only before handoff and only when guestAnswer is set.
        // After handoff, user messages are stored but nothing is streamed back.
        if (!session->handedOver && !guestAnswer.isEmpty()) {
            session->messages.append(Json{
                {"role", "assistant"}, {"content", utf8(guestAnswer)}, {"created_at", timeAgo(0)}});
            for (const auto& weak : session->streams) {
                auto stream = weak.lock();
                if (!stream)
                    continue;
                // Each open stream receives the answer as token frames, then the whole message as
                // a "message" event, then "done".
                for (const FakeChunk& chunk : tokenFrames(guestAnswer))
                    stream->push(chunk.bytes, chunk.delayMs);
                stream->push(
                    sseFrame(dumpJson(Json{{"role", "assistant"}, {"content", utf8(guestAnswer)}}),
                             "message"),
                    tokenDelayMs);
                // "done" follows the message event with no extra delay.
                stream->push(sseFrame("{}", "done"), 0);
            }
        }
        return ok();
    }
    return failure(404, QStringLiteral("not found"));
}

// The session id is read leniently from the body, and an unreadable id becomes 0. Both the Bearer
// header and the body's token must equal the session token.
FakeResponse FakePanelApi::guestHandoff(const RecordedRequest& request) {
    const Json body = bodyOf(request);
    GuestSession* session = guestSession(lenientInt(body.value("sessionId", Json())).value_or(0));
    if (!session)
        return failure(404, QStringLiteral("会话不存在"));
    if (request.header("Authorization") != "Bearer " + session->token.toUtf8() ||
        textIn(body, "token") != session->token)
        return failure(401, QStringLiteral("invalid guest token"));
    // Repeated handoffs answer ok, but only the first one marks the session and pushes a "handoff"
    // event.
    if (!session->handedOver) {
        session->handedOver = true;
        pushGuestEvent(session->id, Json{{"to", "人工客服"}}, "handoff");
    }
    return ok();
}

// Any known guest token is accepted, whatever session it belongs to. The key and token are
// percent-encoded into an absolute URL, so a key holding '/' becomes %2F and guestFile's path
// split keeps it as one segment.
FakeResponse FakePanelApi::guestAttachment(const RecordedRequest& request) {
    const QString token = request.queryValue(QStringLiteral("token"));
    const bool known = std::any_of(guestSessions.begin(), guestSessions.end(),
                                   [&](const GuestSession& s) { return s.token == token; });
    if (!known)
        return failure(401, QStringLiteral("invalid guest token"));
    const QString key = request.queryValue(QStringLiteral("key"));
    if (!files.count(key))
        return failure(404, QStringLiteral("附件不存在"));
    const QString url = server_->serverUrl() + QStringLiteral("/api/guest/files/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(key)) +
                        QStringLiteral("?token=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(token));
    return FakeResponse::json(200, Json{{"url", utf8(url)}});
}

// Accepts the same tokens as guestAttachment. The path must be exactly one decoded segment naming
// a stored key.
FakeResponse FakePanelApi::guestFile(const RecordedRequest& request) {
    const QString token = request.queryValue(QStringLiteral("token"));
    const bool known = std::any_of(guestSessions.begin(), guestSessions.end(),
                                   [&](const GuestSession& s) { return s.token == token; });
    if (!known)
        return failure(401, QStringLiteral("invalid guest token"));
    const QStringList path =
        pathSegmentsBelow(request, QStringLiteral("/api/guest/files/")).value_or(QStringList());
    const auto it = path.size() == 1 ? files.find(path[0]) : files.end();
    if (it == files.end())
        return failure(404, QStringLiteral("附件不存在"));
    // Files stored without a content type are served as application/octet-stream.
    const QByteArray type =
        it->second.contentType.isEmpty() ? "application/octet-stream" : it->second.contentType;
    return FakeResponse::raw(200, it->second.bytes, {{"Content-Type", type}});
}

// --- demo content

void FakePanelApi::loadDemoData() {
    using namespace demo;
    // Replaces all data, but nextFile_ and nextGuestSession_ keep counting from where they were.
    clear();
    // The reception's ids are text.
    const auto text = [](QLatin1String id) { return std::string(id.data(), id.size()); };
    const Json noComments = Json::array();

    // The approvals cover pending, approved, rejected and revision statuses. Their shapes vary:
    // summary and detail instead of title and description, comments using display_name and
    // created_at, attachments with and without a key, and meta both as an object and as JSON text.
    approvals = {
        Json{{"id", kLaptopPurchaseApproval},
             {"title", "采购申请：20 台办公笔记本"},
             {"description", "为下周入职的销售新人采购 20 台笔记本电脑，预算 ¥128,000，"
                             "供应商为联想企业购，含三年上门保修。"},
             {"status", "pending"},
             {"action", "order_create"},
             {"de_name", "采购助理小智"},
             {"session_title", "Q3 办公设备采购"},
             {"canApprove", true},
             {"requester", "lina"},
             // A stored file (its link is asked of the server), a web link, and a link of
             // another scheme that is never opened.
             {"attachments", Json::array({Json{{"name", "联想报价单.pdf"},
                                               {"url", "/uploads/demo/lenovo-quote.pdf"},
                                               {"key", "demo/lenovo-quote.pdf"},
                                               {"size", 182342},
                                               {"mimeType", "application/pdf"}},
                                          Json{{"name", "采购清单.xlsx"},
                                               {"url", "https://files.example.com/star-mfg/"
                                                       "purchase-list.xlsx"},
                                               {"size", 1536},
                                               {"mimeType", "application/vnd.openxmlformats-"
                                                            "officedocument.spreadsheetml.sheet"}},
                                          Json{{"name", "供应商资质.zip"},
                                               {"url", "ftp://files.example.com/supplier.zip"},
                                               {"size", 0}}})},
             {"comments",
              Json::array({Json{{"userId", kLina},
                                {"displayName", "李娜"},
                                {"content", "销售部下周一有 8 位新人入职，麻烦尽快审批 🙏"},
                                {"createdAt", timeAgo(95)},
                                {"mentions", Json::array()}}})},
             {"created_at", timeAgo(120)}},
        Json{{"id", kContractSealApproval},
             {"title", "合同盖章：远航物流年度框架协议"},
             {"description", "年度运输框架协议，合同金额 ¥860,000，账期 60 天。法务已完成条款审阅，"
                             "请确认后加盖公章。"},
             {"status", "pending"},
             {"action", "contract_sign"},
             {"de_name", "法务助手"},
             {"session_title", "远航物流合同"},
             {"canApprove", true},
             {"requester", "admin"},
             {"attachments",
              Json::array({Json{{"name", "框架协议-终稿.docx"},
                                {"key", "demo/contract-final.docx"},
                                {"size", 56320},
                                {"mimeType", "application/vnd.openxmlformats-officedocument."
                                             "wordprocessingml.document"}}})},
             {"comments", noComments},
             {"created_at", timeAgo(300)}},
        Json{{"id", kCustomerEmailApproval},
             {"summary", "对外发送邮件：华东区客户报价跟进"},
             {"detail", "向 12 位华东区客户发送新版报价单与交付周期说明。"},
             {"status", "pending"},
             {"action", "business_write"},
             {"de_name", "销售助理"},
             {"canApprove", false},
             {"requester", "admin"},
             {"comments", noComments}},
        Json{{"id", kTravelExpenseApproval},
             {"title", "差旅报销：上海客户拜访"},
             {"description", "高铁往返与两晚住宿，合计 ¥2,460。"},
             {"status", "approved"},
             {"action", "travel_reimbursement"},
             {"de_name", "财务助理"},
             {"canApprove", false},
             {"requester", "lina"},
             {"comments", Json::array({Json{{"userId", kAdminWang},
                                            {"displayName", "王管理"},
                                            {"content", "发票齐全，同意。"},
                                            {"createdAt", timeAgo(60 * 26)},
                                            {"mentions", Json::array()}}})}},
        Json{{"id", kEventBudgetApproval},
             {"title", "预算调整：市场活动追加 5 万"},
             {"description", "为 6 月行业展会追加展位与物料预算 ¥50,000。"},
             {"status", "rejected"},
             {"action", "payment_release"},
             {"de_name", "市场助理"},
             {"canApprove", false},
             {"requester", "lina"},
             {"meta",
              Json{{"rejectedBy", Json{{"displayName", "王管理"},
                                       {"name", "admin"},
                                       {"reason", "本季度市场预算已用完，请下季度再提。"}}}}},
             {"comments", Json::array({Json{{"userId", kLina},
                                            {"display_name", "李娜"},
                                            {"content", "@王管理 展位费下周截止，能否特批？"},
                                            {"created_at", timeAgo(60 * 50)},
                                            {"mentions", Json::array({"王管理"})}}})}},
        Json{{"id", kArticleApproval},
             {"title", "发布公众号文章：新品预告"},
             {"status", "revision"},
             {"action", "deliverable_review"},
             {"de_name", "内容运营助手"},
             {"canApprove", false},
             {"requester", "admin"},
             // Some servers send "meta" as JSON text.
             {"meta", R"({"returnReason":"配图版权未确认，请替换为自有素材后重新提交。"})"}},
    };

    // Two tasks point at pending approvals through source_id set to the approval id's text, so
    // resolving either approval moves its task. One task holds its payload as JSON text and one
    // holds its progress as text.
    tasks = {
        Json{{"id", kSalesLeadsTask},
             {"source_type", "goal"},
             {"source_id", "g-17"},
             {"title", "整理 Q3 销售线索"},
             {"digital_employee_id", kSalesAssistantXiaolin},
             {"owner_user_id", kAdminWang},
             {"status", "running"},
             {"priority", "high"},
             {"due_at", timeAgo(-60 * 48)},
             {"progress", 60},
             {"payload", Json{{"note", "汇总官网、展会与转介绍三个渠道"}, {"assignee", "李娜"}}},
             {"created_at", timeAgo(60 * 30)},
             {"canCancel", true}},
        Json{{"id", kLaptopPurchaseTask},
             {"source_type", "approval"},
             {"source_id", std::to_string(kLaptopPurchaseApproval)},
             {"title", "采购 20 台办公笔记本"},
             {"digital_employee_id", kFinanceClerkAcheng},
             {"owner_user_id", kLina},
             {"status", "waiting_approval"},
             {"priority", "high"},
             {"payload", Json{{"reason", "销售新人入职"}, {"priority", "high"}}},
             {"created_at", timeAgo(120)},
             {"canCancel", true}},
        Json{{"id", kContractSealTask},
             {"source_type", "approval"},
             {"source_id", std::to_string(kContractSealApproval)},
             {"title", "远航物流框架协议盖章"},
             {"digital_employee_id", kHrClerkXiaomei},
             {"owner_user_id", kAdminWang},
             {"status", "waiting_approval"},
             {"priority", "normal"},
             // Some servers send the payload as JSON text.
             {"payload", R"({"note":"法务已审阅","due_at":"本周五前","assignee":null})"},
             {"created_at", timeAgo(300)},
             {"canCancel", false}},
        Json{{"id", kWeeklyBriefTask},
             {"source_type", "proactive"},
             {"title", "生成周报：第 22 周经营简报"},
             {"digital_employee_id", kSalesAssistantXiaolin},
             {"owner_user_id", kAdminWang},
             {"status", "done"},
             {"priority", "low"},
             {"progress", 100},
             {"payload", Json{{"note", "已发送至管理层邮箱"}, {"reason", "undefined"}}},
             {"created_at", timeAgo(60 * 72)},
             {"canCancel", false}},
        Json{{"id", kPriceWatchTask},
             {"source_type", "entity_task"},
             {"title", "竞品价格监控（旧版规则）"},
             {"digital_employee_id", kHrClerkXiaomei},
             {"owner_user_id", kAdminWang},
             {"status", "cancelled"},
             {"created_at", timeAgo(60 * 24 * 6)}},
        Json{{"id", kCrmSyncTask},
             {"source_type", "entity_task"},
             {"title", "同步 CRM 客户数据"},
             {"digital_employee_id", kFinanceClerkAcheng},
             {"owner_user_id", kAdminWang},
             {"status", "failed"},
             {"priority", "normal"},
             {"payload", Json{{"reason", "CRM 接口超时（已重试 3 次）"}}},
             {"created_at", timeAgo(60 * 5)},
             {"canCancel", false}},
        Json{{"id", kContractPaymentTask},
             {"source_type", "goal"},
             {"title", "跟进远航物流合同回款"},
             {"digital_employee_id", kHrClerkXiaomei},
             {"owner_user_id", kAdminWang},
             {"status", "running"},
             {"progress", "35"},
             {"created_at", timeAgo(60 * 8)},
             {"canCancel", true}},
    };

    // Read markers are mixed on purpose: read, is_read, read_at or none. By isUnread, five of
    // these count toward the unread total; the nudge is unread but excluded, and the other two
    // count as read.
    notifications = {
        Json{{"id", kNewApprovalNotice},
             {"type", "approval_pending"},
             {"title", "新的审批：采购 20 台办公笔记本"},
             {"body", "采购助理小智提交了采购申请，等待你审批。"},
             {"link", "approval:" + std::to_string(kLaptopPurchaseApproval)},
             {"read", false},
             {"created_at", timeAgo(118)}},
        Json{{"id", kApprovalCommentNotice},
             {"type", "comment"},
             {"title", "李娜评论了审批"},
             {"content", "销售部下周一有 8 位新人入职，麻烦尽快审批 🙏"},
             {"link", "approval:" + std::to_string(kLaptopPurchaseApproval)},
             {"is_read", false},
             {"created_at", timeAgo(95)}},
        Json{{"id", kReturnedApprovalNotice},
             {"type", "approval_returned"},
             {"title", "审批被退回：发布公众号文章"},
             {"body", "配图版权未确认，请替换为自有素材后重新提交。"},
             {"link", "approval:" + std::to_string(kArticleApproval)},
             {"created_at", timeAgo(60 * 6)}},
        Json{{"id", kMentionNotice},
             {"type", "mention"},
             {"title", "李娜在私聊中提到了你"},
             {"body", "王总，展位费下周截止，方便时看下消息。"},
             {"link", "dm:" + std::to_string(kMentionedChat)},
             {"created_at", timeAgo(60 * 9)}},
        Json{{"id", kQuotaAlertNotice},
             {"type", "ai_alert"},
             {"title", "数字员工额度即将用完"},
             {"body", "本月模型调用额度已使用 92%，请留意。"},
             {"created_at", timeAgo(60 * 20)}},
        Json{{"id", kApprovedNotice},
             {"type", "approval_resolved"},
             {"title", "审批已通过：差旅报销"},
             {"body", "上海客户拜访差旅报销已通过。"},
             {"link", "approval:" + std::to_string(kTravelExpenseApproval)},
             {"read", true},
             {"read_at", timeAgo(60 * 25)},
             {"created_at", timeAgo(60 * 26)}},
        Json{{"id", kMaintenanceNotice},
             {"type", "system"},
             {"title", "系统维护通知"},
             {"body", "本周六 02:00–04:00 进行例行维护，期间服务可能短暂不可用。"},
             {"read_at", timeAgo(60 * 40)},
             {"created_at", timeAgo(60 * 48)}},
        Json{{"id", kWeeklyReportNudge},
             {"type", "ai_nudge"},
             {"title", "试试让数字员工帮你写周报"},
             {"created_at", timeAgo(30)}},
    };

    // With isRead as the only flag read, four of these cards count as unread: cards with only
    // is_read or no flag are unread. One id is held as text, which findBy still matches by text.
    intelCards = {
        Json{{"id", kMesPriceCutCard},
             {"category", "competitor"},
             {"source", "36氪"},
             {"sourceUrl", "https://example.com/news/competitor-mes-price"},
             {"title", "竞品「云智造」MES 标准版下调报价 15%"},
             {"summary", "云智造宣布 MES 标准版年费由 ¥19.8 万降至 ¥16.8 万，并赠送一年运维服务，"
                         "主要面向华东中小制造企业。"},
             {"sentiment", "negative"},
             {"impactLevel", "high"},
             {"publishedAt", timeAgo(40)},
             {"isRead", false},
             {"isBookmarked", false}},
        Json{{"id", kFactoryPolicyCard},
             {"category", "industry"},
             {"source", "工信部官网"},
             {"sourceUrl", "https://example.com/policy/smart-factory-2024"},
             {"title", "工信部发布智能工厂梯度培育行动方案"},
             {"summary", "到 2026 年培育 1 万家基础级智能工厂，对数字化改造给予最高 30% 的补贴。"},
             {"sentiment", "positive"},
             {"impactLevel", "medium"},
             {"publishedAt", timeAgo(60 * 5)},
             {"isRead", true},
             {"isBookmarked", true}},
        Json{{"id", kServicePraiseCard},
             {"category", "public"},
             {"source", "微博"},
             {"sourceUrl", "https://example.com/weibo/post/8812"},
             {"title", "用户反馈：星辰制造售后响应速度获好评"},
             {"summary", "多位用户在社交平台分享售后体验，称 2 小时内即有工程师上门。"},
             {"sentiment", "positive"},
             {"impactLevel", "low"},
             {"publishedAt", timeAgo(60 * 9)},
             {"is_read", false}},
        Json{{"id", std::to_string(kManualComplaintCard)},
             {"category", "public"},
             {"source", "小红书"},
             {"sourceUrl", "https://example.com/xhs/note/5521"},
             {"title", "有用户吐槽新款控制器说明书难懂"},
             {"summary", "相关笔记获得 1.2 千次点赞，评论集中在接线图与故障码说明。"},
             {"sentiment", "negative"},
             {"impactLevel", "medium"},
             {"publishedAt", timeAgo(60 * 26)}},
        Json{{"id", kPmiCard},
             {"category", "industry"},
             {"source", "中国物流与采购联合会"},
             {"title", "5 月制造业 PMI 回升至 50.4"},
             {"summary", "新订单指数连续两个月回升，原材料价格指数有所回落。"},
             {"sentiment", "neutral"},
             {"publishedAt", timeAgo(60 * 24 * 3)},
             {"isBookmarked", false}},
        Json{{"id", kFundingRoundCard},
             {"category", "competitor"},
             {"source", "企业官网"},
             {"sourceUrl", "https://example.com/competitor/press/2024-05"},
             {"title", "竞品「衡石工业」完成 C 轮融资 3 亿元"},
             {"summary", "资金将用于工业 AI 质检产品研发与海外市场拓展。"},
             {"sentiment", "neutral"},
             {"impactLevel", "high"},
             {"publishedAt", timeAgo(60 * 24 * 8)},
             {"isRead", true}},
    };

    // Three consultations with full message histories; one answer contains a Markdown table.
    consultations = {
        Json{{"id", kCompetitorsConsultation},
             {"title", "最值得关注的竞品有哪些？"},
             {"updatedAt", timeAgo(60 * 30)},
             {"messages",
              Json::array(
                  {Json{{"role", "user"}, {"content", "最值得关注的竞品有哪些？"}},
                   Json{{"role", "assistant"},
                        {"content", "近期最值得关注的是 **云智造** 与 **衡石工业**：\n\n"
                                    "1. 云智造下调了 MES 标准版报价，直接冲击华东中小客户；\n"
                                    "2. 衡石工业刚完成 C 轮融资，AI 质检方向投入会加大。"}}})}},
        Json{{"id", kSubsidyConsultation},
             {"title", "智能工厂补贴政策解读"},
             {"updatedAt", timeAgo(60 * 24 * 2)},
             {"messages",
              Json::array({Json{{"role", "user"}, {"content", "智能工厂补贴我们能申请吗？"}},
                           Json{{"role", "assistant"},
                                {"content", "可以。按方案要求，年营收 2 亿元以上且完成 MES "
                                            "部署的企业可申报基础级智能工厂。"}}})}},
        Json{{"id", kPricingConsultation},
             {"title", "华东区报价应对"},
             {"updatedAt", timeAgo(60 * 3)},
             {"messages",
              Json::array(
                  {Json{{"role", "user"}, {"content", "云智造降价后，华东区报价怎么调？"}},
                   Json{{"role", "assistant"},
                        {"content", "建议不跟进直接降价，改为按客户规模分档：\n\n"
                                    "| 客户规模 | 建议 | 理由 |\n|---|---|---|\n"
                                    "| 年产值 5 亿以上 | 维持报价，加送实施 | 看重交付能力 |\n"
                                    "| 1–5 亿 | 首年 9 折 | 价格敏感，续费率高 |\n"
                                    "| 1 亿以下 | 推标准版 SaaS | 与竞品正面竞争 |\n\n"
                                    "同时把 **交付周期** 写进方案，这是云智造的短板。"}}})}},
    };
    // Consultations created later are numbered from this constant, above the demo ids.
    nextConsultation_ = kNextConsultation;
    analystAnswer =
        QStringLiteral("根据最近 7 天的情报，给你三点判断：\n\n"
                       "1. **价格压力**：云智造降价 15%，华东区报价需要准备应对方案；\n"
                       "2. **政策利好**：智能工厂补贴最高 30%，可作为销售话术；\n"
                       "3. **口碑风险**：控制器说明书的负面反馈正在扩散。\n\n"
                       "| 事项 | 建议负责人 | 时限 |\n|---|---|---|\n"
                       "| 竞品报价应对 | 销售部 | 本周 |\n| 说明书改版 | 产品部 | 两周 |\n");

    // Only the demo admin caller is a receptionist, so other callers see an empty queue and get
    // 403 on session actions.
    receptionists = {QStringLiteral("star-mfg/admin")};
    // By the waiting rule, the first two sessions wait and the last two do not, so the default
    // queue lists two and scope=all lists four. msg_count is text in one entry.
    receptionSessions = {
        Json{{"id", text(kChenReception)},
             {"session_id", text(kChenVisitor)},
             {"title", "官网咨询：MES 系统报价"},
             {"visitor_name", "陈先生"},
             {"company", "远航物流"},
             {"phone", "13800001234"},
             {"email", "chen@yuanhang.example.com"},
             {"intent", "询价"},
             {"last_content", "请问你们的 MES 支持多工厂部署吗？我想和销售直接聊。"},
             {"updated_at", timeAgo(3)},
             {"msg_count", 4},
             {"needs_human", true},
             {"status", "waiting"}},
        Json{{"id", text(kVisitor7781Reception)},
             {"session_id", text(kVisitor7781)},
             {"visitor_name", "访客 7781"},
             {"intent", "售后"},
             {"last_message", "设备报警 E-203 怎么处理？"},
             {"created_at", timeAgo(12)},
             {"msg_count", "2"},
             {"needs_human", 1},
             {"status", "new"}},
        Json{{"id", text(kZhaoReception)},
             {"session_id", text(kZhaoVisitor)},
             {"title", "渠道合作咨询"},
             {"visitor_name", "赵女士"},
             {"company", "蓝湾科技"},
             {"intent", "合作"},
             {"last_content", "好的，我下午把资料发过来。"},
             {"updated_at", timeAgo(45)},
             {"msg_count", 6},
             {"handoff_to_name", "王管理"},
             {"needs_human", false},
             {"status", "serving"}},
        Json{{"id", text(kLiuReception)},
             {"session_id", text(kLiuVisitor)},
             {"visitor_name", "刘工"},
             {"company", "北辰机械"},
             {"last_content", "明白了，谢谢！"},
             {"updated_at", timeAgo(60 * 20)},
             {"msg_count", 3},
             {"needs_human", false},
             {"status", "resolved"}},
    };
    // Transcripts are keyed by each session's session_id. Some messages carry "ts" instead of
    // created_at.
    transcripts[kChenVisitor] = {
        Json{{"role", "user"},
             {"content", "你好，想了解一下 MES 系统。"},
             {"created_at", timeAgo(9)}},
        Json{{"role", "assistant"},
             {"content", "您好！我们的 MES 覆盖生产排程、质量追溯和设备管理。请问贵司有几个工厂？"},
             {"created_at", timeAgo(8)}},
        Json{{"role", "user"}, {"content", "三个，分布在苏州、南通和合肥。"}, {"ts", timeAgo(5)}},
        Json{{"role", "user"},
             {"content", "请问你们的 MES 支持多工厂部署吗？我想和销售直接聊。"},
             {"ts", timeAgo(3)}},
    };
    transcripts[kVisitor7781] = {
        Json{{"role", "user"},
             {"content", "设备报警 E-203 怎么处理？"},
             {"created_at", timeAgo(13)}},
        Json{{"role", "assistant"},
             {"content", "E-203 表示主轴温度过高。建议先停机检查冷却液，我已为您转接售后工程师。"},
             {"created_at", timeAgo(12)}},
    };
    transcripts[kZhaoVisitor] = {
        Json{{"role", "user"},
             {"content", "我们是做工业网关的，想谈渠道合作。"},
             {"created_at", timeAgo(70)}},
        Json{{"role", "assistant"},
             {"content", "感谢关注！已为您转接渠道负责人。"},
             {"created_at", timeAgo(69)}},
        Json{{"role", "assistant"},
             {"content", "赵女士您好，我是王管理。方便先发一份贵司的产品资料吗？"},
             {"created_at", timeAgo(50)},
             {"sender_user_id", kAdminWang}},
        Json{{"role", "user"},
             {"content", "好的，我下午把资料发过来。"},
             {"created_at", timeAgo(45)}},
    };
    transcripts[kLiuVisitor] = {
        Json{{"role", "user"},
             {"content", "发票抬头可以修改吗？"},
             {"created_at", timeAgo(60 * 21)}},
        Json{{"role", "assistant"},
             {"content", "可以，在订单详情页点「修改发票信息」即可。"},
             {"created_at", timeAgo(60 * 21)}},
        Json{{"role", "user"}, {"content", "明白了，谢谢！"}, {"created_at", timeAgo(60 * 20)}},
    };
    // This transcript belongs to the first lead, which reaches it through its session_id.
    transcripts[kSunVisitor] = {
        Json{{"role", "user"},
             {"content", "我们是做汽车座椅骨架的，年产 50 万件，想上 MES 和质量追溯。"},
             {"created_at", timeAgo(60 * 3 + 20)}},
        Json{{"role", "assistant"},
             {"content", "了解！方便留一下联系方式吗？我请顾问给您出方案。"},
             {"created_at", timeAgo(60 * 3 + 19)}},
        Json{{"role", "user"},
             {"content", "13900005678，孙经理。预算大概 80 万。"},
             {"created_at", timeAgo(60 * 3 + 10)}},
        Json{{"role", "user"},
             {"content", "方案和报价发我邮箱，下周二可以安排线上演示。"},
             {"created_at", timeAgo(60 * 3)}},
    };
    // The second lead has no session_id, so its transcript key would be its own id, and no
    // transcript is loaded for it.
    receptionLeads = {
        Json{{"id", text(kSunLead)},
             {"session_id", text(kSunVisitor)},
             {"title", "意向客户：年产 50 万件汽配厂"},
             {"visitor_name", "孙经理"},
             {"company", "恒远汽配"},
             {"phone", "13900005678"},
             {"email", "sun@hengyuan.example.com"},
             {"intent", "MES + 质量追溯，预算 80 万"},
             {"last_content", "方案和报价发我邮箱，下周二可以安排线上演示。"},
             {"updated_at", timeAgo(60 * 3)},
             {"msg_count", 9},
             {"status", "hot"}},
        Json{{"id", text(kZhouLead)},
             {"visitor_name", "周女士"},
             {"company", "清禾食品"},
             {"phone", "13700009876"},
             {"intent", "仓储管理系统试用"},
             {"created_at", timeAgo(60 * 28)},
             {"msg_count", 5},
             {"status", "qualified"}},
    };

    // Sent as the first frame of every guest stream opened after this.
    guestGreeting = QStringLiteral(
        "您好，我是澜序支持助手 👋 请描述您遇到的问题或建议，需要时可以点「转人工」。");
    // Given as the automatic reply to every guest message until the session is handed over.
    guestAnswer =
        QStringLiteral("收到，感谢反馈！我们已记录您的问题，技术同事会在 1 个工作日内跟进。"
                       "如需紧急处理，可以点击「转人工」。");
    // A finished support session with a fixed id and token, owned by the demo admin caller. It has
    // an earlier history and no open streams.
    GuestSession earlier;
    earlier.id = kEarlierGuestSession;
    earlier.token = kEarlierGuestToken;
    earlier.ownerUser = QStringLiteral("star-mfg/admin");
    earlier.messages = {
        Json{{"role", "user"},
             {"content", "导出的周报 PDF 中文显示成方块。"},
             {"created_at", timeAgo(60 * 24)}},
        Json{{"role", "assistant"},
             {"content", "请在「设置 → 导出」中把字体切换为「思源黑体」后重新导出试试。"},
             {"created_at", timeAgo(60 * 24)}},
        Json{{"role", "assistant"},
             {"content", "您好，我是技术支持小周，问题已在 3.2.1 版本修复，升级后即可。"},
             {"created_at", timeAgo(60 * 23)},
             {"sender_user_id", kSupportStaffZhou}},
    };
    // This session's id is fixed, and new guest sessions take theirs from the separate counter.
    guestSessions.push_back(earlier);
}

} // namespace torvane::testing
