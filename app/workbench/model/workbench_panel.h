#pragma once

#include <QtGlobal>

namespace torvane {

// The panels the workbench leads to. Their screens are built elsewhere and registered with the
// workbench screen; a control that leads to one shows only once it can be opened.
enum class WorkbenchPanel {
    approvals,
    taskBoard,
    inbox,
    intelligence,
    reception,
    feedback,
    dashboard,
};

inline size_t qHash(WorkbenchPanel panel, size_t seed = 0) {
    return ::qHash(static_cast<int>(panel), seed);
}

} // namespace torvane
