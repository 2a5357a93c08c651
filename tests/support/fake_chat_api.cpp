#include "support/fake_chat_api.h"

#include "support/fake_form_data.h"
#include "support/fake_tenant_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMimeDatabase>
#include <QUrl>

namespace torvane::testing {

namespace {

const QString kApi = QStringLiteral("/api");

// A 4 × 4 blue PNG, small enough to stream inline in a reply.
const char kDemoPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR42mPQz/"
                        "0GRwzEcQCBIhkhmUUumQAAAABJRU5ErkJggg==";

FakeResponse unauthorized() {
    return FakeResponse::json(401, Json{{"error", "未登录或登录已过期"}});
}

FakeResponse notFound(const char* what = "not found") {
    return FakeResponse::json(404, Json{{"error", what}});
}

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

std::optional<qint64> intOf(const Json& value) {
    return value.is_null() ? std::nullopt : lenientInt(value);
}

// The decimal id in `path` right after `prefix`, and what follows it ("/messages").
std::optional<std::pair<qint64, QString>> idAfter(const QString& path, const QString& prefix) {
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

QByteArray frame(const QByteArray& event, const Json& data) {
    return sseFrame(dumpJson(data), event);
}

} // namespace

namespace chat_frames {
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
QByteArray keepAlive() {
    return ":\n\n";
}
} // namespace chat_frames

FakeReplyScript tokenReply(const QString& text, int delayMs, int perToken, const Json& doneExtra) {
    FakeReplyScript script;
    const int step = qMax(1, perToken);
    for (qsizetype at = 0; at < text.size(); at += step)
        script.chunks.append({delayMs, chat_frames::token(text.mid(at, step))});
    Json done{{"reply", utf8(text)}};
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
    const auto authed = [this](auto body) {
        return [this, body](const RecordedRequest& request) -> FakeResponse {
            const std::optional<Json> user = userOf(request);
            if (!user)
                return unauthorized();
            return body(request, *user);
        };
    };
    const auto list = [authed](QList<Json>* source) {
        return authed([source](const RecordedRequest&, const Json&) {
            Json out = Json::array();
            for (const Json& row : *source)
                out.push_back(row);
            return FakeResponse::json(200, out);
        });
    };

    route("GET", kApi + "/chat/sessions", list(&sessions));
    route("GET", kApi + "/chat/digital-employees", list(&digitalEmployees));
    route("GET", kApi + "/chat/peers", list(&peers));
    route("GET", kApi + "/chat/groups", list(&groups));
    for (const auto& [kind, prefix] :
         {std::pair{QStringLiteral("de"), QStringLiteral("/chat/sessions/")},
          std::pair{QStringLiteral("group"), QStringLiteral("/chat/groups/")},
          std::pair{QStringLiteral("peer"), QStringLiteral("/chat/peers/")}}) {
        route("GET", kApi + prefix,
              authed([this, kind, prefix](const RecordedRequest& request, const Json&) {
                  return historyPage(kind, request, kApi + prefix);
              }),
              true);
    }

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
    route("POST", kApi + "/chat/group/",
          authed([this](const RecordedRequest& r, const Json& u) { return groupMessage(r, u); }),
          true);
    route("POST", kApi + "/chat/peer",
          authed([this](const RecordedRequest& r, const Json& u) { return peerMessage(r, u); }));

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
        FakeResponse response = FakeResponse::streamed({}, FakeStream::End::HoldOpen);
        eventStreams_.push_back(response.stream);
        return response;
    });

    route("GET", kApi + "/chat/pending-questions",
          authed([this](const RecordedRequest& request, const Json&) {
              const qint64 id = request.queryValue("conversationId").toLongLong();
              Json questions = Json::array();
              for (const Json& q : pendingQuestions[id])
                  questions.push_back(q);
              return FakeResponse::json(200, Json{{"questions", questions}});
          }));
    const auto question = [this, authed](QString outcome) {
        return authed([this, outcome](const RecordedRequest& request, const Json&) {
            const Json body = request.json().value_or(Json::object());
            Question q;
            q.toolCallId = textAt(body, "toolCallId");
            q.answers = body.is_object() && body.contains("answers") ? body["answers"] : Json();
            q.answerText = textAt(body, "answerText");
            q.conversationId = textAt(body, "conversationId");
            q.outcome = outcome;
            questionOutcomes.append(q);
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

    route("GET", kApi + "/notifications/unread-count",
          authed([this](const RecordedRequest&, const Json&) {
              return FakeResponse::json(200, Json{{"count", unreadCount}});
          }));
    route("GET", kApi + "/intel/unread", authed([this](const RecordedRequest&, const Json&) {
              return FakeResponse::json(200, intelUnread);
          }));
    route("GET", kApi + "/chat/generation-active",
          authed([this](const RecordedRequest& request, const Json&) {
              if (const auto fault = generationFaults.find(request.queryValue("sid"));
                  fault != generationFaults.end())
                  return fault->second;
              const auto it = generations.find(request.queryValue("sid"));
              return FakeResponse::json(200, it == generations.end() ? Json{{"active", false}}
                                                                     : it->second);
          }));
    route("POST", kApi + "/chat/cancel",
          authed([this](const RecordedRequest& request, const Json&) {
              const Json body = request.json().value_or(Json::object());
              cancelled.append(body);
              const QString kind = textAt(body, "kind");
              const QString sid = textAt(body, "sid");
              if (kind == QLatin1String("de") && generations.count(sid))
                  generations[sid]["active"] = false;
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
            const QString key = request.routePath.mid(QStringLiteral("/files/").size());
            for (const Upload& upload : uploads) {
                if (upload.key == key) {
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
    if (server_) {
        for (const auto& [method, path] : routes_)
            server_->removeRoute(method, path);
    }
}

void FakeChatApi::route(const QByteArray& method, const QString& path, FakeHandler handler,
                        bool prefix) {
    if (prefix)
        server_->onPrefix(method, path, std::move(handler));
    else
        server_->on(method, path, std::move(handler));
    routes_.emplace_back(method, path);
}

QString FakeChatApi::keyOf(const QString& kind, qint64 id) {
    return kind + ':' + QString::number(id);
}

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
    stored["id"] = nextId_++;
    for (const auto& [k, v] : message.items())
        stored[k] = v;
    if (!stored.contains("created_at"))
        stored["created_at"] = utf8(nowText());
    history[key].append(stored);
    return stored;
}

FakeResponse FakeChatApi::historyPage(const QString& kind, const RecordedRequest& request,
                                      const QString& prefix) {
    const auto id = idAfter(request.routePath, prefix);
    if (!id || id->second != QLatin1String("/messages"))
        return notFound();
    const QList<Json>& all = history[keyOf(kind, id->first)];
    qsizetype end = all.size();
    const QString before = request.queryValue("beforeId");
    if (!before.isEmpty()) {
        const qint64 beforeId = before.toLongLong();
        end = 0;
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
        if (intOf(row["id"]) == de)
            employee = &row;
    }
    if (!employee)
        return notFound("数字员工不存在");

    std::optional<qint64> sid = intOf(body.value("sessionId", Json()));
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
    if (!script.storedReply.isEmpty()) {
        storeMessage(key, Json{{"role", "assistant"}, {"content", utf8(script.storedReply)}});
        (*employee)["last_content"] = utf8(script.storedReply);
    }
    (*employee)["last_at"] = utf8(nowText());
    generations[QString::number(*sid)] =
        Json{{"active", true}, {"sid", utf8(QString::number(*sid))}};
    return streamReply(script, QStringLiteral("de:") + QString::number(*sid));
}

FakeResponse FakeChatApi::groupMessage(const RecordedRequest& request, const Json& user) {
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
    Json userMessage{{"role", ""},
                     {"content", utf8(message)},
                     {"sender_id", user["id"]},
                     {"sender_name", user["display_name"]}};
    if (body.contains("attachments") && body["attachments"].is_array())
        userMessage["attachments"] = body["attachments"];
    storeMessage(key, userMessage);
    (*group)["last_content"] = utf8(message);
    (*group)["last_at"] = utf8(nowText());

    const auto scripted = groupReplies.find(id->first);
    const FakeReplyScript script =
        scripted != groupReplies.end() ? scripted->second : FakeReplyScript{{}, {}, 200, {}};
    if (!script.storedReply.isEmpty())
        storeMessage(key, Json{{"role", "assistant"}, {"content", utf8(script.storedReply)}});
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
        if (intOf(peer["peer"]["id"]) == peerId) {
            conversation = intOf(peer["conversationId"]);
            row = &peer;
        }
    }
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
    (*row)["lastAt"] = utf8(nowText());
    return FakeResponse::json(200, Json{{"ok", true}, {"conversationId", *conversation}});
}

FakeResponse FakeChatApi::uploadFile(const RecordedRequest& request) {
    const auto parts = parseFormData(request.header("Content-Type"), request.body);
    if (!parts || parts->isEmpty())
        return FakeResponse::json(400, Json{{"error", "需要 multipart/form-data"}});
    if (uploadFailure)
        return *uploadFailure;
    Upload upload;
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
    const std::optional<FakeSession> session = server_->sessionOf(request);
    // The directory's own sign-in tells whether the current password is right.
    RecordedRequest check;
    check.method = "POST";
    check.body = dumpJson(Json{{"tenantSlug", utf8(session->tenantSlug)},
                               {"username", utf8(session->username)},
                               {"password", utf8(current)}});
    if (server_->directory().login(check).status != 200)
        return FakeResponse::json(400, Json{{"error", "当前密码不正确"}});
    if (next.size() < 6)
        return FakeResponse::json(400, Json{{"error", "新密码至少 6 位"}});
    server_->directory().addUser(session->tenantSlug, user, next);
    return FakeResponse::json(200, Json{{"ok", true}});
}

void FakeChatApi::pushEvent(const Json& data, const QByteArray& event) {
    const QByteArray bytes = frame(event, data);
    std::erase_if(eventStreams_, [](const std::weak_ptr<FakeStream>& s) { return s.expired(); });
    for (const auto& weak : eventStreams_) {
        if (auto stream = weak.lock())
            stream->push(bytes);
    }
}

int FakeChatApi::openEventStreams() const {
    int open = 0;
    for (const auto& weak : eventStreams_) {
        if (auto stream = weak.lock(); stream && stream->isOpen())
            ++open;
    }
    return open;
}

void FakeChatApi::loadDemoData() {
    digitalEmployees = {
        Json{{"id", 1},
             {"name", "小星助手"},
             {"description", "平台使用答疑、账号与权限、流程指引"},
             {"role", "平台助手"},
             {"avatar_emoji", "🤖"},
             {"owner_username", "admin"},
             {"last_at", "2024-05-20T08:15:00Z"},
             {"last_content", "已为您整理开通账号的步骤。"},
             {"is_platform_assistant", true}},
        Json{{"id", 2},
             {"name", "销售助理·小林"},
             {"description", "销售数据查询、周报与客户跟进提醒"},
             {"role", "销售"},
             {"avatar_emoji", "📈"},
             {"owner_username", "admin"},
             {"last_at", "2024-05-20T09:02:00Z"},
             {"last_content", "上个月华东区回款 312.5 万元。"},
             {"is_platform_assistant", false}},
        Json{{"id", 3},
             {"name", "财务专员·阿诚"},
             {"description", "报销审核、发票核对与付款申请"},
             {"role", "财务"},
             {"avatar_emoji", "💰"},
             {"owner_username", "admin"},
             {"is_platform_assistant", false}},
        Json{{"id", 4},
             {"name", "人事专员·小美"},
             {"description", "入转调离、考勤与培训安排"},
             {"role", "人事"},
             {"avatar_emoji", "🧑‍💼"},
             {"owner_username", "admin"},
             {"is_platform_assistant", false}},
    };
    colleagues = {
        Json{{"id", 2},
             {"username", "lina"},
             {"display_name", "李娜"},
             {"department", "销售部"},
             {"role", "member"}},
        Json{{"id", 3},
             {"username", "zhangwei"},
             {"display_name", "张伟"},
             {"department", "生产部"},
             {"role", "member"}},
    };
    sessions = {
        Json{{"id", 101}, {"digital_employee_id", 2}},
        Json{{"id", 102}, {"digital_employee_id", 1}},
    };
    history.clear();
    history[keyOf("de", 101)] = {
        Json{{"id", 1},
             {"role", "user"},
             {"content", "帮我查一下上个月华东区的回款情况"},
             {"created_at", "2024-05-20T09:00:00Z"},
             {"sender_id", 1}},
        Json{{"id", 2},
             {"role", "assistant"},
             {"content", "上个月华东区回款 **312.5 万元**，完成率 94%。\n\n- 已回款客户 42 家\n- "
                         "逾期未回款 3 家，合计 18.6 万元\n\n明细见附件。"},
             {"created_at", "2024-05-20T09:02:00Z"},
             {"attachments",
              Json::array({Json{{"name", "华东区回款明细.xlsx"},
                                {"key", "demo/huadong-huikuan.xlsx"},
                                {"size", 18432},
                                {"mimeType", "application/vnd.openxmlformats-officedocument."
                                             "spreadsheetml.sheet"}}})}},
    };
    history[keyOf("de", 102)] = {
        Json{{"id", 3},
             {"role", "user"},
             {"content", "怎么给新同事开通账号？"},
             {"created_at", "2024-05-20T08:14:00Z"},
             {"sender_id", 1}},
        Json{{"id", 4},
             {"role", "assistant"},
             {"content",
              "已为您整理开通账号的步骤：\n\n1. 打开「管理后台 → 成员」\n2. 点击「邀请成员」"
              "并填写手机号\n3. 选择部门与角色后发送邀请"},
             {"created_at", "2024-05-20T08:15:00Z"}},
    };
    peers = {
        Json{{"conversationId", 11},
             {"peer", colleagues[0]},
             {"lastContent", "好的，下午三点会议室见"},
             {"lastAt", "2024-05-20T07:40:00Z"},
             {"unread", 1}},
        Json{{"conversationId", 12},
             {"peer", colleagues[1]},
             {"lastContent", "这批货周四能发出"},
             {"lastAt", "2024-05-19T10:05:00Z"},
             {"unread", 0}},
    };
    history[keyOf("peer", 11)] = {
        Json{{"id", 5},
             {"role", ""},
             {"content", "娜姐，明天的客户拜访材料准备好了吗？"},
             {"created_at", "2024-05-20T07:30:00Z"},
             {"sender_id", 1},
             {"sender_name", "王管理"}},
        Json{{"id", 6},
             {"role", ""},
             {"content", "好的，下午三点会议室见"},
             {"created_at", "2024-05-20T07:40:00Z"},
             {"sender_id", 2},
             {"sender_name", "李娜"}},
    };
    history[keyOf("peer", 12)] = {
        Json{{"id", 7},
             {"role", ""},
             {"content", "这批货周四能发出"},
             {"created_at", "2024-05-19T10:05:00Z"},
             {"sender_id", 3},
             {"sender_name", "张伟"}},
    };
    groups = {
        Json{{"id", 21},
             {"name", "星辰项目组"},
             {"type", "all"},
             {"last_at", "2024-05-20T06:50:00Z"},
             {"last_content", "@销售助理·小林 把本周订单汇总发到群里"}},
    };
    history[keyOf("group", 21)] = {
        Json{{"id", 8},
             {"role", ""},
             {"content", "@销售助理·小林 把本周订单汇总发到群里"},
             {"created_at", "2024-05-20T06:49:00Z"},
             {"sender_id", 2},
             {"sender_name", "李娜"}},
        Json{{"id", 9},
             {"role", "assistant"},
             {"content", "本周共 298 笔订单，金额 786.1 万元，较上周增长 6%。"},
             {"created_at", "2024-05-20T06:50:00Z"},
             {"sender_name", "销售助理·小林"}},
    };

    const QString demoReply =
        QStringLiteral("好的，这是**本周销售周报**的要点：\n\n"
                       "| 区域 | 订单数 | 金额（万元） | 环比 |\n"
                       "|---|---:|---:|---:|\n"
                       "| 华东 | 128 | 356.4 | +12% |\n"
                       "| 华南 | 96 | 241.0 | +5% |\n"
                       "| 华北 | 74 | 188.7 | -3% |\n\n"
                       "按区域汇总的查询语句：\n\n"
                       "```sql\n"
                       "SELECT region, COUNT(*) AS orders, SUM(amount) / 10000 AS amount_wan\n"
                       "FROM sales_orders\n"
                       "WHERE order_date >= DATE '2024-05-13'\n"
                       "GROUP BY region\n"
                       "ORDER BY amount_wan DESC;\n"
                       "```\n\n"
                       "趋势示意：\n\n"
                       "![](data:image/png;base64,%1)\n\n"
                       "需要导出 Excel 的话告诉我。")
            .arg(QLatin1String(kDemoPng));
    replies[2] = tokenReply(demoReply, 25, 4);
    groupReplies[21] = tokenReply(QStringLiteral("收到，我稍后把汇总发到群里。"), 40, 2,
                                  Json{{"senderName", "销售助理·小林"}});
    unreadCount = 3;
    intelUnread = Json{{"count", 2}, {"latestAt", "2024-05-20T09:30:00Z"}};
    transcripts[QStringLiteral("demo/voice-1.m4a")] =
        QStringLiteral("明天上午十点开周会，记得带上销售数据。");

    // The HR employee's conversation: a run of proactive reports (folded in the list), and a
    // reply that first raises an approval (the panel's demo approval 101) and then streams.
    sessions.append(Json{{"id", 103}, {"digital_employee_id", 4}});
    history[keyOf("de", 103)] = {
        Json{{"id", 31},
             {"role", "user"},
             {"content", "这周入职和考勤有什么需要我关注的？"},
             {"created_at", "2024-05-20T01:05:00Z"},
             {"sender_id", 1}},
        Json{{"id", 32},
             {"role", "assistant"},
             {"msg_type", "report"},
             {"content", "## 周一考勤\n\n全员 126 人，迟到 **3** 人，请假 2 人。"},
             {"created_at", "2024-05-20T01:30:00Z"}},
        Json{{"id", 33},
             {"role", "assistant"},
             {"msg_type", "report"},
             {"content", "## 入职进度\n\n- 销售部 3 人已签约\n- 生产部 1 人待体检"},
             {"created_at", "2024-05-20T02:30:00Z"}},
        Json{{"id", 34},
             {"role", "assistant"},
             {"msgType", "report"},
             {"content", "## 培训安排\n\n新人安全培训定于**周四 14:00**，地点 3 楼培训室。"},
             {"created_at", "2024-05-20T03:30:00Z"}},
    };
    FakeReplyScript hrReply =
        tokenReply(QStringLiteral("已为新同事的设备采购发起审批，请您确认。\n\n"
                                  "本周入职安排如下：\n\n"
                                  "1. **周一**：办理入职手续、领取工牌\n"
                                  "2. **周二**：部门介绍与导师见面\n"
                                  "3. **周四**：新人安全培训\n\n"
                                  "设备到位后我会再提醒您。"),
                   60, 3);
    hrReply.chunks.prepend(
        {20, chat_frames::approval(
                 Json{{"id", 101},
                      {"title", "采购申请：20 台办公笔记本"},
                      {"description", "为下周入职的销售新人采购 20 台笔记本电脑，预算 ¥128,000。"},
                      {"action", "purchase_request"},
                      {"status", "pending"}})});
    replies[4] = hrReply;
}

} // namespace torvane::testing
