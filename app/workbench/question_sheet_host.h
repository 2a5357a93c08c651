#pragma once

#include "workbench/model/workbench_types.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace torvane {

class QuestionSheet;
class WorkbenchScreenState;

// Opens the question sheets that the workbench state asks for over the screen's window and
// reports each one's closing back to the state. A question resolved elsewhere closes its own
// sheet, found by its tool call id, never whatever dialog happens to be on top.
class QuestionSheetHost : public QObject {
    Q_OBJECT
public:
    QuestionSheetHost(WorkbenchScreenState& state, QWidget* screen);

    // The sheet showing that question, if one does.
    QuestionSheet* sheetFor(const QString& toolCallId) const;

private:
    void open(const PendingQuestion& question);
    void close(const QString& toolCallId);

    QPointer<WorkbenchScreenState> state_;
    QPointer<QWidget> screen_;
    QMap<QString, QPointer<QuestionSheet>> sheets_;
};

} // namespace torvane
