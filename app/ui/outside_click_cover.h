#pragma once

class QDialog;

namespace torvane {

// Shows `dialog` over the window of its parent as a sheet that a press outside it closes. A
// modal dialog would do for the first half, but the window system drops the presses on the
// windows that it blocks, so nothing could see the press: instead the dialog shows without
// modality and a transparent cover over the parent's window takes that window's pointer, keys
// and focus while the dialog shows; a press on the cover rejects the dialog. When the dialog
// goes, the cover goes and the window's focus returns to where it was. A dialog without a
// parent opens as a plain modal dialog. Returns at once. A dimmed cover shades the window
// (a sheet's backdrop).
enum class Backdrop { clear, dimmed };
void openClosingOnOutsidePress(QDialog* dialog, Backdrop backdrop = Backdrop::clear);

// Shades the window of `dialog`'s parent while the dialog shows, as behind a sheet: for a modal
// dialog, which blocks the window's input itself. Nothing without a parent.
void dimWindowBehind(QDialog* dialog);

} // namespace torvane
