#include "device/local_tool_prompter.h"

#include "device/local_tool_approval_dialog.h"
#include "device/local_tool_output_dialog.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QApplication>

namespace torvane {

namespace {

std::shared_ptr<ApiClient> currentClient() {
    AppState* app = AppState::shared();
    return app ? app->api : nullptr;
}

} // namespace

LocalToolPrompter::LocalToolPrompter(QWidget* screen)
    : QObject(screen)
    , screen_(screen) {}

LocalToolApprovalDialog* LocalToolPrompter::ask(const LocalToolInvoke& invoke) {
    const std::shared_ptr<ApiClient> client = currentClient();
    if (!screen_ || !client)
        return nullptr;
    QWidget* window = screen_->window();
    // Over the screen's window, and gone with the screen.
    auto* dialog = new LocalToolApprovalDialog(invoke, screen_);
    // Its session ended (a sign-out, an expired login, another account): closed without an
    // answer; the next session's client reports nothing of this one's request.
    connect(client.get(), &ApiClient::sessionEnded, dialog, &LocalToolApprovalDialog::dismiss);
    connect(dialog, &LocalToolApprovalDialog::refused, this, [](const LocalToolInvoke& refused) {
        if (const std::shared_ptr<ApiClient> client = currentClient())
            startDetached(lcApi, "reporting a refused local command",
                          client->rejectLocalTool(refused));
    });
    connect(dialog, &LocalToolApprovalDialog::approved, this,
            [this](const LocalToolInvoke& approved) { run(approved); });
    dialog->open();
    // A request nobody sees would wait for ever on the server.
    if (!window->isActiveWindow())
        QApplication::alert(window);
    return dialog;
}

LocalToolOutputDialog* LocalToolPrompter::run(const LocalToolInvoke& invoke) {
    const std::shared_ptr<ApiClient> client = currentClient();
    if (!screen_ || !client)
        return nullptr;
    LocalCommandRun* started = LocalCommandRun::start(client, invoke, options_);
    auto* dialog = new LocalToolOutputDialog(started, screen_);
    // The run goes on and reports on its own; only its view ends with the session.
    connect(client.get(), &ApiClient::sessionEnded, dialog, &QDialog::close);
    dialog->open();
    return dialog;
}

} // namespace torvane
