#pragma once

#include "workbench/model/workbench_types.h"

#include <QObject>

namespace torvane {

// Gathers the changes of one event-loop turn into one notification, so that a burst of them
// (a page of rows, the end of a reply) has each view re-read its parts once. `ready` comes on
// the turn after the first add() and names everything added until then; a change added by a
// listener of `ready` comes with the next one. After close() nothing more is emitted.
class ChangeBatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A row given is named as changed in place (WorkbenchAspect::Rows and its key).
    void add(WorkbenchAspects aspects, const ChatEntryPtr& row = {});
    // Drops what is gathered; later adds are ignored.
    void close();

signals:
    void ready(const torvane::WorkbenchChanges& changes);

private:
    void deliver();

    WorkbenchChanges pending_;
    bool scheduled_ = false;
    bool closed_ = false;
};

} // namespace torvane
