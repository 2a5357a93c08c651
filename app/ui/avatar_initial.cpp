#include "ui/avatar_initial.h"

#include <QTextBoundaryFinder>

namespace torvane {

QString avatarInitial(const QString& name, const QString& fallback) {
    if (name.isEmpty())
        return fallback;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

} // namespace torvane
