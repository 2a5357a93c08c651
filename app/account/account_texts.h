#pragma once

#include "session/account_store.h"
#include "session/user.h"

#include <QString>

#include <optional>

namespace torvane {

// The profile's role name: "admin" "管理员", "member" "成员", "platform_admin" "平台管理员",
// any other role as it is.
QString profileRoleName(const QString& role);

// The name of a remembered account: the first of "display_name", "nickname", "username" its
// snapshot holds (even when empty); without a name, its server without the http(s) scheme;
// else "账号".
QString accountName(const Account& account);
// The line under the name: the snapshot's "username", else the server without its scheme.
QString accountSubtitle(const Account& account);
// A server address without a leading "http://" or "https://".
QString withoutScheme(const QString& server);

// What is wrong with the password dialog's input (the current password trimmed, the new one
// and its confirmation as typed), or nothing when it may be sent.
std::optional<QString> passwordInputError(const QString& current, const QString& next,
                                          const QString& confirmation);
// Shortest new password.
inline constexpr int kMinPasswordLength = 6;

// The about box's text for the edition, the version text ("1.2.0 (42)", or "") and the hosted
// service's domain.
QString aboutText(bool education, const QString& versionText, const QString& domain);
// "version (build)" from the platform, "" when either is unknown.
QString runningVersionText();

} // namespace torvane
