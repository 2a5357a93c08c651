#pragma once

#include <QString>

class QAbstractButton;
class QAbstractScrollArea;
class QAbstractSpinBox;
class QColor;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace torvane::controls {

// The few controls every screen shares, drawn from the theme, so that no screen falls back to
// the platform's grey look. Each look sits in the control's own style sheet: a style sheet of a
// screen around it does not change it. A disabled control reads as disabled in every look.

// primary: filled with the theme's blue (the one action a dialog or card leads to);
// secondary: white with a grey border (the other actions: "取消", "拒绝", "关闭"); a checked
//   one (a chosen answer chip) takes the selection's blue;
// text: a blue word without a box (actions inside a row or a header);
// icon: an icon (with or without a word) on no box, a grey one under the pointer (bars).
enum class ButtonLook { primary, secondary, text, icon };

// A push button of `look` with `text`; never a default button (Enter belongs to the fields).
QPushButton* button(const QString& text, ButtonLook look, QWidget* parent = nullptr);
// Gives a button made elsewhere the look.
void setLook(QAbstractButton* button, ButtonLook look);

// A one-line field: rounded grey border, blue when it has the focus.
void styleField(QLineEdit* field);
// A spin box or combo box in the field's look, with its own arrows.
void styleSpinBox(QAbstractSpinBox* box);
void styleComboBox(QComboBox* box);
// A pop-up menu: white, its rows highlighted in the theme's selection colour.
void styleMenu(QMenu* menu);

// A check box or radio button: its box or ring in the theme's colours, filled when chosen.
void styleChoice(QAbstractButton* choice);

// A text box of several lines (QPlainTextEdit, QTextEdit) in the field's look, its scroll bars
// included.
void styleTextBox(QAbstractScrollArea* box);
// The scroll bars of `area`, shown or not: a thin rounded handle without arrows on `track`
// (transparent: what is behind the bar, the area's page or box).
void styleScrollBars(QAbstractScrollArea* area);
void styleScrollBars(QAbstractScrollArea* area, const QColor& track);

} // namespace torvane::controls
