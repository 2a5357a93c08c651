#include "ui/icons.h"

#include <QFile>
#include <QPainter>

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

QPixmap tinted(const QString& name, int size, const QColor& colour, qreal devicePixelRatio) {
    QPixmap pixmap = get(name).pixmap(QSize(size, size), devicePixelRatio);
    QPainter painter(&pixmap);
    // Every drawn pixel keeps its coverage and takes the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

int madeCount() {
    return made;
}

} // namespace torvane::icons
