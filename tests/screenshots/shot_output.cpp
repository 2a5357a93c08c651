#include "shot_output.h"

#include <QDialog>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace torvane::testing {

namespace {

ShotHandler& handler() {
    static ShotHandler h = savePicture;
    return h;
}

QSize& size() {
    static QSize s(1280, 820);
    return s;
}

} // namespace

void setShotHandler(ShotHandler h) {
    handler() = std::move(h);
}

int deliver(const Shot& shot, const QString& out) {
    return handler()(shot, out) ? 0 : 1;
}

int deliver(QWidget& screen, const QString& out) {
    return deliver(Shot{&screen, {}}, out);
}

QSize windowSize() {
    return size();
}

void setWindowSize(QSize s) {
    size() = s;
}

QImage picture(const Shot& shot) {
    QImage image = shot.screen->grab().toImage();
    QPainter painter(&image);
    // Windows of their own are not part of the screen's grab: each is drawn where it shows.
    const QPoint origin = shot.screen->mapToGlobal(QPoint(0, 0));
    // A sheet dims the window itself (its cover is part of the screen's grab).
    const auto* cover = shot.screen->window()->findChild<QWidget*>(
        QStringLiteral("outsidePressCover"), Qt::FindDirectChildrenOnly);
    const bool dimmed = cover && cover->isVisible();
    for (QWidget* window : shot.over) {
        // What grab() draws is the window without its frame.
        QPoint at = window->geometry().topLeft() - origin;
        if (qobject_cast<QDialog*>(window)) {
            if (!dimmed)
                painter.fillRect(image.rect(), QColor(0, 0, 0, 80));
            if (!window->geometry().intersects(QRect(origin, shot.screen->size())))
                at = QPoint((image.width() - window->width()) / 2,
                            (image.height() - window->height()) / 2);
        }
        // Only the window's shape shows (a sheet's rounded corners).
        if (!window->mask().isEmpty())
            painter.setClipRegion(window->mask().translated(at));
        painter.drawImage(at, window->grab().toImage());
        painter.setClipping(false);
    }
    return image;
}

bool savePicture(const Shot& shot, const QString& out) {
    if (!picture(shot).save(out))
        return false;
    std::printf("%s\n", qPrintable(out));
    return true;
}

} // namespace torvane::testing
