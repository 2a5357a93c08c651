#pragma once

#include "api/api_client.h"
#include "education/education_context.h"
#include "education/paper_model.h"
#include "education/paper_view.h"
#include "support/client_environment.h"
#include "support/client_teardown.h"
#include "support/demo_ids.h"
#include "support/fake_education_api.h"
#include "support/fake_tenant_server.h"
#include "ui/elided_text.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <memory>

namespace torvane::testing {

// The button `name` of the demo's practice paper in the chat under `root`, once it is built.
inline QPushButton* paperButton(const QWidget& root, const QString& name) {
    for (PaperView* view : root.findChildren<PaperView*>()) {
        if (view->model().paperId() == demo::kGeometryPracticePaper)
            return view->findChild<QPushButton*>(name);
    }
    return nullptr;
}

// The texts of the labels and elided texts inside `widget`, in the order they were made.
inline QStringList labelTexts(const QWidget* widget) {
    QStringList texts;
    if (!widget)
        return texts;
    const auto children = widget->findChildren<QWidget*>();
    for (const QWidget* child : children) {
        if (const auto* label = qobject_cast<const QLabel*>(child))
            texts << label->text();
        else if (const auto* elided = qobject_cast<const ElidedText*>(child))
            texts << elided->text();
    }
    return texts;
}

// The education tenant's demo data on a fake server and a client signed in as its teacher
// (role "admin"), with an education context whose prompts to the teacher, requests for more
// exercises and message bars are recorded. Waits of the client are scaled by `timeScale`.
class EducationFixture {
public:
    explicit EducationFixture(double timeScale = 0.01)
        : env(timeScale) {
        server.listen();
        server.loadDemoData();
        education = std::make_unique<FakeEducationApi>(server);
        education->loadDemoData();
        token = server.issueToken(QStringLiteral("bright-school"), QStringLiteral("teacher"));
        client = ApiClient::create(server.serverUrl());
        client->setToken(token);
    }
    ~EducationFixture() {
        client->endSession();
        client.reset();
        settleClients();
        education.reset();
    }
    EducationFixture(const EducationFixture&) = delete;
    EducationFixture& operator=(const EducationFixture&) = delete;

    EducationContext context() {
        EducationContext c;
        c.client = client;
        c.onAsk = [this](const QString& prompt) { asked << prompt; };
        c.onContinue = [this](const QString& prompt, qint64 paperId) {
            continued << prompt + QStringLiteral(" #") + QString::number(paperId);
        };
        c.showMessage = [this](const QString& text, int) { messages << text; };
        return c;
    }

    // The requests with this method to the route path so far.
    int requests(const QByteArray& method, const QString& path) const {
        return static_cast<int>(server.requestsTo(method, path).size());
    }

    ClientEnvironment env;
    FakeTenantServer server;
    std::unique_ptr<FakeEducationApi> education;
    QString token;
    std::shared_ptr<ApiClient> client;
    QStringList asked;
    QStringList continued;
    QStringList messages;
};

} // namespace torvane::testing
