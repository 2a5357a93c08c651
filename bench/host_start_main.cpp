// The child of bench_start: the host program's own start (runHost), observed from its
// QApplication. Linked as the desktop program is (the host and App alone), so that it loads
// what a user's start loads and nothing of the benchmark's (the fake server, bare curl).
//   bench_start_host --login | --workbench
// Prints the steady clock at the end of the event delivery that painted the target, its
// resident memory and its processor time, then ends at once.

#include "host_start.h"
#include "support/resident_memory.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

qint64 clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

enum class Target { Login, Workbench };

bool isTarget(Target target, QObject* receiver) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return false;
    switch (target) {
    case Target::Login:
        return widget->objectName() == QLatin1String("username");
    case Target::Workbench: {
        // A row of the sidebar's lists: it exists only once the lists have come.
        if (widget->objectName() != QLatin1String("rowTitle"))
            return false;
        const QObject* row = widget->parent();
        while (row && row->objectName() != QLatin1String("sidebarRows"))
            row = row->parent();
        return row != nullptr;
    }
    }
    return false;
}

// Reports the end of the first event delivery during which the target widget was painted (the
// frame it belongs to is flushed inside that delivery), then ends the process at once.
class ObservedApplication : public QApplication {
public:
    ObservedApplication(int& argc, char** argv, Target target)
        : QApplication(argc, argv)
        , target_(target) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Paint && isTarget(target_, receiver))
            painted_ = true;
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (painted_ && depth_ == 0)
            report();
        return result;
    }

private:
    static void report() {
        std::printf("painted %lld rss %ld cpu %lld\n",
                    static_cast<long long>(clockNs(CLOCK_MONOTONIC)),
                    long(torvane::testing::ResidentMemory::currentBytes() / 1024),
                    static_cast<long long>(clockNs(CLOCK_PROCESS_CPUTIME_ID)));
        std::fflush(stdout);
        std::_Exit(0); // the run is measured; tearing the program down is not
    }

    Target target_;
    int depth_ = 0;
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const bool login = argc > 1 && std::strcmp(argv[1], "--login") == 0;
    const bool workbench = argc > 1 && std::strcmp(argv[1], "--workbench") == 0;
    if (!login && !workbench) {
        std::fprintf(stderr, "usage: bench_start_host --login | --workbench\n");
        return 2;
    }
    ObservedApplication app(argc, argv, login ? Target::Login : Target::Workbench);
    return torvane::runHost(app);
}
