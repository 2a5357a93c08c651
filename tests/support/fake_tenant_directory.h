#pragma once

#include "support/fake_request.h"
#include "support/fake_response.h"

#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace torvane::testing {

struct FakeTenant {
    QString slug;
    QString name;
    QString edition; // "standard" or "education"
};

// Who a token was issued to.
struct FakeSession {
    QString tenantSlug;
    QString username;
};

// A sign-in that works against the directory (the demo program prints these).
struct FakeAccount {
    QString tenantSlug;
    QString username;
    QString password;
};

// Tenants, their users and the tokens issued to them, and the two authentication endpoints
// that answer from them. Users are kept as the JSON object the server sends ("id", "username",
// "display_name", "role", optional "department" and "governance"), so a test can add users with
// odd values on purpose.
class FakeTenantDirectory {
public:
    void addTenant(const QString& slug, const QString& name, const QString& edition = "standard");
    // Adds or replaces the user named by `user["username"]`; false when the tenant is unknown or
    // the object has no user name.
    bool addUser(const QString& tenantSlug, const Json& user, const QString& password);
    void clear();

    // "star-mfg" (星辰制造, standard) with "admin" and "lina", "bright-school" (明德学校,
    // education) with "teacher"; every password is "demo1234".
    void loadDemoData();

    // A new random token for the user, as a login would issue; empty when there is no such user.
    QString issueToken(const QString& tenantSlug, const QString& username);
    void revokeToken(const QString& token);
    // The newest token still valid for the user; empty when there is none.
    QString tokenFor(const QString& tenantSlug, const QString& username) const;
    std::optional<FakeSession> sessionOf(const QString& token) const;
    // The session of the request's "Authorization: Bearer <token>"; nothing when missing or
    // not valid.
    std::optional<FakeSession> sessionOf(const RecordedRequest& request) const;

    // Keeps the tokens in the file at `path`, so that sessions outlive the server (the demo
    // program): the tokens it holds are taken now, and it is written again whenever a token is
    // issued or revoked. A file that is missing, too large or not such a list starts empty.
    // False when the file cannot be written.
    bool keepTokensIn(const QString& path);

    std::optional<FakeTenant> tenant(const QString& slug) const;
    std::optional<Json> user(const QString& tenantSlug, const QString& username) const;
    QList<FakeAccount> accounts() const;

    // POST /api/auth/login with {"tenantSlug", "username", "password"}.
    FakeResponse login(const RecordedRequest& request);
    // GET /api/auth/me with the bearer token.
    FakeResponse me(const RecordedRequest& request) const;

private:
    struct User {
        QString username;
        QString password;
        Json json;
    };
    struct Tenant {
        FakeTenant info;
        std::vector<User> users; // in the order they were added
    };

    const Tenant* findTenant(const QString& slug) const;
    Tenant* findTenant(const QString& slug);
    const User* findUser(const QString& tenantSlug, const QString& username) const;
    void readTokens();
    bool writeTokens() const;

    std::vector<Tenant> m_tenants;                         // in the order they were added
    std::vector<std::pair<QString, FakeSession>> m_tokens; // oldest first
    QString m_tokenFile;                                   // empty: kept in memory only
};

} // namespace torvane::testing
