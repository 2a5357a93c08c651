#pragma once

#include <QString>

namespace torvane::theme {

// The look of the controls that any screen, dialog or menu may bring up, whoever creates them:
// scroll bars, menus, a combo box's open list, check boxes and radio buttons, tool tips and
// framed text boxes. One style sheet for the whole application, filled from the palette; a
// screen's own sheet still wins for its own widgets (a frameless text box, a bar on a coloured
// pane).
QString applicationStyleSheet();

// Installs applicationStyleSheet() on the application unless it is there already (setting it
// again would polish every widget again). Needs a QApplication.
void installApplicationStyle();

} // namespace torvane::theme
