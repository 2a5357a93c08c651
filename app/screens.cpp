#include "screens.h"

#include "login/login_screen.h"
#include "placeholders/file_previewer_placeholder.h"
#include "placeholders/workbench_placeholder.h"

namespace torvane::screens {

QWidget* login(AppState& state) {
    return new LoginScreen(state);
}

// The workbench and the previewer are still placeholders.

QWidget* workbench(AppState& state) {
    return new WorkbenchPlaceholder(state);
}

QWidget* filePreviewer(const QString& title, const QString& path) {
    return new FilePreviewerPlaceholder(title, path);
}

} // namespace torvane::screens
