/*
 * Turns account and profile data into the texts the account dialogs show, and checks the password
 * dialog's input before it is sent. Account names fall back from the user snapshot's JSON to the
 * server address to a fixed word, so a row never shows an empty name.
 */
#include "account/account_texts.h"

#include "platform/native_services.h"
#include "util/json.h"

#include <QStringList>

namespace torvane {

QString profileRoleName(const QString& role) {
    // Matches are exact and case-sensitive: "Admin" comes back unchanged.
    if (role == QLatin1String("admin"))
        return QStringLiteral("管理员");
    if (role == QLatin1String("member"))
        return QStringLiteral("成员");
    if (role == QLatin1String("platform_admin"))
        return QStringLiteral("平台管理员");
    return role;
}

QString withoutScheme(const QString& server) {
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (server.startsWith(scheme, Qt::CaseInsensitive))
            return server.mid(scheme.size());
    }
    return server;
}

QString accountName(const Account& account) {
    QString name;
    if (account.userJson && account.userJson->is_object()) {
        for (const char* key : {"display_name", "nickname", "username"}) {
            const auto it = account.userJson->find(key);
            // A null value moves on to the next key, but any present value ends the search. For
            // example, {"display_name": null, "nickname": "nick"} gives "nick".
            if (it != account.userJson->end() && !it->is_null()) {
                name = textOf(*it);
                break;
            }
        }
    }
    if (name.isEmpty())
        name = withoutScheme(account.server);
    // This covers an empty server as well as an empty name.
    return name.isEmpty() ? QStringLiteral("账号") : name;
}

QString accountSubtitle(const Account& account) {
    if (account.userJson && account.userJson->is_object()) {
        const auto it = account.userJson->find("username");
        if (it != account.userJson->end() && !it->is_null())
            return textOf(*it);
    }
    return withoutScheme(account.server);
}

std::optional<QString> passwordInputError(const QString& current, const QString& next,
                                          const QString& confirmation) {
    // The checks run in order, and only the first failure is reported.
    if (current.isEmpty() || next.isEmpty())
        return QStringLiteral("原密码与新密码均为必填");
    // Length is counted in code points, not UTF-16 units. Five letters plus one emoji count as 6
    // and pass, whereas QString::size would count 7.
    if (next.toUcs4().size() < kMinPasswordLength)
        return QStringLiteral("新密码至少 6 位");
    if (confirmation != next)
        return QStringLiteral("两次输入的新密码不一致");
    return std::nullopt;
}

// Empty entries become blank lines. With an empty version text, the line reads just "版本 v".
QString aboutText(bool education, const QString& versionText, const QString& domain) {
    return QStringList{
        education ? QStringLiteral("澜序 · AI 学习辅导") : QStringLiteral("澜序 · 企业数字员工"),
        QStringLiteral("PC 桌面客户端"),
        QString(),
        QStringLiteral("版本 v") + versionText,
        domain,
        QString(),
        QStringLiteral("连接企业 Torvane 工作台，在宽屏上高效指挥你的数字员工与同事协作。")}
        .join(QLatin1Char('\n'));
}

QString runningVersionText() {
    const VersionInfo& info = NativeServices::version();
    const QString version = info.version();
    const QString build = info.buildNumber();
    if (version.isEmpty() || build.isEmpty())
        return {};
    // For example, "2.0.1" and build "7" give "2.0.1 (7)".
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

} // namespace torvane
