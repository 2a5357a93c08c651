#pragma once

#include "support/fake_form_data.h"
#include "support/fake_request.h"
#include "support/fake_response.h"
#include "support/fake_router.h"
#include "support/fake_stream.h"

#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::testing {

class FakeTenantServer;

// The panel endpoints of the fake tenant server: approvals with their threads, the task board,
// the inbox, intelligence cards and the analyst, the visitor reception desk and the guest
// help-and-feedback chat.
//
// State is kept as the JSON the server sends, so that a test can put odd values in on purpose;
// every route answers from it and changes it the way the real server would (a decision changes
// the approval and its task card, a reply lands in the transcript, a guest message is answered
// on the guest event stream). User calls need a valid bearer token (401 otherwise); the guest
// calls need the token of their guest session, in the header or in the query "token", and
// refuse the user's token. A test can still override any route with FakeTenantServer::on().
class FakePanelApi {
public:
    // Installs the routes on `server`; they go when this object does.
    explicit FakePanelApi(FakeTenantServer& server);
    ~FakePanelApi();
    FakePanelApi(const FakePanelApi&) = delete;
    FakePanelApi& operator=(const FakePanelApi&) = delete;

    // Realistic content for the demo tenant "star-mfg" (user "admin" decides approvals and
    // receives the visitors; "lina" raises some of them).
    void loadDemoData();
    void clear();

    // --- approvals, tasks, notifications

    // Approval objects; "requester" (a user name) decides what "mine" lists.
    QList<Json> approvals;
    QList<Json> tasks;
    QList<Json> notifications;

    // --- intelligence

    QList<Json> intelCards;
    // Consultation objects with their "messages" ({"role", "content"}); the list leaves those
    // out and counts them in "messageCount".
    QList<Json> consultations;
    // The analyst's answer to any question, streamed as "token" frames of a few characters.
    QString analystAnswer;
    // Pause before each streamed frame (analyst and guest answers).
    int tokenDelayMs = 30;

    // --- reception

    // Visitor sessions ("session_id" and "id" may differ); scope "pending" lists those that
    // need a human and are not resolved.
    QList<Json> receptionSessions;
    QList<Json> receptionLeads;
    // Transcripts by the session's "session_id".
    std::map<QString, QList<Json>> transcripts;
    // Users (tenant and user name joined by "/") that the server reports as receptionists.
    QStringList receptionists;

    // --- help and feedback

    struct GuestSession {
        qint64 id = 0;
        QString token;
        QString ownerUser;    // tenant and user name joined by "/"
        QList<Json> messages; // what /feedback/messages lists
        bool handedOver = false;
        std::vector<std::weak_ptr<FakeStream>> streams; // open guest event streams
    };
    std::vector<GuestSession> guestSessions;
    // The assistant's greeting on a new guest stream and its answer to every guest message.
    QString guestGreeting;
    QString guestAnswer;

    struct StoredFile {
        QString name;
        QByteArray contentType;
        QByteArray bytes;
    };
    // Uploads by storage key.
    std::map<QString, StoredFile> files;

    // The guest session with this id, or null.
    GuestSession* guestSession(qint64 id);
    // Pushes an event to every open stream of the guest session (e.g. "resolved").
    void pushGuestEvent(qint64 sessionId, const Json& data, const QByteArray& event);

private:
    FakeResponse approvalsList(const RecordedRequest& request);
    FakeResponse approvalRoute(const RecordedRequest& request);
    FakeResponse tasksList(const RecordedRequest& request);
    FakeResponse taskRoute(const RecordedRequest& request);
    FakeResponse notificationsList(const RecordedRequest& request);
    FakeResponse notificationRoute(const RecordedRequest& request);
    FakeResponse intelCardsList(const RecordedRequest& request);
    FakeResponse intelRoute(const RecordedRequest& request);
    FakeResponse consultationsRoute(const RecordedRequest& request);
    FakeResponse receptionQueue(const RecordedRequest& request, bool leads);
    FakeResponse receptionRoute(const RecordedRequest& request);
    FakeResponse feedbackSession(const RecordedRequest& request);
    FakeResponse feedbackMessages(const RecordedRequest& request);
    FakeResponse feedbackUpload(const RecordedRequest& request);
    FakeResponse guestRoute(const RecordedRequest& request);
    FakeResponse guestHandoff(const RecordedRequest& request);
    FakeResponse guestAttachment(const RecordedRequest& request);
    FakeResponse guestFile(const RecordedRequest& request);

    // The caller's "tenant/user", or nothing without a valid bearer token.
    std::optional<QString> caller(const RecordedRequest& request) const;
    std::optional<Json> callerUser(const RecordedRequest& request) const;
    QList<FakeChunk> tokenFrames(const QString& text) const;
    QString nextKey(const QString& fileName);

    // Installs a route and remembers it, so that it goes with this object.
    void route(const QByteArray& method, const QString& path, FakeHandler handler);
    void routePrefix(const QByteArray& method, const QString& prefix, FakeHandler handler);

    QPointer<FakeTenantServer> server_;
    std::vector<std::pair<QByteArray, QString>> routes_;
    qint64 nextGuestSession_ = 9001;
    qint64 nextConsultation_ = 1;
    int nextFile_ = 1;
};

// The segments of a request's path below `prefix` (both taken from the raw request target, each
// segment percent-decoded on its own), or nothing when the path is not below it.
std::optional<QStringList> pathSegmentsBelow(const RecordedRequest& request, const QString& prefix);

} // namespace torvane::testing
