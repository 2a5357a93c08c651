#include "ui/plain_tool_tip.h"

#include <QTextDocument>
#include <QWidget>

namespace torvane {

QString plainToolTip(const QString& text) {
    QString shown = text;
    if (shown.size() > kPlainToolTipLimit) {
        qsizetype keep = kPlainToolTipLimit;
        if (shown[keep - 1].isHighSurrogate())
            --keep; // never half a character
        shown.truncate(keep);
        shown.append(QChar(0x2026));
    }
    if (!Qt::mightBeRichText(shown))
        return shown;
    // As rich text that says exactly the text: escaped, spaces and line breaks kept.
    QString escaped = shown.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(plainToolTip(text));
}

} // namespace torvane
