#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace torvane::testing {

// The characters of one line of `text` in the order they are drawn, left to right, in a
// left-to-right widget such as a label (invisible controls left out): what the user reads.
inline QString visualOrder(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    struct Placed {
        qreal left;
        QString character;
    };
    std::vector<Placed> placed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (text[i].category() != QChar::Other_Format) {
            qreal left = 1e9;
            for (const QGlyphRun& run : layout.glyphRuns(int(i), int(length))) {
                for (const QPointF& at : run.positions())
                    left = std::min(left, at.x());
            }
            placed.push_back({left, text.mid(i, length)});
        }
        i += length - 1;
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.left < b.left; });
    QString out;
    for (const Placed& p : placed)
        out += p.character;
    return out;
}

} // namespace torvane::testing
