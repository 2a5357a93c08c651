#include "navigation/screens.h"

#include "login/login_screen.h"
#include "placeholders/file_previewer_placeholder.h"
#include "workbench/workbench_screen.h"

namespace torvane::screens {

QWidget* login(AppState& state) {
    return new LoginScreen(state);
}

QWidget* workbench(AppState&) {
    return new WorkbenchScreen;
}

// The previewer is still a placeholder.

QWidget* filePreviewer(const QString& title, const QString& path) {
    return new FilePreviewerPlaceholder(title, path);
}

} // namespace torvane::screens
