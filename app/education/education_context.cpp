/*
 * Ties a context to one login session of the client and closes dialogs when that session ends.
 */
#include "education/education_context.h"

#include "api/api_client.h"

#include <QDialog>

namespace torvane {

void EducationContext::setClient(const std::shared_ptr<ApiClient>& api) {
    client = api;
    // A null client records session 0, and api() then gives null anyway.
    session = api ? api->endedSessions() : 0;
}

std::shared_ptr<ApiClient> EducationContext::api() const {
    std::shared_ptr<ApiClient> held = client.lock();
    // The client is withheld when it is gone or when any session ended after setClient, since the
    // count then differs.
    if (!held || held->endedSessions() != session)
        return nullptr;
    return held;
}

void closeWithSession(QDialog* dialog, const EducationContext& context) {
    // The connection is made only while the session lasts, and Qt drops it when the dialog is
    // destroyed.
    if (const std::shared_ptr<ApiClient> held = context.api())
        QObject::connect(held.get(), &ApiClient::sessionEnded, dialog, &QDialog::reject);
}

} // namespace torvane
