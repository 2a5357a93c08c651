/*
 * Creates each screen as a new widget without a parent, for the navigator to adopt; the workbench
 * builder ignores its state argument.
 */
#include "navigation/screens.h"

#include "login/login_screen.h"
#include "preview/file_previewer_screen.h"
#include "workbench/workbench_screen.h"

namespace torvane::screens {

QWidget* login(AppState& state) {
    return new LoginScreen(state);
}

QWidget* workbench(AppState&) {
    return new WorkbenchScreen;
}

QWidget* filePreviewer(const QString& title, const QString& path) {
    FilePreviewParams params;
    params.title = title;
    params.localPath = path;
    return new FilePreviewerScreen(std::move(params));
}

} // namespace torvane::screens
