#pragma once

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

// Called before the QApplication is made: on the offscreen platform, one screen of `size`
// instead of its own of 800×600. Qt keeps menus and dialogs inside
// their screen, so over a window larger than that screen they opened pushed to its left and
// top edges, not where they open over the window on a real screen. Elsewhere it does nothing.
void useOffscreenScreen(QSize size);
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
