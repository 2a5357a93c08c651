#pragma once

#include "workbench/workbench_types.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace torvane {

class WorkbenchScreenState;

// The strip across the top of the workbench: who is signed in, the open conversation's title
// and the way out.
class TopBarView : public QWidget {
    Q_OBJECT
public:
    explicit TopBarView(WorkbenchScreenState& state, QWidget* parent = nullptr);

    void refresh(const WorkbenchChanges& changes);
    QString titleText() const;

private:
    void logout();

    WorkbenchScreenState& state_;
    QLabel* user_;
    QLabel* title_;
    QPushButton* logout_;
};

} // namespace torvane
