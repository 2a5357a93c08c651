#pragma once

class QDialog;
class QWidget;

namespace torvane {

class AccountSheet;
class PasswordDialog;
class ProfileDialog;
class WorkbenchScreenState;

// What the account entries of the top bar do. Each dialog opens over `parent` without a
// nested loop and deletes itself once closed; the returned pointer is for the caller's tests
// and is not kept. The session is the workbench state's (AppState).
namespace account_actions {

ProfileDialog* openProfile(QWidget* parent, const WorkbenchScreenState& state);
// After a change the server took, "修改成功" follows.
PasswordDialog* openChangePassword(QWidget* parent, const WorkbenchScreenState& state);
QDialog* openAbout(QWidget* parent, const WorkbenchScreenState& state);
// Choosing another account switches the session to it (the session then shows its fresh
// workbench, this one goes); "添加账号" stops the open reply and shows the login screen in
// this screen's place. Nothing here waits for the switch: no step resumes into this
// workbench once it is gone.
AccountSheet* showSwitchAccount(QWidget* parent, WorkbenchScreenState& state);
// Stops the open conversation's reply, then signs out without waiting.
void logout(WorkbenchScreenState& state);

} // namespace account_actions

} // namespace torvane
