#include "ui/icons.h"

#include <QFile>

static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace torvane::icons {

namespace {
int made = 0;
}

QIcon get(const QString& name) {
    // The resources live in the App library: register them once before first use.
    static const bool registered = (initIconResources(), true);
    Q_UNUSED(registered);
    ++made;
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

int madeCount() {
    return made;
}

} // namespace torvane::icons
