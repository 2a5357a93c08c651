#pragma once

#include "api/local_tool.h"
#include "device/local_command_run.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace torvane {

class LocalToolApprovalDialog;
class LocalToolOutputDialog;

// The workbench screen's side of local commands: puts each request to the user in its own
// approval dialog over the screen's window (raising attention when the window is in the
// background), reports a refusal, and runs an approved request with an output dialog. Both use
// the client the session holds at the moment they act. Requests that come while a dialog is
// open get dialogs of their own; each is answered once.
class LocalToolPrompter : public QObject {
    Q_OBJECT
public:
    explicit LocalToolPrompter(QWidget* screen);

    // Shows the approval dialog and returns at once; nothing once the screen is gone.
    LocalToolApprovalDialog* ask(const LocalToolInvoke& invoke);
    // Starts the request and shows its output; nothing once the screen or the session is gone.
    LocalToolOutputDialog* run(const LocalToolInvoke& invoke);

    // How approved requests are started (a test points the shell elsewhere).
    void setRunOptions(LocalCommandRun::Options options) { options_ = std::move(options); }

private:
    QPointer<QWidget> screen_;
    LocalCommandRun::Options options_;
};

} // namespace torvane
