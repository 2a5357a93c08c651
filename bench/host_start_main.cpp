// The child of bench_start: the host program's own start (runHost), observed from its
// QApplication. Linked as the desktop program is (the host and App alone), so that it loads
// what a user's start loads and nothing of the benchmark's (the fake server, bare curl).
//   bench_start_host --login | --workbench
// Reports the frame that painted the target as painted_observer.h says.

#include "host_start.h"
#include "painted_observer.h"

#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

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

} // namespace

int main(int argc, char** argv) {
    const bool login = argc > 1 && std::strcmp(argv[1], "--login") == 0;
    const bool workbench = argc > 1 && std::strcmp(argv[1], "--workbench") == 0;
    if (!login && !workbench) {
        std::fprintf(stderr, "usage: bench_start_host --login | --workbench\n");
        return 2;
    }
    const Target target = login ? Target::Login : Target::Workbench;
    torvane::bench::PaintedObserver app(
        argc, argv, [target](QObject* receiver) { return isTarget(target, receiver); });
    return torvane::runHost(app, QApplication::arguments());
}
