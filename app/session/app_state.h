#pragma once

#include "api/api_client.h"
#include "session/account_store.h"
#include "session/user.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace torvane {

// The one session object: the current client, the signed-in user, the token, the server
// address and the tenant edition. The root view listens to `changed`; screens read it.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    std::shared_ptr<ApiClient> api;
    std::optional<User> user;
    std::optional<QString> token;
    QString server;
    std::optional<QString> edition;
    bool initialized = false;

    // Start-up runs once; every call waits for that one run.
    QCoro::Task<void> init();
    bool initCompleted() const { return initState_ == InitState::Done; }

    QCoro::Task<void> login(QString tenantSlug, QString username, QString password);
    void setServer(const QString& address);
    QCoro::Task<void> applyAccount(Account account);
    QCoro::Task<void> switchTo(QString accountId);
    QCoro::Task<void> logout();

    bool isEducation() const { return edition == QStringLiteral("education"); }

    // The session object of the running application (the root view's).
    static AppState* shared();

    // While the profile of the current client cannot be read, it is read again this often
    // (scaled with Timing), and at once when the client's device channel opens.
    static constexpr std::chrono::milliseconds kProfileRetry{5000};

signals:
    void changed();
    void initFinished();

private:
    enum class InitState { NotStarted, Running, Done };

    QCoro::Task<void> doInit();
    // Reads the profile of the current client and opens its device channel, read or not (a
    // token restored while the server is away still gets its commands once it is back). True
    // when the profile was taken.
    QCoro::Task<bool> refreshProfile();
    // The current client's channel opened, or the retry pause ended: a profile that could not
    // be read is read now, and the screens look again at what it says (the edition, the
    // switches).
    void onServerAnswered();
    QCoro::Task<void> refreshNowTheServerAnswers();
    void takeProfile(const Json& profile);
    void replaceClient(const QString& newServer, std::optional<QString> newToken);
    void adoptFields(const Account& account);
    // Removes the account (none for an empty id) and leaves the session of `endedToken`: adopts
    // the first remaining account, or clears the session when none is left.
    QCoro::Task<void> endSession(QString accountId, std::optional<QString> endedToken);
    void onSessionExpired(const std::optional<QString>& failedToken);
    enum class TopScreen { Workbench, Login };
    void replaceTopWith(TopScreen screen);

    InitState initState_ = InitState::NotStarted;
    // The current client's profile could not be read: read again when its server answers.
    bool profileUnread_ = false;
    bool rereadingProfile_ = false;
    QTimer profileRetry_;
    // Tokens whose session a logout is ending right now: their further 401s start no other.
    QSet<QString> endingTokens_;
};

// A sign-in whose client was replaced by a newer sign-in before it ended: it changed nothing,
// and its outcome belongs to no screen.
class SignInSuperseded : public ClientFailure {
public:
    SignInSuperseded()
        : ClientFailure(QStringLiteral("已开始新的登录")) {}
};

} // namespace torvane
