#include "ui/icons.h"

#include <QFile>

static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace torvane::icons {

QIcon get(const QString& name) {
    // The resources live in the App library: register them once before first use.
    static const bool registered = (initIconResources(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

} // namespace torvane::icons
