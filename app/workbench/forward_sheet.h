#pragma once

#include "workbench/model/workbench_screen_state.h"

#include <QDialog>
#include <QPointer>

class QListWidget;

namespace torvane {

// "转发到": one row per conversation a message can go to (digital employees, colleague chats,
// groups). Choosing a row closes the sheet and forwards the text there; a press beside it
// closes it. Opened with open(); it deletes itself when closed.
class ForwardSheet : public QDialog {
    Q_OBJECT
public:
    ForwardSheet(WorkbenchScreenState& state, QString text, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    const QList<WorkbenchScreenState::ForwardTarget>& targets() const { return targets_; }
    const QString& text() const { return text_; }
    // Shows the sheet along the bottom of its window, over the window dimmed.
    void open() override;
    // Closes the sheet and forwards to the target of that row.
    void choose(int row);

private:
    QPointer<WorkbenchScreenState> state_;
    QString text_;
    QList<WorkbenchScreenState::ForwardTarget> targets_;
    QListWidget* list_;
};

} // namespace torvane
