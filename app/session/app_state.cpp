#include "session/app_state.h"

#include "api/device_channel.h"
#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "platform/clock.h"
#include "platform/native_services.h"
#include "platform/timing.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QCoroSignal>
#include <QPointer>
#include <QScopeGuard>

namespace torvane {

namespace {

QPointer<AppState>& sharedState() {
    static QPointer<AppState> state;
    return state;
}

class PreferenceWriteError : public ClientFailure {
public:
    explicit PreferenceWriteError(const QString& key)
        : ClientFailure(QStringLiteral("无法保存设置：") + key) {}
};

void writePreference(const QString& key, const QString& value) {
    if (!NativeServices::preferences().setString(key, value))
        throw PreferenceWriteError(key);
}

void removePreference(const QString& key) {
    if (!NativeServices::preferences().remove(key))
        throw PreferenceWriteError(key);
}

std::optional<QString> editionOf(const Json& profile) {
    const auto tenant = profile.find("tenant");
    if (tenant == profile.end() || !tenant->is_object())
        return std::nullopt;
    const auto value = tenant->find("edition");
    if (value == tenant->end() || value->is_null())
        return std::nullopt;
    return textOf(*value);
}

} // namespace

AppState::AppState(QObject* parent)
    : QObject(parent)
    , api(ApiClient::create(ApiClient::defaultServer()))
    , server(ApiClient::defaultServer()) {
    sharedState() = this;
    profileRetry_.setSingleShot(true);
    connect(&profileRetry_, &QTimer::timeout, this, &AppState::onServerAnswered);
    QPointer<AppState> guard(this);
    ApiClient::setOnSessionExpired([guard](const std::optional<QString>& failedToken) {
        if (guard)
            guard->onSessionExpired(failedToken);
    });
}

AppState::~AppState() {
    ApiClient::setOnSessionExpired({});
    // Nobody is left to read the results of the calls still running: they fail as cancelled
    // (once the event loop runs) instead of holding their coroutines and the client for good.
    if (api)
        api->endSession();
}

AppState* AppState::shared() {
    return sharedState().data();
}

QCoro::Task<void> AppState::init() {
    if (initState_ == InitState::NotStarted) {
        initState_ = InitState::Running;
        co_await doInit();
        co_return;
    }
    if (initState_ == InitState::Running)
        co_await qCoro(this, &AppState::initFinished);
}

QCoro::Task<void> AppState::doInit() {
    QPointer<AppState> guard(this);
    if (!initialized) {
        co_await AccountStore::init();
        co_await AccountStore::migrateLegacy();
        if (!guard)
            co_return;
        if (const std::optional<Account> active = AccountStore::getActiveAccount()) {
            adoptFields(*active);
            replaceClient(server, token);
            co_await refreshProfile();
            if (!guard)
                co_return;
        }
        initialized = true;
    }
    initState_ = InitState::Done;
    emit changed();
    emit initFinished();
}

void AppState::adoptFields(const Account& account) {
    server = account.server;
    token = account.token;
    user = account.userJson ? std::optional<User>(User::fromJson(*account.userJson)) : std::nullopt;
}

void AppState::replaceClient(const QString& newServer, std::optional<QString> newToken) {
    api->endSession();
    api = ApiClient::create(newServer);
    api->setToken(std::move(newToken));
    profileUnread_ = false;
    profileRetry_.stop();
    const std::weak_ptr<ApiClient> client = api;
    connect(&api->device(), &DeviceChannel::opened, this, [this, client] {
        if (client.lock() == api)
            onServerAnswered();
    });
}

void AppState::takeProfile(const Json& profile) {
    const auto it = profile.find("user");
    user = User::fromJson(it != profile.end() ? *it : Json::object());
    edition = editionOf(profile);
}

QCoro::Task<bool> AppState::refreshProfile() {
    if (!token)
        co_return false;
    QPointer<AppState> guard(this);
    std::shared_ptr<ApiClient> client = api;
    bool taken = false;
    try {
        const Json profile = co_await client->meRaw();
        // A reply for a client that has been given up meanwhile describes another session.
        if (!guard || client != api)
            co_return false;
        takeProfile(profile);
        writePreference(QStringLiteral("user"), qs(user->toJson().dump()));
        writePreference(QStringLiteral("edition"), edition.value_or(QString()));
        taken = true;
    } catch (const std::exception&) {
        // Offline or refused: the stored snapshot and the previous edition stay.
        logDroppedFailure(lcSession, QStringLiteral("refreshing the profile failed; the stored "
                                                    "one stays"));
    }
    // Given up, or its token refused (the session is ending): no channel for it.
    if (!guard || client != api || !token || endingTokens_.contains(*token))
        co_return false;
    profileUnread_ = !taken;
    // Not read: asked again after a pause, as long as it fails, whichever calls the screens
    // make meanwhile (a server that is away, or one that fails this call only).
    if (taken)
        profileRetry_.stop();
    else
        profileRetry_.start(Timing::scaledMs(kProfileRetry));
    // Opened once per client: a channel that is open, or waiting to reconnect, stays as it is.
    if (!client->isDeviceConnected())
        client->connectDevice();
    co_return taken;
}

void AppState::onServerAnswered() {
    if (!profileUnread_ || rereadingProfile_)
        return;
    startDetached(lcSession, "reading the profile now the server answers",
                  refreshNowTheServerAnswers());
}

QCoro::Task<void> AppState::refreshNowTheServerAnswers() {
    QPointer<AppState> guard(this);
    rereadingProfile_ = true;
    const auto done = qScopeGuard([guard] {
        if (guard)
            guard->rereadingProfile_ = false;
    });
    const bool taken = co_await refreshProfile();
    // Read for the session that still holds this client (refreshProfile checked).
    if (guard && taken)
        emit changed();
}

QCoro::Task<void> AppState::login(QString tenantSlug, QString username, QString password) {
    QPointer<AppState> guard(this);
    std::shared_ptr<ApiClient> client = api;
    // A sign-in started after this one (Enter again, perhaps on another server) replaced the
    // client: from then on this one's outcome, good or bad, is nobody's.
    const auto superseded = [guard, client] { return !guard || guard->api != client; };
    LoginResult result;
    Json profile;
    try {
        // The new token stays on the client until its profile has been read: a refused new
        // token then fails this sign-in without touching the session that is still active (its
        // 401 names a token that is not the session's).
        const LoginResult signedIn = co_await client->login(tenantSlug, username, password);
        if (superseded())
            throw SignInSuperseded();
        const Json me = co_await client->meRaw();
        result = signedIn;
        profile = me;
    } catch (const SignInSuperseded&) {
        throw;
    } catch (...) {
        if (superseded())
            throw SignInSuperseded();
        throw;
    }
    if (superseded())
        throw SignInSuperseded();
    token = result.token;
    takeProfile(profile);
    writePreference(QStringLiteral("server"), server);
    writePreference(QStringLiteral("user"), qs(user->toJson().dump()));
    writePreference(QStringLiteral("edition"), edition.value_or(QString()));

    Account account;
    account.server = server;
    account.token = token;
    if (const auto it = profile.find("user"); it != profile.end() && it->is_object())
        account.userJson = *it;
    account.lastActiveAt = Clock::nowMs();
    co_await AccountStore::upsert(account);
    if (superseded())
        throw SignInSuperseded();
    emit changed();
    client->connectDevice();
}

void AppState::setServer(const QString& address) {
    server = ApiClient::normalizeServer(address);
    // A token never travels to a server other than the one that issued it.
    if (api->server() != server)
        token.reset();
    replaceClient(server, token);
    emit changed();
    NativeServices::preferences().setString(QStringLiteral("server"), server);
}

QCoro::Task<void> AppState::applyAccount(Account account) {
    QPointer<AppState> guard(this);
    adoptFields(account);
    replaceClient(server, token);
    co_await AccountStore::setActiveId(account.id);
    if (!guard)
        co_return;
    co_await refreshProfile();
    if (!guard)
        co_return;
    emit changed();
}

QCoro::Task<void> AppState::switchTo(QString accountId) {
    const QList<Account> accounts = AccountStore::getAccounts();
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const Account& a) { return a.id == accountId; });
    if (it == accounts.end())
        co_return;
    QPointer<AppState> guard(this);
    co_await applyAccount(*it);
    if (guard)
        replaceTopWith(TopScreen::Workbench);
}

QCoro::Task<void> AppState::logout() {
    // Already ending (a 401 started it): a second removal would take the next account.
    if (token && endingTokens_.contains(*token))
        co_return;
    // Read now: while the removal is written, the store already names another account active.
    co_await endSession(AccountStore::activeId(), token);
}

QCoro::Task<void> AppState::endSession(QString accountId, std::optional<QString> endedToken) {
    QPointer<AppState> guard(this);
    if (endedToken)
        endingTokens_.insert(*endedToken);
    const auto done = qScopeGuard([guard, endedToken] {
        if (guard && endedToken)
            guard->endingTokens_.remove(*endedToken);
    });

    QList<Account> remaining = AccountStore::getAccounts();
    if (!accountId.isEmpty()) {
        const QList<Account> left = co_await AccountStore::remove(accountId);
        remaining = left;
        if (!guard)
            co_return;
    }
    // Another account was adopted or signed in meanwhile: the session ended here is gone already.
    if (token != endedToken)
        co_return;
    if (!remaining.isEmpty()) {
        const Account next = remaining.first();
        adoptFields(next);
        replaceClient(server, token);
        const std::shared_ptr<ApiClient> adopted = api;
        co_await AccountStore::setActiveId(next.id);
        if (!guard || api != adopted)
            co_return;
        co_await refreshProfile();
        if (guard && api == adopted)
            replaceTopWith(TopScreen::Workbench);
        co_return;
    }
    token.reset();
    user.reset();
    api->setToken(std::nullopt);
    api->endSession();
    removePreference(QStringLiteral("token"));
    removePreference(QStringLiteral("user"));
    emit changed();
    replaceTopWith(TopScreen::Login);
}

void AppState::onSessionExpired(const std::optional<QString>& failedToken) {
    // Only the session that met the 401 ends, and only once: a late reply for a replaced
    // client, a refused sign-in while another account is active, or the other calls of the
    // same burst leave the session alone.
    if (!token || !user || failedToken != token || endingTokens_.contains(*token))
        return;
    // The account to remove is the one that held the token, found now, before any await.
    QString holder;
    for (const Account& account : AccountStore::getAccounts()) {
        if (account.token == failedToken) {
            holder = account.id;
            break;
        }
    }
    startDetached(lcSession, "ending the expired session", endSession(holder, failedToken));
}

void AppState::replaceTopWith(TopScreen screen) {
    Navigator* navigator = Navigator::application();
    if (!navigator)
        return;
    navigator->replaceTop(screen == TopScreen::Workbench ? screens::workbench(*this)
                                                         : screens::login(*this));
}

} // namespace torvane
