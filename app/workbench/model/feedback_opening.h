#pragma once

#include "workbench/model/workbench_link.h"

#include <QCoroTask>
#include <QObject>

namespace torvane {

struct PanelsState;

// Opens and closes the help and feedback chat: every opening asks the server for a new
// support session, shows the opening spinner meanwhile, and on success shows the chat with that
// session (PanelsState's feedback fields); a failure is a message bar. Its guard is itself: a
// reply after it went, or after the state stopped being mounted, changes nothing.
class FeedbackOpening : public QObject {
    Q_OBJECT
public:
    // `panels` belongs to the state and outlives this object.
    FeedbackOpening(WorkbenchLink link, PanelsState& panels);

    // Does nothing while the chat is open or opening, or without a session. Never raises.
    QCoro::Task<void> open();
    void close();

private:
    WorkbenchLink link_;
    PanelsState& panels_;
};

} // namespace torvane
