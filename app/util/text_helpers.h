#pragma once

#include <QString>

namespace torvane {

// Cleans the raw text of a digital employee's (or group's) reply before it goes into a bubble:
// inline Base64 image elements become markdown data-URL images, other file elements, a file
// element still being streamed, <img>/<image> tags and control characters go, an open code
// fence is closed, the text is capped at 60000 UTF-16 units with a note, and runs of blank
// lines are squeezed. Linear in the length of the text.
QString stripBase64(const QString& text);

// Strips the machine parts out of a report message: fenced blocks, action elements and tags;
// <br> becomes a markdown hard line break. Linear in the length of the text.
QString cleanReportText(const QString& text);

// At most `maxUnits` UTF-16 units of `text`, never half a surrogate pair; a text that was cut
// ends with "…". For outside text in a message (an error page, a server's address).
QString cutText(const QString& text, qsizetype maxUnits);

// The longest reply text kept by stripBase64, in UTF-16 units, and the note put after a cut.
inline constexpr qsizetype kReplyTextLimit = 60000;
inline const QString kTruncatedNote = QStringLiteral("…（内容过长已截断）");

// Cuts a text longer than kReplyTextLimit to its first kReplyTextLimit units (one less rather
// than half a character) and appends two line breaks and kTruncatedNote, as stripBase64 does.
void capReplyLength(QString& text);

// An outside name (a digital employee, a colleague, a group, a visitor) ready to stand in a
// text the client shows. Its bidirectional controls (embeddings, overrides, isolates, marks)
// go: "报告\u202Etxt.exe" would read "报告exe.txt" and reorder whatever follows it. A name that
// still holds right-to-left letters or Arabic digits is wrapped in a first-strong isolate, so
// it keeps its own direction without moving the text around it. Other names come back without
// the controls and otherwise unchanged.
QString isolatedName(const QString& name);

// The same for a file name, laid out left to right inside its isolate, so that the real
// extension is always the name's visible end (a right-to-left name still reads right to left).
QString isolatedFileName(const QString& name);

// The text without those controls: for what is taken out of a name (an avatar's initial).
QString withoutBidiControls(const QString& text);

} // namespace torvane
