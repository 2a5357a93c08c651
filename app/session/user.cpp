/*
 * Converts the signed-in user between a JSON object and User, and reads feature switches and a
 * label from its optional governance object. A non-object input gives a default User. toJson
 * writes null for an absent department, which fromJson reads back as absent.
 */
#include "session/user.h"

namespace torvane {

User User::fromJson(const Json& json) {
    User user;
    if (!json.is_object())
        return user;
    // Integer ids go through lenientInt. A string such as " 42 " is trimmed and parsed to 42, and
    // text that does not parse gives 0.
    if (const auto it = json.find("id"); it != json.end()) {
        if (it->is_number_integer() || it->is_number_unsigned())
            user.id = lenientInt(*it).value_or(0);
        else if (!it->is_null())
            user.id = textOf(*it).trimmed().toLongLong();
    }
    user.username = textAt(json, "username");
    user.displayName = textAt(json, "display_name", user.username);
    user.role = textAt(json, "role");
    if (const auto it = json.find("department"); it != json.end() && !it->is_null())
        user.department = textOf(*it);
    if (const auto it = json.find("governance"); it != json.end() && it->is_object())
        user.governance = *it;
    return user;
}

Json User::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["username"] = utf8(username);
    json["display_name"] = utf8(displayName);
    json["role"] = utf8(role);
    json["department"] = department ? Json(utf8(*department)) : Json(nullptr);
    if (governance)
        json["governance"] = *governance;
    return json;
}

bool User::featureEnabled(const char* key) const {
    if (!governance)
        return true;
    const auto it = governance->find(key);
    // Only a JSON false turns a switch off: 0, "false" or a missing key leave it on.
    return it == governance->end() || !(it->is_boolean() && it->get<bool>() == false);
}

QString User::topbarPrimaryLabel() const {
    const QString label = governance ? textAt(*governance, "topbar_primary_label") : QString();
    return label.isEmpty() ? QStringLiteral("任务") : label;
}

} // namespace torvane
