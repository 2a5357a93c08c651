#pragma once

#include <QString>

class QWidget;

namespace torvane {

// Tooltips have no text format: Qt guesses rich text from their content, and rich text loads
// the pictures it names, so a file named "<img src='/dev/zero'>x.pdf" would have its tooltip
// read /dev/zero until the process aborts. Every tooltip that holds outside text (server,
// visitor or file names) is set through here.

// The longest text a tooltip shows, in UTF-16 units; a longer one ends in "…".
inline constexpr qsizetype kPlainToolTipLimit = 1000;

// The tooltip text that Qt shows as `text`, literally: line breaks kept, nothing interpreted.
// Text that Qt would not take for rich text stays as it is.
QString plainToolTip(const QString& text);

// widget->setToolTip(plainToolTip(text)).
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace torvane
