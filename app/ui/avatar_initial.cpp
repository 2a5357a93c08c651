#include "ui/avatar_initial.h"

#include "util/text_helpers.h"

#include <QTextBoundaryFinder>

namespace torvane {

QString avatarInitial(const QString& outsideName, const QString& fallback) {
    // A bidirectional control on its own would draw nothing.
    const QString name = withoutBidiControls(outsideName);
    if (name.isEmpty())
        return fallback;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

} // namespace torvane
