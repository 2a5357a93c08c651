#pragma once

#include "support/offscreen_screen.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace torvane::testing {

// A rendered screen: the widget that fills the window and the windows of their own (dialogs,
// menus, sheets) open over it, the topmost last.
struct Shot {
    QWidget* screen = nullptr;
    QList<QWidget*> over;
};

// What becomes of a rendered screen: the screenshot program saves its picture; the layout
// check inspects its widgets. Answers whether that went well.
using ShotHandler = std::function<bool(const Shot& shot, const QString& out)>;
void setShotHandler(ShotHandler handler);

// Hands `shot` to the handler: 0 when it went well, 1 otherwise (a screen's result).
int deliver(const Shot& shot, const QString& out);
int deliver(QWidget& screen, const QString& out);

// A screen that holds every window of the screens with room around it.
inline constexpr QSize kShotScreenSize{2560, 1600};

// The size of the window that screens fill (the main window's default unless set).
QSize windowSize();
void setWindowSize(QSize size);

// The picture of `shot`: the screen with each window over it where it shows; a dialog centred
// over the dimmed screen.
QImage picture(const Shot& shot);
// Saves picture(shot) to `out` and prints the path.
bool savePicture(const Shot& shot, const QString& out);

} // namespace torvane::testing
