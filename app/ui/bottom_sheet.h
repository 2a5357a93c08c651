#pragma once

class QDialog;

namespace torvane {

// How wide a sheet is: its own width, or a share of its window's width (at least its own
// minimum width); never wider than the window.
struct SheetWidth {
    int windowPercent = 0; // 0: the sheet's own width
};

// Shows `dialog` as a sheet of its parent's window: without a frame, its top corners rounded,
// centred along the window's bottom edge and at most 70 % of the window's height, over the
// window dimmed. A press on the dimmed window closes it as Escape does (reject). A dialog
// without a parent opens as a plain modal dialog. Returns at once.
void openBottomSheet(QDialog* dialog, SheetWidth width = {});

} // namespace torvane
