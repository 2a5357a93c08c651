#include "ui/bottom_sheet.h"

#include "ui/outside_click_cover.h"

#include <QDialog>
#include <QEvent>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>

#include <algorithm>

namespace torvane {

namespace {

constexpr int kCornerRadius = 12;

// Keeps a sheet along the bottom of its window, and its shape, while it shows.
class SheetPlacement final : public QObject {
public:
    SheetPlacement(QDialog* sheet, QWidget* window, SheetWidth width)
        : QObject(sheet)
        , sheet_(sheet)
        , window_(window)
        , width_(width) {
        sheet->installEventFilter(this);
        window->installEventFilter(this);
    }

    void place() {
        if (!window_)
            return;
        const QRect area = window_->geometry();
        int width = sheet_->width();
        if (width_.windowPercent > 0)
            width = std::max(sheet_->minimumWidth(), area.width() * width_.windowPercent / 100);
        width = std::min(width, area.width());
        // As high as its content wants at that width, never below what its layout allows.
        const int wanted = std::max(sheet_->hasHeightForWidth() ? sheet_->heightForWidth(width)
                                                                : sheet_->sizeHint().height(),
                                    sheet_->minimumSizeHint().height());
        const int height = std::min(wanted, area.height() * 7 / 10);
        // Its last row on the window's last row (QRect::bottom() is that row, not the edge).
        sheet_->setGeometry(area.x() + (area.width() - width) / 2,
                            area.y() + area.height() - height, width, height);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == sheet_ && type == QEvent::Resize)
            shape();
        const bool shown = watched == sheet_ && type == QEvent::Show;
        const bool windowMoved = watched == window_ && sheet_->isVisible() &&
                                 (type == QEvent::Resize || type == QEvent::Move);
        if (shown || windowMoved)
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    // The top corners cut round; the bottom ones sit on the window's edge.
    void shape() {
        const QRect rect = sheet_->rect();
        const int d = 2 * kCornerRadius;
        QPainterPath path;
        path.moveTo(rect.left(), rect.bottom() + 1);
        path.lineTo(rect.left(), rect.top() + kCornerRadius);
        path.arcTo(rect.left(), rect.top(), d, d, 180, -90);
        path.lineTo(rect.right() + 1 - kCornerRadius, rect.top());
        path.arcTo(rect.right() + 1 - d, rect.top(), d, d, 90, -90);
        path.lineTo(rect.right() + 1, rect.bottom() + 1);
        path.closeSubpath();
        sheet_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    QWidget* sheet_; // its parent: gone with it
    QPointer<QWidget> window_;
    SheetWidth width_;
};

} // namespace

void openBottomSheet(QDialog* dialog, SheetWidth width) {
    QWidget* parent = dialog->parentWidget();
    if (!parent) {
        dialog->open();
        return;
    }
    // The sheet draws its own edge: a window frame would sit between it and the window.
    dialog->setWindowFlag(Qt::FramelessWindowHint);
    new SheetPlacement(dialog, parent->window(), width);
    openClosingOnOutsidePress(dialog, Backdrop::dimmed);
}

} // namespace torvane
