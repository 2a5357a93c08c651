#pragma once

#include <QWidget>

namespace torvane {

class AppState;

// Stands in for the workbench: who is signed in, and a way out.
class WorkbenchPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit WorkbenchPlaceholder(AppState& state, QWidget* parent = nullptr);
};

} // namespace torvane
