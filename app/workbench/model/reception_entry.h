#pragma once

#include "workbench/model/workbench_link.h"

#include <QCoroTask>
#include <QObject>

namespace torvane {

struct SidebarState;

// The sidebar's reception entry: whether the user is a receptionist, how many visitors wait
// and the newest visit's time, from the server's reception queue. A failed read hides the
// entry; an answer equal to the shown one touches nothing; a reply after this object went, or
// after the state stopped being mounted, changes nothing.
class ReceptionEntry : public QObject {
    Q_OBJECT
public:
    // `sidebar` belongs to the state and outlives this object.
    ReceptionEntry(WorkbenchLink link, SidebarState& sidebar);

    // Asks the server for the queue; nothing without a session. Never raises.
    QCoro::Task<void> load();

private:
    WorkbenchLink link_;
    SidebarState& sidebar_;
};

} // namespace torvane
