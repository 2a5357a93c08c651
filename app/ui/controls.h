#pragma once

#include <QString>

class QAbstractButton;
class QAbstractSpinBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace torvane::controls {

// The few controls every screen shares, drawn from the theme, so that no screen falls back to
// the platform's grey look. Each look sits in the control's own style sheet: a style sheet of a
// screen around it does not change it. A disabled control reads as disabled in every look.
// Scroll bars, menus, check boxes, radio buttons, tool tips and text boxes need no call: the
// application's style gives them their look wherever they are made.

// primary: filled with the theme's blue (the one action a dialog or card leads to);
// secondary: white with a grey border (the other actions: "取消", "拒绝", "关闭"); a checked
//   one (a chosen answer chip) takes the selection's blue;
// text: a blue word without a box (actions inside a row or a header);
// icon: an icon (with or without a word) on no box, a grey one under the pointer (bars);
// danger: the secondary box with a red word (an action that cannot be undone: "取消任务").
enum class ButtonLook { primary, secondary, text, icon, danger };

// A push button of `look` with `text`; never a default button (Enter belongs to the fields).
QPushButton* button(const QString& text, ButtonLook look, QWidget* parent = nullptr);
// Gives a button made elsewhere the look.
void setLook(QAbstractButton* button, ButtonLook look);

// A one-line field: rounded grey border, blue when it has the focus.
void styleField(QLineEdit* field);
// A spin box or combo box in the field's look, with its own arrows (a combo box's open list
// has the application's look, ui/application_style.h).
void styleSpinBox(QAbstractSpinBox* box);
void styleComboBox(QComboBox* box);

} // namespace torvane::controls
