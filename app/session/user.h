#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

namespace torvane {

// The signed-in user, from the "user" object of the profile reply.
struct User {
    qint64 id = 0;
    QString username;
    QString displayName;
    QString role;
    std::optional<QString> department;
    std::optional<Json> governance; // the tenant's feature switches, a JSON object

    static User fromJson(const Json& json);
    Json toJson() const;

    // A feature switch of the governance map counts as on unless the map holds false.
    bool featureEnabled(const char* key) const;
    // The task-board button's label.
    QString topbarPrimaryLabel() const;
};

} // namespace torvane
