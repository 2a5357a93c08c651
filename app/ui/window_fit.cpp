/*
 * Keeps a window at least as high as its layout needs at the window's current width. A filter
 * owned by the window recomputes that height on each layout request, show and resize of it, sets
 * the height as the minimum and grows a shorter window to it.
 */
#include "ui/window_fit.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace torvane {

namespace {

class HeightForWidthFit : public QObject {
public:
    explicit HeightForWidthFit(QWidget* window)
        : QObject(window)
        , window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
             event->type() == QEvent::Resize))
            fit();
        return false;
    }

private:
    void fit() {
        QLayout* layout = window_->layout();
        if (!layout || fitting_)
            return;
        // While set, a resize or minimum change below that reaches this filter again returns at
        // once instead of fitting twice.
        fitting_ = true;
        layout->activate();
        const int height = layout->hasHeightForWidth()
                               ? layout->totalHeightForWidth(window_->width())
                               : layout->totalMinimumSize().height();
        if (height > 0) {
            window_->setMinimumHeight(height);
            if (window_->height() < height)
                window_->resize(window_->width(), height);
        }
        fitting_ = false;
    }

    QWidget* window_;
    bool fitting_ = false;
};

} // namespace

void fitHeightToWidth(QWidget* window) {
    window->installEventFilter(new HeightForWidthFit(window));
}

} // namespace torvane
