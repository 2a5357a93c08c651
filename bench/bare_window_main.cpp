// The baseline of bench_start: a minimal Qt Widgets program that paints one window of the
// host's size. Linked with Qt Widgets alone, so that it pays for nothing of ours. Reports the
// frame that painted the window as painted_observer.h says.

#include "painted_observer.h"

#include <QWidget>

int main(int argc, char** argv) {
    torvane::bench::PaintedObserver app(argc, argv, [](QObject* receiver) {
        return receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow();
    });
    QWidget window;
    window.resize(1280, 820);
    window.show();
    return QApplication::exec();
}
