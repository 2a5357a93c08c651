#pragma once

#include "workbench/model/workbench_link.h"

#include <QStringList>

namespace torvane {

struct EduSettings;

// The education edition's grade and track (EduSettings): read from the preferences ("wbGrade",
// "wbTrack") at start, changed by the top bar's selectors and stored again. A failed write
// keeps the choice for this workbench; a stored text too long to be a grade is ignored.
class GradeAndTrack {
public:
    // `edu` belongs to the state and outlives this object.
    GradeAndTrack(WorkbenchLink link, EduSettings& edu);

    // The grades and tracks offered, in order.
    static const QStringList& gradeChoices();
    static const QStringList& trackChoices();

    // Takes the stored choices, as they are (also outside the lists).
    void load();
    // An empty choice, the current one, or a call while not mounted changes nothing.
    void setGrade(const QString& grade);
    void setTrack(const QString& track);

private:
    WorkbenchLink link_;
    EduSettings& edu_;
};

} // namespace torvane
