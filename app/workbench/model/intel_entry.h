#pragma once

#include "workbench/model/workbench_link.h"

#include <QCoroTask>
#include <QObject>

namespace torvane {

struct SidebarState;

// The sidebar's intelligence entry: the newest intelligence time the server reports and its
// marker, set while that time is newer than the one this user last saw (IntelSeenStore, per
// username). A failed read (a dropped network, a proxy's page) keeps what the last answer said,
// so the entry keeps its place in the list; an answer equal to the shown one touches nothing; a
// reply after this object went, or after the state stopped being mounted, changes nothing.
class IntelEntry : public QObject {
    Q_OBJECT
public:
    // `sidebar` belongs to the state and outlives this object.
    IntelEntry(WorkbenchLink link, SidebarState& sidebar);

    // Asks the server for the newest time; nothing without a session.
    QCoro::Task<void> load();
    // The user opened the panel: the newest time shown counts as seen, and the marker goes.
    void markSeen();

private:
    QString username() const;

    WorkbenchLink link_;
    SidebarState& sidebar_;
};

} // namespace torvane
