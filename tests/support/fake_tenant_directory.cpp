/*
 * Holds tenants with their users, plus an ordered list of issued bearer tokens, in memory,
 * optionally mirrored to a JSON file. login() and me() turn recorded requests into fake responses
 * on top of that state. A token maps to a tenant slug and a username rather than to the user
 * record, so sessionOf looks the user up again on every call. Each change to the token list
 * rewrites the file when one is set, and keepTokensIn merges the file's contents in before its
 * first write.
 */
#include "support/fake_tenant_directory.h"

#include "support/demo_ids.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <utility>

namespace torvane::testing {
namespace {

Json error(const char* text) {
    return Json{{"error", text}};
}

// A field of the login body: text, and not empty.
std::optional<QString> requiredText(const Json& body, const char* key) {
    // A body that failed to parse arrives as null Json and fails every field here.
    if (!body.is_object())
        return std::nullopt;
    const auto it = body.find(key);
    // An empty string counts as missing, so a blank password gets 400 rather than 401.
    if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return qs(it->get<std::string>());
}

// What a kept token file may hold: a demo's sign-ins, not a store.
constexpr qint64 kMaxTokenFileBytes = 1024 * 1024;
// issueToken enforces this cap only when a token file is set; readTokens always trims to it.
constexpr std::size_t kMaxKeptTokens = 1000;

QString randomToken() {
    std::array<quint32, 6> words{};
    // Six 32-bit words give 24 bytes, so the token is "fake-" followed by 48 hex digits.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    return QStringLiteral("fake-") + QString::fromLatin1(bytes.toHex());
}

} // namespace

void FakeTenantDirectory::addTenant(const QString& slug, const QString& name,
                                    const QString& edition) {
    // Adding a slug again updates its name and edition but keeps its users.
    if (Tenant* existing = findTenant(slug))
        existing->info = {slug, name, edition};
    else
        m_tenants.push_back({{slug, name, edition}, {}});
}

bool FakeTenantDirectory::addUser(const QString& tenantSlug, const Json& user,
                                  const QString& password) {
    Tenant* tenant = findTenant(tenantSlug);
    const QString username = textAt(user, "username");
    // Fails when the tenant is unknown or the username is empty; nothing is stored then.
    if (!tenant || username.isEmpty())
        return false;
    std::vector<User>& users = tenant->users;
    const auto existing = std::find_if(users.begin(), users.end(),
                                       [&](const User& u) { return u.username == username; });
    if (existing != users.end())
        *existing = {username, password, user};
    else
        users.push_back({username, password, user});
    return true;
}

void FakeTenantDirectory::clear() {
    m_tenants.clear();
    m_tokens.clear();
    // Writes an empty list, so with a token file set this also empties the file.
    writeTokens();
}

void FakeTenantDirectory::loadDemoData() {
    // Each tenant is added before its users, because addUser fails for an unknown slug.
    addTenant("star-mfg", "星辰制造", "standard");
    addUser("star-mfg",
            Json{{"id", demo::kAdminWang},
                 {"username", "admin"},
                 {"display_name", "王管理"},
                 {"role", "admin"},
                 {"department", nullptr},
                 {"governance",
                  {{"colleagues_enabled", true},
                   {"groups_enabled", true},
                   {"intel_enabled", true},
                   {"topbar_primary_label", "任务中心"}}}},
            "demo1234");
    addUser(
        "star-mfg",
        Json{{"id", demo::kLina},
             {"username", "lina"},
             {"display_name", "李娜"},
             {"role", "member"},
             {"department", "销售部"},
             {"governance",
              {{"colleagues_enabled", true}, {"groups_enabled", true}, {"intel_enabled", false}}}},
        "demo1234");

    addTenant("bright-school", "明德学校", "education");
    addUser("bright-school",
            Json{{"id", demo::kTeacherChen},
                 {"username", "teacher"},
                 {"display_name", "陈老师"},
                 {"role", "admin"},
                 {"department", "初二年级组"}},
            "demo1234");
}

QString FakeTenantDirectory::issueToken(const QString& tenantSlug, const QString& username) {
    // An unknown user gets an empty string and no token is stored.
    if (!findUser(tenantSlug, username))
        return {};
    const QString token = randomToken();
    m_tokens.push_back({token, {tenantSlug, username}});
    // Drops the oldest token once the list exceeds 1000, but only when a file is set; a purely
    // in-memory list grows without a cap.
    if (!m_tokenFile.isEmpty() && m_tokens.size() > kMaxKeptTokens)
        m_tokens.erase(m_tokens.begin());
    writeTokens();
    return token;
}

void FakeTenantDirectory::revokeToken(const QString& token) {
    // The file is rewritten even when the token was not present.
    std::erase_if(m_tokens, [&](const auto& entry) { return entry.first == token; });
    writeTokens();
}

bool FakeTenantDirectory::keepTokensIn(const QString& path) {
    m_tokenFile = path;
    // Reading first merges tokens kept by an earlier run with those issued so far. The write then
    // stores the combined list, and its result is returned.
    readTokens();
    return writeTokens();
}

void FakeTenantDirectory::readTokens() {
    QFile file(m_tokenFile);
    // A missing or unreadable file, or one over 1 MiB, is ignored and leaves the in-memory tokens
    // unchanged.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTokenFileBytes)
        return;
    const std::optional<Json> list = parseJson(file.read(kMaxTokenFileBytes));
    if (!list || !list->is_array())
        return;
    for (const Json& entry : *list) {
        const QString token = textAt(entry, "token");
        const QString tenantSlug = textAt(entry, "tenant");
        const QString username = textAt(entry, "username");
        // Entries lacking any of the three fields are skipped silently.
        if (token.isEmpty() || tenantSlug.isEmpty() || username.isEmpty())
            continue;
        // A repeated token keeps one entry: the later one, moved to the end of the list.
        std::erase_if(m_tokens, [&](const auto& kept) { return kept.first == token; });
        m_tokens.push_back({token, {tenantSlug, username}});
    }
    // The front holds the oldest entries (the in-memory ones, then the file's entries in order),
    // so trimming keeps the newest 1000.
    while (m_tokens.size() > kMaxKeptTokens)
        m_tokens.erase(m_tokens.begin());
}

bool FakeTenantDirectory::writeTokens() const {
    // Without a file there is nothing to write, and this counts as success.
    if (m_tokenFile.isEmpty())
        return true;
    Json list = Json::array();
    for (const auto& [token, session] : m_tokens) {
        list.push_back({{"token", utf8(token)},
                        {"tenant", utf8(session.tenantSlug)},
                        {"username", utf8(session.username)}});
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves the old file in place.
    QSaveFile file(m_tokenFile);
    // The tokens sign in as the demo users: only their owner reads them.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    file.write(QByteArray::fromStdString(list.dump()));
    return file.commit();
}

QString FakeTenantDirectory::tokenFor(const QString& tenantSlug, const QString& username) const {
    // Scanning from the back returns the most recently issued token for that user.
    for (auto it = m_tokens.rbegin(); it != m_tokens.rend(); ++it) {
        if (it->second.tenantSlug == tenantSlug && it->second.username == username)
            return it->first;
    }
    return {};
}

std::optional<FakeSession> FakeTenantDirectory::sessionOf(const QString& token) const {
    for (const auto& [issued, session] : m_tokens) {
        // A user removed or replaced since keeps no session.
        if (issued == token && findUser(session.tenantSlug, session.username))
            return session;
    }
    return std::nullopt;
}

std::optional<FakeSession> FakeTenantDirectory::sessionOf(const RecordedRequest& request) const {
    const QByteArray authorization = request.header("Authorization").trimmed();
    // Only these two exact spellings are accepted, so "BEARER abc" gets no session. mid(7) skips
    // the seven characters of the prefix.
    if (!authorization.startsWith("Bearer ") && !authorization.startsWith("bearer "))
        return std::nullopt;
    // Trimming again allows extra spaces: "Bearer   abc" yields "abc".
    const QString token = QString::fromUtf8(authorization.mid(7).trimmed());
    if (token.isEmpty())
        return std::nullopt;
    return sessionOf(token);
}

std::optional<FakeTenant> FakeTenantDirectory::tenant(const QString& slug) const {
    const Tenant* found = findTenant(slug);
    if (!found)
        return std::nullopt;
    return found->info;
}

std::optional<Json> FakeTenantDirectory::user(const QString& tenantSlug,
                                              const QString& username) const {
    const User* found = findUser(tenantSlug, username);
    if (!found)
        return std::nullopt;
    return found->json;
}

QList<FakeAccount> FakeTenantDirectory::accounts() const {
    QList<FakeAccount> list;
    for (const Tenant& tenant : m_tenants) {
        for (const User& user : tenant.users)
            list.append({tenant.info.slug, user.username, user.password});
    }
    return list;
}

const FakeTenantDirectory::Tenant* FakeTenantDirectory::findTenant(const QString& slug) const {
    const auto it = std::find_if(m_tenants.begin(), m_tenants.end(),
                                 [&](const Tenant& tenant) { return tenant.info.slug == slug; });
    return it == m_tenants.end() ? nullptr : &*it;
}

FakeTenantDirectory::Tenant* FakeTenantDirectory::findTenant(const QString& slug) {
    // The const_cast is valid because this overload is reached only through a non-const object.
    return const_cast<Tenant*>(std::as_const(*this).findTenant(slug));
}

const FakeTenantDirectory::User* FakeTenantDirectory::findUser(const QString& tenantSlug,
                                                               const QString& username) const {
    const Tenant* tenant = findTenant(tenantSlug);
    if (!tenant)
        return nullptr;
    for (const User& user : tenant->users) {
        if (user.username == username)
            return &user;
    }
    return nullptr;
}

FakeResponse FakeTenantDirectory::login(const RecordedRequest& request) {
    // An unparsable body becomes null Json, which requiredText rejects, so the reply is 400.
    const Json body = request.json().value_or(Json());
    const std::optional<QString> slug = requiredText(body, "tenantSlug");
    const std::optional<QString> username = requiredText(body, "username");
    const std::optional<QString> password = requiredText(body, "password");
    if (!slug || !username || !password)
        return FakeResponse::json(400, error("缺少参数"));
    // The checks run in this order: 400 for a missing field, 404 for an unknown tenant, then 401,
    // which an unknown user and a wrong password share.
    if (!tenant(*slug))
        return FakeResponse::json(404, error("团队不存在"));
    const User* user = findUser(*slug, *username);
    if (!user || user->password != *password)
        return FakeResponse::json(401, error("账号或密码错误"));
    const QString token = issueToken(*slug, *username);
    // Every successful login issues a new token, so repeated logins add up in the list.
    return FakeResponse::json(200, Json{{"token", utf8(token)}, {"user", user->json}});
}

FakeResponse FakeTenantDirectory::me(const RecordedRequest& request) const {
    const std::optional<FakeSession> session = sessionOf(request);
    if (!session)
        return FakeResponse::json(401, error("未登录"));
    // sessionOf returns only sessions whose user is found, which needs the tenant to exist, so
    // both dereferences here hold.
    const FakeTenant info = *tenant(session->tenantSlug);
    return FakeResponse::json(200, Json{{"user", findUser(info.slug, session->username)->json},
                                        {"tenant",
                                         {{"slug", utf8(info.slug)},
                                          {"name", utf8(info.name)},
                                          {"edition", utf8(info.edition)}}}});
}

} // namespace torvane::testing
