#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace torvane {

// A picture whose "data:" source is still streaming in: the text ends inside its markdown
// destination ("![...](data:..." with no ")" and no white space after it). Until the ")" comes
// its place shows instead of the base64 text, as large as the picture will be drawn when its
// header tells (it comes with the first kilobytes), else kStreamingPicturePlace.
struct StreamingPicture {
    qsizetype start = 0; // where its "![" stands
    QSize place;
};
inline constexpr QSize kStreamingPicturePlace{160, 120};
// Base64 characters read for the header: 3 KB of the picture.
inline constexpr qsizetype kStreamingHeaderChars = 4096;

std::optional<StreamingPicture> streamingPictureAtEnd(const QString& text);

// The source of the image that stands for a streaming picture's place: of this process only
// (a message cannot name it), with the place's size in it.
QString streamingPictureSource(QSize place);
// The place named by such a source; nothing for any other source.
std::optional<QSize> streamingPicturePlace(const QString& source);

} // namespace torvane
