#include "screens.h"

#include "placeholders/file_previewer_placeholder.h"
#include "placeholders/login_placeholder.h"
#include "placeholders/workbench_placeholder.h"

namespace torvane::screens {

// The login screen, the workbench and the previewer are still placeholders.
QWidget* login(AppState& state) {
    return new LoginPlaceholder(state);
}

QWidget* workbench(AppState& state) {
    return new WorkbenchPlaceholder(state);
}

QWidget* filePreviewer(const QString& title, const QString& path) {
    return new FilePreviewerPlaceholder(title, path);
}

} // namespace torvane::screens
