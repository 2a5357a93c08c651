#pragma once

#include <QString>
#include <QStringView>

namespace torvane {

// Digital employees send pictures inside their replies as
// <file name="x.png" type="image/png">BASE64</file> blocks. These helpers turn such blocks into
// markdown images before a message is rendered.

// Rewrites the inline file blocks of `text` (all patterns ignore case):
//  1. an image block whose payload, with its whitespace removed, has at least 100 characters
//     becomes "\n\n![](data:<type>;base64,<payload>)\n\n" (empty alternative text, the file name
//     dropped); a shorter one is removed;
//  2. every other "<file ...>...</file>" block is removed, whatever it holds;
//  3. a "<file" block still streaming in (no "</file>" after the last "<file" followed by
//     whitespace or ">") is cut off with everything after it.
QString inlineFileImages(const QString& text);

// Whether `text` holds an image file block with at least 100 payload characters; whitespace
// inside the payload counts toward the 100 here (unlike inlineFileImages).
bool hasInlineFileImage(const QString& text);

// `text` without its whitespace (the Unicode spaces and line breaks), as inline payloads are read.
QString removeSpaces(QStringView text);

// Whether the URL's path ends in ".svg" (any case), ignoring its query and fragment.
bool isSvgUrl(const QString& url);

} // namespace torvane
