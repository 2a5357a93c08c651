#include "session/account_store.h"

#include "platform/clock.h"
#include "platform/native_services.h"
#include "util/log_categories.h"

#include <QSet>

#include <limits>

namespace torvane {

namespace {

const QString kAccountsKey = QStringLiteral("torvane_accounts");
const QString kActiveKey = QStringLiteral("torvane_active");
// Kept by older versions, which remembered one login only.
const QString kLegacyTokenKey = QStringLiteral("token");
const QString kLegacyServerKey = QStringLiteral("server");
const QString kLegacyUserKey = QStringLiteral("user");

struct State {
    QList<Account> accounts;
    QString activeId;
    bool loaded = false;
    // Ids whose credential item must go: accounts removed, or replaced by a record without a
    // token, in this run. An id stays here until a delete succeeds, so the next write retries.
    // Accounts that merely have no token (the read failed, say, because the keychain was
    // locked) are left alone: deleting their items would destroy tokens we could not read.
    QSet<QString> staleItems;
    qint64 lastIdUs = 0;
};

State& state() {
    static State s;
    return s;
}

QString listText(const QList<Account>& accounts) {
    Json list = Json::array();
    for (const Account& account : accounts)
        list.push_back(account.toJson());
    return QString::fromUtf8(dumpJson(list));
}

// Looked up afresh after every await: the list may have changed meanwhile.
std::optional<QString> currentToken(const QString& id) {
    for (const Account& account : state().accounts) {
        if (account.id == id)
            return account.token;
    }
    return std::nullopt;
}

} // namespace

Account Account::fromJson(const Json& json) {
    Account account;
    account.id = textAt(json, "id");
    account.server = textAt(json, "server");
    account.lastActiveAt = Clock::nowMs();
    if (!json.is_object())
        return account;
    if (const auto it = json.find("token"); it != json.end() && !it->is_null())
        account.token = textOf(*it);
    if (const auto it = json.find("userJson"); it != json.end() && it->is_object())
        account.userJson = *it;
    if (const auto it = json.find("lastActiveAt"); it != json.end()) {
        if (it->is_number_unsigned()) {
            const auto value = it->get<quint64>();
            if (value <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
                account.lastActiveAt = static_cast<qint64>(value);
        } else if (it->is_number_integer()) {
            account.lastActiveAt = it->get<qint64>();
        }
    }
    return account;
}

Json Account::toJson() const {
    Json json = Json::object();
    json["id"] = utf8(id);
    json["server"] = utf8(server);
    json["userJson"] = userJson ? *userJson : Json(nullptr);
    json["lastActiveAt"] = lastActiveAt;
    return json;
}

Account Account::copyWith(QString newId) const {
    Account copy = *this;
    copy.id = std::move(newId);
    return copy;
}

QString Account::identity() const {
    QString user = QStringLiteral("null");
    if (userJson && userJson->is_object()) {
        if (const auto it = userJson->find("username"); it != userJson->end())
            user = textOf(*it);
    }
    return server + QLatin1Char('|') + user;
}

QCoro::Task<> AccountStore::init() {
    if (state().loaded)
        co_return;

    QList<Account> accounts;
    QString active;
    try {
        const PreferenceStore& prefs = NativeServices::preferences();
        bool readable = true;
        const std::optional<QString> text = prefs.getString(kAccountsKey);
        if (text && !text->isEmpty()) {
            const std::optional<Json> parsed = parseJson(*text);
            readable = parsed && parsed->is_array();
            if (readable) {
                for (const Json& element : *parsed) {
                    if (!element.is_object()) {
                        readable = false;
                        break;
                    }
                    accounts.push_back(Account::fromJson(element));
                }
            }
        }
        // Unreadable text stays where it is until the next write replaces it.
        if (readable)
            active = prefs.getString(kActiveKey).value_or(QString());
        else
            accounts.clear();
    } catch (...) {
        logDroppedFailure(lcSession, QStringLiteral("reading the remembered accounts failed; "
                                                    "none are remembered"));
        accounts.clear();
        active.clear();
    }

    // `accounts` is local, so it is safe to walk across the awaits.
    bool carried = false;
    bool carriedStored = true;
    CredentialStore& credentials = NativeServices::credentials();
    for (Account& account : accounts) {
        if (account.token) {
            // An older version kept the token in the list: move it into the credential store.
            carried = true;
            bool written = false;
            try {
                const bool ok = co_await credentials.writeSecret(account.id, *account.token);
                written = ok;
            } catch (...) {
                logDroppedFailure(lcSession, QStringLiteral("moving a token into the credential "
                                                            "store failed; the list keeps it"));
            }
            carriedStored = carriedStored && written;
        } else {
            try {
                const std::optional<QString> secret = co_await credentials.readSecret(account.id);
                account.token = secret;
            } catch (...) {
                logDroppedFailure(lcSession, QStringLiteral("reading an account's token failed; "
                                                            "it is signed out"));
            }
        }
    }

    State& s = state();
    s.accounts = accounts;
    s.activeId = active;
    // Only once every carried token is safe elsewhere may the list lose them.
    if (carried && carriedStored) {
        try {
            NativeServices::preferences().setString(kAccountsKey, listText(s.accounts));
        } catch (...) {
            logDroppedFailure(lcSession, QStringLiteral("writing the account list without its "
                                                        "tokens failed; the next write does it"));
        }
    }
    s.loaded = true;
}

QCoro::Task<> AccountStore::migrateLegacy() {
    try {
        PreferenceStore& prefs = NativeServices::preferences();
        const bool nothingRemembered = !state().loaded || state().accounts.isEmpty();
        // A token left next to a stored list belongs to no remembered account.
        if (!nothingRemembered || prefs.contains(kAccountsKey)) {
            if (prefs.contains(kLegacyTokenKey))
                prefs.remove(kLegacyTokenKey);
            co_return;
        }
        const std::optional<QString> token = prefs.getString(kLegacyTokenKey);
        if (!token)
            co_return;

        Account account;
        account.id = genId();
        account.server = prefs.getString(kLegacyServerKey).value_or(QString());
        account.token = token;
        account.userJson = decode(prefs.getString(kLegacyUserKey));
        account.lastActiveAt = Clock::nowMs();

        State& s = state();
        s.accounts = {account};
        s.activeId = account.id;
        const bool stored = co_await persist();
        // Removed only once it is in the credential store, or the login would be lost.
        if (stored)
            NativeServices::preferences().remove(kLegacyTokenKey);
    } catch (...) {
        logDroppedFailure(lcSession, QStringLiteral("taking over the older version's sign-in "
                                                    "failed; it stays where it was"));
    }
}

std::optional<Account> AccountStore::getActiveAccount() {
    State& s = state();
    if (!s.activeId.isEmpty()) {
        for (const Account& account : s.accounts) {
            if (account.id == s.activeId)
                return account;
        }
    }
    if (s.accounts.isEmpty())
        return std::nullopt;
    s.activeId = s.accounts.first().id;
    return s.accounts.first();
}

QList<Account> AccountStore::getAccounts() {
    return state().accounts;
}

QString AccountStore::activeId() {
    return state().activeId;
}

bool AccountStore::isLoaded() {
    return state().loaded;
}

QCoro::Task<> AccountStore::upsert(Account account) {
    State& s = state();
    const QString identity = account.identity();
    QString id;
    bool found = false;
    for (Account& stored : s.accounts) {
        if (stored.identity() != identity)
            continue;
        found = true;
        id = stored.id;
        if (stored.token && !account.token)
            s.staleItems.insert(id);
        stored = account.copyWith(id);
        break;
    }
    if (!found) {
        id = genId();
        s.accounts.push_back(account.copyWith(id));
    }
    s.activeId = id;
    [[maybe_unused]] const bool stored = co_await persist();
}

QCoro::Task<QList<Account>> AccountStore::remove(QString id) {
    State& s = state();
    QList<Account> remaining;
    for (const Account& account : s.accounts) {
        if (account.id != id)
            remaining.push_back(account);
    }
    s.accounts = remaining;
    if (s.activeId == id)
        s.activeId = remaining.isEmpty() ? QString() : remaining.first().id;
    s.staleItems.insert(id);
    [[maybe_unused]] const bool stored = co_await persist();
    co_return getAccounts();
}

QCoro::Task<> AccountStore::setActiveId(QString id) {
    state().activeId = id;
    [[maybe_unused]] const bool stored = co_await persist();
}

void AccountStore::resetForTests() {
    State& s = state();
    s.accounts.clear();
    s.activeId.clear();
    s.loaded = false;
    s.staleItems.clear();
    s.lastIdUs = 0;
}

QCoro::Task<bool> AccountStore::persist() {
    bool ok = true;
    try {
        PreferenceStore& prefs = NativeServices::preferences();
        const bool listWritten = prefs.setString(kAccountsKey, listText(state().accounts));
        const bool activeWritten = prefs.setString(kActiveKey, state().activeId);
        ok = listWritten && activeWritten;
    } catch (...) {
        ok = false;
    }

    // Another change may land while a credential write is in flight. Each item is written from
    // the state of the moment, and an account removed meanwhile is skipped: the removal's own
    // write deletes its item, and writing it back after that would leave an orphan token.
    CredentialStore& credentials = NativeServices::credentials();
    QList<QString> ids;
    for (const Account& account : state().accounts)
        ids.push_back(account.id);
    for (const QString& id : ids) {
        const std::optional<QString> token = currentToken(id);
        if (!token)
            continue;
        state().staleItems.remove(id);
        try {
            const bool written = co_await credentials.writeSecret(id, *token);
            ok = ok && written;
        } catch (...) {
            ok = false;
        }
    }

    const QList<QString> stale = state().staleItems.values();
    for (const QString& id : stale) {
        if (!state().staleItems.contains(id) || currentToken(id))
            continue;
        try {
            const bool deleted = co_await credentials.deleteSecret(id);
            if (deleted)
                state().staleItems.remove(id);
            ok = ok && deleted;
        } catch (...) {
            ok = false;
        }
    }
    co_return ok;
}

QString AccountStore::genId() {
    State& s = state();
    // Two ids asked for within one microsecond, or after the clock went back, still differ.
    qint64 us = std::max(Clock::nowUs(), s.lastIdUs + 1);
    const auto taken = [&s](const QString& id) {
        for (const Account& account : s.accounts) {
            if (account.id == id)
                return true;
        }
        return false;
    };
    QString id = QStringLiteral("a_") + QString::number(us, 36);
    while (taken(id)) {
        ++us;
        id = QStringLiteral("a_") + QString::number(us, 36);
    }
    s.lastIdUs = us;
    return id;
}

std::optional<Json> AccountStore::decode(std::optional<QString> text) {
    if (!text)
        return std::nullopt;
    std::optional<Json> parsed = parseJson(*text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

} // namespace torvane
