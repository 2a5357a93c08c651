/*
 * Opens the account dialogs of the workbench and runs account switching and sign-out against the
 * session. Each opener builds its dialog, connects any of its signals to the session or the
 * navigator, and passes it to `opened`, which returns at once. Handlers hold QPointer guards to
 * the parent, the session and the workbench, because they may run after those objects are gone; a
 * guard found null makes the handler do nothing. Session work is started detached and never
 * awaited here.
 */
#include "account/account_actions.h"

#include "account/account_sheet.h"
#include "account/account_texts.h"
#include "account/dialog_parts.h"
#include "account/password_dialog.h"
#include "account/profile_dialog.h"
#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/model/workbench_screen_state.h"

#include <QPointer>
#include <QUrl>

namespace torvane::account_actions {

namespace {

// The template keeps the dialog's own type, so callers get a ProfileDialog* or an AccountSheet*
// back. For a sheet, `open()` reaches AccountSheet's override, which shows it along the bottom of
// the window.
template <typename Dialog> Dialog* opened(Dialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}

} // namespace

ProfileDialog* openProfile(QWidget* parent, const WorkbenchScreenState& state) {
    const AppState* app = state.app();
    // Without a session, the dialog gets no user and shows its placeholders.
    return opened(new ProfileDialog(app ? app->user : std::nullopt, parent));
}

PasswordDialog* openChangePassword(QWidget* parent, const WorkbenchScreenState& state) {
    const AppState* app = state.app();
    auto* dialog = new PasswordDialog(app ? app->api : nullptr, parent);
    // The success message is parented to this guard, which is checked before use, so it never
    // opens over a window that has been destroyed.
    QPointer<QWidget> over(parent);
    // passwordChanged is emitted before the password dialog accepts, so this message opens first
    // and the password dialog closes after it.
    QObject::connect(dialog, &PasswordDialog::passwordChanged, parent, [over] {
        if (over)
            opened(messageDialog(QStringLiteral("修改成功"),
                                 QStringLiteral("密码已更新，下次登录请使用新密码。"),
                                 QStringLiteral("好的"), "passwordChanged", over));
    });
    return opened(dialog);
}

QDialog* openAbout(QWidget* parent, const WorkbenchScreenState& state) {
    const QString domain = QUrl(ApiClient::defaultServer()).host();
    return opened(messageDialog(QStringLiteral("关于"),
                                aboutText(state.isEduEdition(), runningVersionText(), domain),
                                QStringLiteral("关闭"), "aboutDialog", parent));
}

AccountSheet* showSwitchAccount(QWidget* parent, WorkbenchScreenState& state) {
    auto* sheet = new AccountSheet(AccountStore::getAccounts(), AccountStore::activeId(), parent);
    // Both guards are needed because the sheet's signals can arrive after the session or this
    // workbench has been destroyed.
    QPointer<AppState> app(state.app());
    QPointer<WorkbenchScreenState> workbench(&state);
    QObject::connect(sheet, &AccountSheet::accountChosen, parent, [app](const QString& id) {
        // The session replaces this workbench with the account's own; an id that is no
        // longer remembered changes nothing.
        if (app)
            startDetached(lcSession, "switching accounts", app->switchTo(id));
    });
    QObject::connect(sheet, &AccountSheet::addAccountRequested, parent, [app, workbench] {
        if (!app || !workbench)
            return;
        // The login screen takes this screen's place on top of the navigator, so the open reply is
        // stopped first. Without a navigator, only the stop happens.
        workbench->cancelStream(WorkbenchScreenState::CancelCause::stop);
        if (Navigator* navigator = Navigator::application())
            navigator->replaceTop(screens::login(*app));
    });
    return opened(sheet);
}

void logout(WorkbenchScreenState& state) {
    // A reply of the open conversation stops, on the server too, before the session ends.
    state.cancelStream(WorkbenchScreenState::CancelCause::stop);
    // The root view follows the session; a sign-out that fails leaves it signed in.
    if (AppState* app = state.app())
        startDetached(lcSession, "signing out", app->logout());
}

} // namespace torvane::account_actions
