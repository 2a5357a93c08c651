#pragma once

#include "workbench/model/workbench_link.h"

#include <QCoroTask>
#include <QObject>

namespace torvane {

struct SidebarState;

// The sidebar's reception entry: whether the user is a receptionist, how many visitors wait
// and the newest visit's time, from the server's reception queue. Only an answer hides the
// entry: a failed read (the server restarting, a dropped network, a proxy's page) keeps what
// the last answer said and is asked again on the next refresh, so a receptionist never loses
// the waiting visitors to a blip. An answer equal to the shown one touches nothing; a reply
// after this object went, or after the state stopped being mounted, changes nothing.
class ReceptionEntry : public QObject {
    Q_OBJECT
public:
    // `sidebar` belongs to the state and outlives this object.
    ReceptionEntry(WorkbenchLink link, SidebarState& sidebar);

    // Asks the server for the queue; nothing without a session. Never raises.
    QCoro::Task<void> load();
    // Whether the refresh asks again: until the server has answered once, and then while it
    // says the user is a receptionist.
    bool asksOnRefresh() const;

private:
    WorkbenchLink link_;
    SidebarState& sidebar_;
    bool answered_ = false;
};

} // namespace torvane
