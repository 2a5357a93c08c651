// The baseline of bench_start: a minimal Qt Widgets program that paints one window of the
// host's size. Linked with Qt Widgets alone, so that it pays for nothing of ours. Prints the
// steady clock at the end of the event delivery that painted the window, its resident memory
// and its processor time, then ends at once.

#include "support/resident_memory.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long residentKb() {
    return long(torvane::testing::ResidentMemory::currentBytes() / 1024);
}

class ObservedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Paint && receiver->isWidgetType() &&
            static_cast<QWidget*>(receiver)->isWindow())
            painted_ = true;
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (painted_ && depth_ == 0) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("painted %lld rss %ld cpu %lld\n",
                        static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec, residentKb(),
                        static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return result;
    }

private:
    int depth_ = 0;
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv) {
    ObservedApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 820);
    window.show();
    return QApplication::exec();
}
