#include "workbench/model/change_batch.h"

namespace torvane {

void ChangeBatch::add(WorkbenchAspects aspects, const ChatEntryPtr& row) {
    if (closed_)
        return;
    pending_.aspects |= aspects;
    if (row) {
        pending_.aspects |= WorkbenchAspect::Rows;
        pending_.rows.insert(row->key);
    }
    if (scheduled_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &ChangeBatch::deliver, Qt::QueuedConnection);
}

void ChangeBatch::close() {
    closed_ = true;
    pending_ = {};
}

void ChangeBatch::deliver() {
    // Cleared before the listeners run: what they add is a change of its own.
    scheduled_ = false;
    if (closed_)
        return;
    WorkbenchChanges changes = std::move(pending_);
    pending_ = {};
    emit ready(changes);
}

} // namespace torvane
