#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace torvane {

// The shared look of the account dialogs: a white rounded dialog with its title on top.
// Gives the layout the content goes into, under the title.
QVBoxLayout* dialogFrame(QDialog* dialog, const QString& title, int width);
// A dialog action: plain ("取消", "关闭") or filled ("保存").
enum class ActionLook { plain, filled };
QPushButton* dialogAction(const QString& text, const char* name, ActionLook look);
// A plain-text label of the dialogs.
QLabel* dialogLabel(const QString& text, const char* name, int pixelSize, bool semiBold);

} // namespace torvane

namespace torvane {

// A dialog of a title, a plain text and one action that closes it ("关闭", "好的").
QDialog* messageDialog(const QString& title, const QString& text, const QString& action,
                       const char* name, QWidget* parent);

} // namespace torvane
