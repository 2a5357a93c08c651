/*
 * Serves the chat side of the fake tenant server: conversation lists, paged history, sends that
 * answer with scripted event streams, pending questions, cancellation, uploads and file links,
 * voice transcripts, password change, and a held-open event stream. The constructor registers each
 * handler through route, which records the method and path so the destructor can take them off the
 * server again. Handlers read and write public fields (sessions, history, replies, generations and
 * the rest) that a test fills before and inspects after the client acts. Message ids, new session
 * and peer conversation ids and upload keys all draw from the one nextId_ counter. A streamed
 * reply is kept in running under "kind:sid" so that a cancel can cut it, and its closing clears
 * the generation flag.
 */
#include "support/fake_chat_api.h"

#include "support/fake_form_data.h"
#include "support/fake_tenant_server.h"
#include "support/fake_times.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace torvane::testing {

namespace {

// Every route sits under this prefix except the file links under /files/, which a storage service
// would serve outside the API.
const QString kApi = QStringLiteral("/api");

// Returned by the authed wrapper when the request's session does not resolve to a directory user,
// and by /events when its query token has no session.
FakeResponse unauthorized() {
    return FakeResponse::json(401, Json{{"error", "未登录或登录已过期"}});
}

FakeResponse notFound(const char* what = "not found") {
    return FakeResponse::json(404, Json{{"error", what}});
}

// A null value, which is what body.value(key, Json()) gives for an absent field, counts as missing
// instead of being handed to lenientInt.
std::optional<qint64> intOf(const Json& value) {
    return value.is_null() ? std::nullopt : lenientInt(value);
}

// The decimal id in `path` right after `prefix`, and what follows it ("/messages").
std::optional<std::pair<qint64, QString>> idAfter(const QString& path, const QString& prefix) {
    // Example: path "/api/chat/sessions/101/messages" after prefix "/api/chat/sessions/" leaves
    // "101/messages", giving 101 and "/messages"; with no slash the tail is empty, and a rest that
    // is empty or not a number gives nullopt.
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QString rest = path.mid(prefix.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    bool ok = false;
    const qint64 id = rest.left(slash < 0 ? rest.size() : slash).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return std::pair(id, slash < 0 ? QString() : rest.mid(slash));
}

// The data is the compact JSON dump, under the named event.
QByteArray frame(const QByteArray& event, const Json& data) {
    return sseFrame(dumpJson(data), event);
}

} // namespace

namespace chat_frames {
// Builders of the frames that a reply stream or the event stream is made of.
QByteArray token(const QString& text) {
    return frame("token", Json{{"text", utf8(text)}});
}
QByteArray done(const Json& data) {
    return frame("done", data);
}
QByteArray approval(const Json& approval) {
    return frame("approval", approval);
}
QByteArray report(const QString& content) {
    return frame("report", Json{{"content", utf8(content)}});
}
QByteArray error(const QString& message) {
    return frame("error", Json{{"message", utf8(message)}});
}
// A line starting with a colon is a comment in the server-sent-events format, which a client reads
// and ignores.
QByteArray keepAlive() {
    return ":\n\n";
}
} // namespace chat_frames

// Splits `text` into token frames of perToken characters, each after delayMs, then one done frame;
// for "abcde" with perToken 2 the frames are "ab", "cd", "e" and done. storedReply is set to the
// full text so that a send stores it as the assistant's message.
FakeReplyScript tokenReply(const QString& text, int delayMs, int perToken, const Json& doneExtra) {
    FakeReplyScript script;
    // A perToken of zero or less would never advance the loop, so it is raised to 1.
    const int step = qMax(1, perToken);
    // Emits [from, to) in steps, the last one shorter; qMin keeps a step from running past `to`,
    // which is where an image starts.
    const auto tokens = [&](qsizetype from, qsizetype to) {
        for (qsizetype at = from; at < to; at += step)
            script.chunks.append({delayMs, chat_frames::token(text.mid(at, qMin(step, to - at)))});
    };
    // Matches a markdown image with an inline data: URL; each match goes out as one frame so a
    // client never gets half an image.
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(data:[^)]*\))"));
    qsizetype at = 0;
    for (auto it = picture.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        tokens(at, match.capturedStart());
        script.chunks.append({delayMs, chat_frames::token(match.captured())});
        at = match.capturedEnd();
    }
    // The text after the last image, or all of it when there is none.
    tokens(at, text.size());
    Json done{{"reply", utf8(text)}};
    // Extra keys are set after "reply", so one named "reply" would replace it; a non-object
    // doneExtra adds nothing.
    if (doneExtra.is_object()) {
        for (const auto& [key, value] : doneExtra.items())
            done[key] = value;
    }
    script.chunks.append({delayMs, chat_frames::done(done)});
    script.storedReply = text;
    return script;
}

FakeChatApi::FakeChatApi(FakeTenantServer& server)
    : server_(&server)
    , context_(std::make_unique<QObject>()) {
    // Wraps a handler so it runs only for a request whose session resolves to a directory user,
    // and hands it that user's JSON.
    const auto authed = [this](auto body) {
        return [this, body](const RecordedRequest& request) -> FakeResponse {
            const std::optional<Json> user = userOf(request);
            if (!user)
                return unauthorized();
            return body(request, *user);
        };
    };
    // Rows that name a "tenant" are that tenant's own: a tenant with rows of its own sees only
    // those, every other tenant the rows that name none.
    const auto list = [this, authed](QList<Json>* source) {
        // For example, with rows tagged "bright-school" and rows with no tenant, bright-school
        // sees only its own and star-mfg only the untagged ones. The session is dereferenced
        // unchecked, which relies on authed having found it.
        return authed([this, source](const RecordedRequest& request, const Json&) {
            const QString tenant = server_->sessionOf(request)->tenantSlug;
            const bool ownRows = std::any_of(source->begin(), source->end(), [&](const Json& row) {
                return textAt(row, "tenant") == tenant;
            });
            Json out = Json::array();
            for (const Json& row : *source) {
                if (textAt(row, "tenant") == (ownRows ? tenant : QString()))
                    out.push_back(row);
            }
            return FakeResponse::json(200, out);
        });
    };

    // Handlers keep pointers to the public lists, so rows a test adds or changes later are what
    // the next request sees.
    route("GET", kApi + "/chat/sessions", list(&sessions));
    route("GET", kApi + "/chat/digital-employees", list(&digitalEmployees));
    route("GET", kApi + "/chat/peers", list(&peers));
    route("GET", kApi + "/chat/groups", list(&groups));
    // Prefix routes for "<prefix><id>/messages"; "de" names the digital employee sessions and,
    // with the id, picks the history key ("de:101").
    for (const auto& [kind, prefix] :
         {std::pair{QStringLiteral("de"), QStringLiteral("/chat/sessions/")},
          std::pair{QStringLiteral("group"), QStringLiteral("/chat/groups/")},
          std::pair{QStringLiteral("peer"), QStringLiteral("/chat/peers/")}}) {
        // Bindings are captured by name: clang 14 cannot capture a structured binding.
        route("GET", kApi + prefix,
              authed([this, kind = kind, prefix = prefix](const RecordedRequest& request,
                                                          const Json&) {
                  return historyPage(kind, request, kApi + prefix);
              }),
              true);
    }

    // Case-insensitive substring search over the display name, user name and department joined by
    // spaces; an empty search lists every colleague, and searching "销售" finds the colleague in
    // 销售部.
    route("GET", kApi + "/directory", authed([this](const RecordedRequest& request, const Json&) {
              const QString search = request.queryValue("search").toLower();
              Json out = Json::array();
              for (const Json& colleague : colleagues) {
                  const QString text = textAt(colleague, "display_name") + ' ' +
                                       textAt(colleague, "username") + ' ' +
                                       textAt(colleague, "department");
                  if (search.isEmpty() || text.toLower().contains(search))
                      out.push_back(colleague);
              }
              return FakeResponse::json(200, out);
          }));

    route("POST", kApi + "/chat",
          authed([this](const RecordedRequest& r, const Json& user) { return chat(r, user); }));
    // A prefix route, since the group id is inside the path.
    route("POST", kApi + "/chat/group/",
          authed([this](const RecordedRequest& r, const Json& u) { return groupMessage(r, u); }),
          true);
    route("POST", kApi + "/chat/peer",
          authed([this](const RecordedRequest& r, const Json& u) { return peerMessage(r, u); }));

    // Only kind "de" with a script in resumeReplies resumes; it streams under the same "de:<sid>"
    // key as chat, so a cancel and the generation flag treat it the same way.
    route("GET", kApi + "/chat/resume", authed([this](const RecordedRequest& request, const Json&) {
              const QString sid = request.queryValue("sid");
              const auto it = resumeReplies.find(sid);
              if (request.queryValue("kind") != QLatin1String("de") || it == resumeReplies.end())
                  return notFound("没有进行中的回复");
              return streamReply(it->second, QStringLiteral("de:") + sid);
          }));

    // The event stream carries its token in the query.
    route("GET", kApi + "/events", [this](const RecordedRequest& request) {
        if (!server_ || !server_->sessionOf(request.queryValue("token")))
            return unauthorized();
        // A stream with no chunks that stays open, for pushEvent to write into later.
        FakeResponse response = FakeResponse::streamed({}, FakeStream::End::HoldOpen);
        // Kept weakly: once the client lets its stream go, pushEvent and openEventStreams skip it.
        eventStreams_.push_back(response.stream);
        return response;
    });

    route("GET", kApi + "/chat/pending-questions",
          authed([this](const RecordedRequest& request, const Json&) {
              // A missing or non-numeric conversationId reads as 0; indexing the map with an
              // unknown id adds an empty list, answered as an empty array.
              const qint64 id = request.queryValue("conversationId").toLongLong();
              Json questions = Json::array();
              for (const Json& q : pendingQuestions[id])
                  questions.push_back(q);
              return FakeResponse::json(200, Json{{"questions", questions}});
          }));
    // The three question routes share this handler and differ only in the outcome they record.
    const auto question = [this, authed](const QString& outcome) {
        return authed([this, outcome](const RecordedRequest& request, const Json&) {
            const Json body = request.json().value_or(Json::object());
            Question q;
            q.toolCallId = textAt(body, "toolCallId");
            // Answers stay null when the body has no "answers" field.
            q.answers = body.is_object() && body.contains("answers") ? body["answers"] : Json();
            q.answerText = textAt(body, "answerText");
            q.conversationId = textAt(body, "conversationId");
            q.outcome = outcome;
            questionOutcomes.append(q);
            // The question is removed from every conversation's pending list by its toolCallId, so
            // a later pending-questions call no longer lists it.
            for (auto& [id, list] : pendingQuestions) {
                list.removeIf([&](const Json& pending) {
                    return textAt(pending, "toolCallId") == q.toolCallId;
                });
            }
            return FakeResponse::json(200, Json{{"ok", true}});
        });
    };
    route("POST", kApi + "/chat/answer-question", question(QStringLiteral("answered")));
    route("POST", kApi + "/chat/cancel-question", question(QStringLiteral("cancelled")));
    route("POST", kApi + "/chat/resolve-block-question", question(QStringLiteral("resolved")));

    // Both counts are served exactly as the test has set them.
    route("GET", kApi + "/notifications/unread-count",
          authed([this](const RecordedRequest&, const Json&) {
              return FakeResponse::json(200, Json{{"count", unreadCount}});
          }));
    route("GET", kApi + "/intel/unread", authed([this](const RecordedRequest&, const Json&) {
              return FakeResponse::json(200, intelUnread);
          }));
    route("GET", kApi + "/chat/generation-active",
          authed([this](const RecordedRequest& request, const Json&) {
              // A fault set for this sid wins over any recorded generation, so a test can make
              // only this check fail.
              if (const auto fault = generationFaults.find(request.queryValue("sid"));
                  fault != generationFaults.end())
                  return fault->second;
              const auto it = generations.find(request.queryValue("sid"));
              // A sid with no recorded generation is reported as not active.
              return FakeResponse::json(200, it == generations.end() ? Json{{"active", false}}
                                                                     : it->second);
          }));
    route("POST", kApi + "/chat/cancel",
          authed([this](const RecordedRequest& request, const Json&) {
              const Json body = request.json().value_or(Json::object());
              // Every cancel is recorded, and it answers ok even when nothing was running.
              cancelled.append(body);
              const QString kind = textAt(body, "kind");
              const QString sid = textAt(body, "sid");
              // Only digital employee generations carry the active flag.
              if (kind == QLatin1String("de") && generations.count(sid))
                  generations[sid]["active"] = false;
              // Cutting the running stream ends it, whose closing handler then drops it from
              // running.
              const auto it = running.find(kind + ':' + sid);
              if (it != running.end() && it->second)
                  it->second->cut();
              return FakeResponse::json(200, Json{{"ok", true}});
          }));

    route("POST", kApi + "/uploads", authed([this](const RecordedRequest& request, const Json&) {
              return uploadFile(request);
          }));
    route("GET", kApi + "/chat/attachment-url",
          authed([this](const RecordedRequest& request, const Json&) {
              const QString key = request.queryValue("key");
              // For a key "uploads/7/a b.png" the link ends in "/files/uploads%2F7%2Fa%20b.png",
              // since toPercentEncoding leaves only unreserved characters as they are; an unknown
              // key is a 404.
              for (const Upload& upload : uploads) {
                  if (upload.key == key) {
                      const QString url = server_->baseUrl() + QStringLiteral("/files/") +
                                          QString::fromLatin1(QUrl::toPercentEncoding(key));
                      return FakeResponse::json(200, Json{{"url", utf8(url)}});
                  }
              }
              return notFound();
          }));
    // Links to stored files, as a storage service would hand out: no token needed.
    route(
        "GET", QStringLiteral("/files/"),
        [this](const RecordedRequest& request) {
            // Whatever follows "/files/" in the route path is compared with the stored keys.
            const QString key = request.routePath.mid(QStringLiteral("/files/").size());
            for (const Upload& upload : uploads) {
                if (upload.key == key) {
                    // The content type comes from the file name's extension alone, not from the
                    // bytes.
                    const QString type =
                        QMimeDatabase()
                            .mimeTypeForFile(upload.fileName, QMimeDatabase::MatchExtension)
                            .name();
                    return FakeResponse::raw(200, upload.bytes, {{"Content-Type", type.toUtf8()}});
                }
            }
            return notFound();
        },
        true);

    route("POST", kApi + "/chat/voice-transcript",
          authed([this](const RecordedRequest& request, const Json&) {
              const Json body = request.json().value_or(Json::object());
              const auto it = transcripts.find(textAt(body, "key"));
              // An unknown key still answers 200, with an error field in the body.
              if (it == transcripts.end())
                  return FakeResponse::json(200, Json{{"error", "未找到这条语音"}});
              return FakeResponse::json(200, Json{{"transcript", utf8(it->second)}});
          }));
    route("POST", kApi + "/auth/change-password",
          authed([this](const RecordedRequest& r, const Json& u) { return changePassword(r, u); }));
}

FakeChatApi::~FakeChatApi() {
    // Streams that a client let go of (a workbench's event stream among them) are deleted from
    // the event loop; a test that ends without running it again would leave them, and the
    // clients they hold, behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Removing the routes keeps a server that outlives this object from calling into it.
    if (server_) {
        for (const auto& [method, path] : routes_)
            server_->removeRoute(method, path);
    }
}

void FakeChatApi::route(const QByteArray& method, const QString& path, FakeHandler handler,
                        bool prefix) {
    // A prefix route serves every path that starts with `path`; otherwise the path has to match
    // exactly.
    if (prefix)
        server_->onPrefix(method, path, std::move(handler));
    else
        server_->on(method, path, std::move(handler));
    routes_.emplace_back(method, path);
}

// The key under which history and running streams are kept, "de:101" for kind "de" and id 101.
QString FakeChatApi::keyOf(const QString& kind, qint64 id) {
    return kind + ':' + QString::number(id);
}

// No server, no session for the request, or no directory user for the session's tenant and user
// name all give nullopt.
std::optional<Json> FakeChatApi::userOf(const RecordedRequest& request) const {
    if (!server_)
        return std::nullopt;
    const std::optional<FakeSession> session = server_->sessionOf(request);
    if (!session)
        return std::nullopt;
    return server_->directory().user(session->tenantSlug, session->username);
}

Json FakeChatApi::storeMessage(const QString& key, Json message) {
    Json stored = Json::object();
    // The id is set before the message's own fields are copied, so a message that carries its own
    // "id" keeps it.
    stored["id"] = nextId_++;
    for (const auto& [k, v] : message.items())
        stored[k] = v;
    // A message without a time is stamped as just now.
    if (!stored.contains("created_at"))
        stored["created_at"] = timeAgo(0);
    history[key].append(stored);
    return stored;
}

// Pages a conversation's history backwards, assuming it is in ascending id order as storeMessage
// appends it. With ids 1 to 5, beforeId 4 and a page size of 2, the scan stops at end 3, begin is
// 1, and the page lists 3 then 2 with hasMore true.
FakeResponse FakeChatApi::historyPage(const QString& kind, const RecordedRequest& request,
                                      const QString& prefix) {
    const auto id = idAfter(request.routePath, prefix);
    // Only the "/messages" tail is a history page; any other tail is a 404.
    if (!id || id->second != QLatin1String("/messages"))
        return notFound();
    // An unknown conversation gets an empty list and so an empty page without more.
    const QList<Json>& all = history[keyOf(kind, id->first)];
    qsizetype end = all.size();
    const QString before = request.queryValue("beforeId");
    if (!before.isEmpty()) {
        const qint64 beforeId = before.toLongLong();
        end = 0;
        // The scan stops at the first id not below beforeId; a message without an id counts as 0.
        while (end < all.size() && intOf(all[end]["id"]).value_or(0) < beforeId)
            ++end;
    }
    const qsizetype begin = qMax<qsizetype>(0, end - pageSize);
    // A page lists the newest message first, as the server does.
    Json messages = Json::array();
    for (qsizetype i = end - 1; i >= begin; --i)
        messages.push_back(all[i]);
    return FakeResponse::json(200, Json{{"messages", messages}, {"hasMore", begin > 0}});
}

FakeResponse FakeChatApi::streamReply(const FakeReplyScript& script, const QString& runningKey) {
    FakeResponse response = FakeResponse::streamed(script.chunks, script.end, script.status);
    std::shared_ptr<FakeStream> stream = response.stream;
    // A newer reply under the same key replaces the older one here.
    running[runningKey] = stream;
    QObject::connect(stream.get(), &FakeStream::closed, context_.get(),
                     [this, runningKey, weak = std::weak_ptr(stream)] {
                         const auto it = running.find(runningKey);
                         if (it != running.end() && it->second == weak.lock())
                             running.erase(it);
                         if (runningKey.startsWith(QLatin1String("de:"))) {
                             const QString sid = runningKey.mid(3);
                             if (generations.count(sid))
                                 generations[sid]["active"] = false;
                         }
                     });
    return response;
}

FakeResponse FakeChatApi::chat(const RecordedRequest& request, const Json& user) {
    const Json body = request.json().value_or(Json::object());
    const std::optional<qint64> de = intOf(body.value("digitalEmployeeId", Json()));
    if (!de)
        return FakeResponse::json(400, Json{{"error", "缺少 digitalEmployeeId"}});
    Json* employee = nullptr;
    for (Json& row : digitalEmployees) {
        // The last row with a matching id is the one updated.
        if (intOf(row["id"]) == de)
            employee = &row;
    }
    if (!employee)
        return notFound("数字员工不存在");

    std::optional<qint64> sid = intOf(body.value("sessionId", Json()));
    // A send without a sessionId opens a new session, put first in the list and numbered from
    // nextId_.
    if (!sid) {
        sid = nextId_++;
        sessions.prepend(Json{{"id", *sid}, {"digital_employee_id", *de}});
    }
    const QString key = keyOf(QStringLiteral("de"), *sid);
    const QString message = textAt(body, "message");
    Json userMessage{{"role", "user"}, {"content", utf8(message)}, {"sender_id", user["id"]}};
    if (body.contains("attachments") && body["attachments"].is_array())
        userMessage["attachments"] = body["attachments"];
    storeMessage(key, userMessage);

    const auto scripted = replies.find(*de);
    const FakeReplyScript script =
        scripted != replies.end()
            ? scripted->second
            : tokenReply(QStringLiteral("收到：") + message, 0, 2, Json{{"sessionId", *sid}});
    // The assistant's reply is stored, and shown as the employee's last content, before any of it
    // is streamed.
    if (!script.storedReply.isEmpty()) {
        storeMessage(key, Json{{"role", "assistant"}, {"content", utf8(script.storedReply)}});
        (*employee)["last_content"] = utf8(script.storedReply);
    }
    (*employee)["last_at"] = timeAgo(0);
    // A plain answer goes back as JSON in place of the stream; the messages are stored all the
    // same, but no generation is recorded.
    if (const auto plain = plainAnswers.find(*de); plain != plainAnswers.end())
        return FakeResponse::json(200, plain->second);
    generations[QString::number(*sid)] =
        Json{{"active", true}, {"sid", utf8(QString::number(*sid))}};
    return streamReply(script, QStringLiteral("de:") + QString::number(*sid));
}

FakeResponse FakeChatApi::groupMessage(const RecordedRequest& request, const Json& user) {
    // The path is "/api/chat/group/<id>/message"; any other tail is a 404.
    const auto id = idAfter(request.routePath, kApi + QStringLiteral("/chat/group/"));
    if (!id || id->second != QLatin1String("/message"))
        return notFound();
    Json* group = nullptr;
    for (Json& row : groups) {
        if (intOf(row["id"]) == id->first)
            group = &row;
    }
    if (!group)
        return notFound("群不存在");
    const Json body = request.json().value_or(Json::object());
    const QString message = textAt(body, "message");
    const QString key = keyOf(QStringLiteral("group"), id->first);
    // An empty role marks a person's message, carrying the sender's id and name.
    Json userMessage{{"role", ""},
                     {"content", utf8(message)},
                     {"sender_id", user["id"]},
                     {"sender_name", user["display_name"]}};
    if (body.contains("attachments") && body["attachments"].is_array())
        userMessage["attachments"] = body["attachments"];
    storeMessage(key, userMessage);
    (*group)["last_content"] = utf8(message);
    (*group)["last_at"] = timeAgo(0);

    const auto scripted = groupReplies.find(id->first);
    const FakeReplyScript script =
        scripted != groupReplies.end() ? scripted->second : FakeReplyScript{{}, {}, 200, {}};
    if (!script.storedReply.isEmpty())
        storeMessage(key, Json{{"role", "assistant"}, {"content", utf8(script.storedReply)}});
    if (const auto plain = groupPlainAnswers.find(id->first); plain != groupPlainAnswers.end())
        return FakeResponse::json(200, plain->second);
    return streamReply(script, QStringLiteral("group:") + QString::number(id->first));
}

FakeResponse FakeChatApi::peerMessage(const RecordedRequest& request, const Json& user) {
    const Json body = request.json().value_or(Json::object());
    const std::optional<qint64> peerId = intOf(body.value("peerId", Json()));
    if (!peerId)
        return FakeResponse::json(400, Json{{"error", "缺少 peerId"}});
    std::optional<qint64> conversation;
    Json* row = nullptr;
    for (Json& peer : peers) {
        // The last peer row for this colleague gives the conversation.
        if (intOf(peer["peer"]["id"]) == peerId) {
            conversation = intOf(peer["conversationId"]);
            row = &peer;
        }
    }
    // A colleague with no conversation yet gets one, put first in the list with nothing unread.
    if (!row) {
        const Json* colleague = nullptr;
        for (const Json& c : colleagues) {
            if (intOf(c["id"]) == peerId)
                colleague = &c;
        }
        if (!colleague)
            return notFound("同事不存在");
        conversation = nextId_++;
        peers.prepend(Json{{"conversationId", *conversation}, {"peer", *colleague}, {"unread", 0}});
        // After the prepend the new row is the first one.
        row = &peers.first();
    }
    const QString message = textAt(body, "message");
    Json stored{{"role", ""},
                {"content", utf8(message)},
                {"sender_id", user["id"]},
                {"sender_name", user["display_name"]}};
    if (body.contains("attachments"))
        stored["attachments"] = body["attachments"];
    storeMessage(keyOf(QStringLiteral("peer"), *conversation), stored);
    (*row)["lastContent"] = utf8(message);
    (*row)["lastAt"] = timeAgo(0);
    return FakeResponse::json(200, Json{{"ok", true}, {"conversationId", *conversation}});
}

FakeResponse FakeChatApi::uploadFile(const RecordedRequest& request) {
    const auto parts = parseFormData(request.header("Content-Type"), request.body);
    if (!parts || parts->isEmpty())
        return FakeResponse::json(400, Json{{"error", "需要 multipart/form-data"}});
    // The scripted failure applies only once the form data has been parsed, so a request without
    // multipart data is still a 400.
    if (uploadFailure)
        return *uploadFailure;
    Upload upload;
    // The last part named "file" is the one kept; with none, fieldName stays empty.
    for (const FakeFormPart& part : *parts) {
        if (part.name == QLatin1String("file"))
            upload = Upload{part.name, part.fileName, part.contentType, part.bytes, {}};
    }
    if (upload.fieldName.isEmpty())
        return FakeResponse::json(400, Json{{"error", "缺少文件"}});
    upload.key = QStringLiteral("uploads/%1/%2").arg(nextId_++).arg(upload.fileName);
    uploads.append(upload);
    const QString type =
        QMimeDatabase().mimeTypeForFile(upload.fileName, QMimeDatabase::MatchExtension).name();
    return FakeResponse::json(200, Json{{"name", utf8(upload.fileName)},
                                        {"key", utf8(upload.key)},
                                        {"size", upload.bytes.size()},
                                        {"mimeType", utf8(type)}});
}

FakeResponse FakeChatApi::changePassword(const RecordedRequest& request, const Json& user) {
    const Json body = request.json().value_or(Json::object());
    const QString current = textAt(body, "currentPassword");
    const QString next = textAt(body, "newPassword");
    // The session is dereferenced unchecked, which relies on authed having found it.
    const std::optional<FakeSession> session = server_->sessionOf(request);
    // The directory's own sign-in tells whether the current password is right.
    RecordedRequest check;
    check.method = "POST";
    check.body = dumpJson(Json{{"tenantSlug", utf8(session->tenantSlug)},
                               {"username", utf8(session->username)},
                               {"password", utf8(current)}});
    // A wrong current password is reported before a short new one.
    if (server_->directory().login(check).status != 200)
        return FakeResponse::json(400, Json{{"error", "当前密码不正确"}});
    if (next.size() < 6)
        return FakeResponse::json(400, Json{{"error", "新密码至少 6 位"}});
    // The user's directory record is written again under the new password.
    server_->directory().addUser(session->tenantSlug, user, next);
    return FakeResponse::json(200, Json{{"ok", true}});
}

void FakeChatApi::pushEvent(const Json& data, const QByteArray& event) {
    const QByteArray bytes = frame(event, data);
    // Streams that their client has let go of are dropped before the push.
    std::erase_if(eventStreams_, [](const std::weak_ptr<FakeStream>& s) { return s.expired(); });
    for (const auto& weak : eventStreams_) {
        if (auto stream = weak.lock())
            stream->push(bytes);
    }
}

int FakeChatApi::openEventStreams() const {
    int open = 0;
    for (const auto& weak : eventStreams_) {
        // A stream that is still alive but already closed is not counted.
        if (auto stream = weak.lock(); stream && stream->isOpen())
            ++open;
    }
    return open;
}

} // namespace torvane::testing
