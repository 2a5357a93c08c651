#pragma once

#include <QString>

class QWidget;

namespace torvane {

class AppState;

// Builders of the screens that the session and the root view navigate to.
namespace screens {
QWidget* login(AppState& state);
QWidget* workbench(AppState& state);
QWidget* filePreviewer(const QString& title, const QString& path);
} // namespace screens

} // namespace torvane
