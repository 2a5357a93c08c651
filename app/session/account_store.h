#pragma once

#include "util/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// One remembered sign-in. The token lives in the credential store, never in the preferences.
struct Account {
    QString id;
    QString server;
    std::optional<QString> token;
    std::optional<Json> userJson; // the profile's "user" object; always a JSON object when set
    qint64 lastActiveAt = 0;      // milliseconds since the epoch

    // Reads a stored record; a "token" written by an older version is still taken.
    static Account fromJson(const Json& json);
    // "id", "server", "userJson" (null when absent), "lastActiveAt"; never the token.
    Json toJson() const;
    Account copyWith(QString newId) const;
    // Server, "|" and the snapshot's user name ("null" without one): equal identities are the
    // same account.
    QString identity() const;
};

// The remembered accounts and the active one: process-wide, kept in the preferences (list and
// active id) and the credential store (tokens). Every change is written at once; failures to
// write are swallowed and the in-memory state stays the truth for this run.
class AccountStore {
public:
    AccountStore() = delete;

    static QCoro::Task<> init();
    // Imports the single login an older version kept in the preferences.
    static QCoro::Task<> migrateLegacy();

    // The active account; when the active id names no account, the first one becomes active
    // (in memory only).
    static std::optional<Account> getActiveAccount();
    static QList<Account> getAccounts();
    static QString activeId();
    static bool isLoaded();

    // Inserts or replaces by identity and makes the account active.
    static QCoro::Task<> upsert(Account account);
    // Returns the accounts that remain.
    static QCoro::Task<QList<Account>> remove(QString id);
    static QCoro::Task<> setActiveId(QString id);

    // Forgets the in-memory state, as a new process would start.
    static void resetForTests();

private:
    // True when everything reached the preferences and the credential store.
    static QCoro::Task<bool> persist();
    static QString genId();
    static std::optional<Json> decode(std::optional<QString> text);
};

} // namespace torvane
