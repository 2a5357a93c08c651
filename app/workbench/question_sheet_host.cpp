/*
 * Bridges the workbench state and its question sheets. A `questionSheetRequested` signal creates a
 * sheet over the screen's window, recorded by tool call id. The sheet's `finished` signal removes
 * that record and reports the outcome through `questionSheetFinished`. A `questionSheetClosed`
 * signal dismisses only the sheet recorded for that id.
 */
#include "workbench/question_sheet_host.h"

#include "workbench/model/workbench_screen_state.h"
#include "workbench/question_sheet.h"

namespace torvane {

QuestionSheetHost::QuestionSheetHost(WorkbenchScreenState& state, QWidget* screen)
    : QObject(screen)
    , state_(&state)
    , screen_(screen) {
    connect(&state, &WorkbenchScreenState::questionSheetRequested, this, &QuestionSheetHost::open);
    connect(&state, &WorkbenchScreenState::questionSheetClosed, this, &QuestionSheetHost::close);
}

QuestionSheet* QuestionSheetHost::sheetFor(const QString& toolCallId) const {
    return sheets_.value(toolCallId).data();
}

void QuestionSheetHost::open(const PendingQuestion& question) {
    // Does nothing once the screen or the state is gone.
    if (!screen_ || !state_)
        return;
    auto* sheet = new QuestionSheet(question.request, screen_->window());
    const QString id = question.toolCallId;
    // A second request with the same id replaces the record, and the older sheet can no longer be
    // closed by id.
    sheets_[id] = sheet;
    connect(sheet, &QuestionSheet::finished, this,
            [this, id, sheet](const QuestionSheetOutcome& outcome) {
                // Removes the record only if it still points to this sheet, so a replaced sheet
                // finishing cannot drop the newer one.
                if (sheets_.value(id) == sheet)
                    sheets_.remove(id);
                if (state_)
                    state_->questionSheetFinished(id, outcome);
            });
    sheet->open();
}

void QuestionSheetHost::close(const QString& toolCallId) {
    // A deleted sheet leaves a null pointer, so nothing is dismissed.
    if (QuestionSheet* sheet = sheetFor(toolCallId))
        sheet->dismiss();
}

} // namespace torvane
