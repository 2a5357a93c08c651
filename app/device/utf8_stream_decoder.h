#pragma once

#include <QByteArray>
#include <QString>

namespace torvane {

// Decodes a byte stream as one UTF-8 text, piece by piece: a character split across two pieces
// comes out whole with the second, and malformed bytes become U+FFFD (the stream goes on).
class Utf8StreamDecoder {
public:
    QString push(const QByteArray& bytes);
    // What is left at the end of the stream (an unfinished character: U+FFFD).
    QString finish();

private:
    QByteArray carry_; // the start of a character whose other bytes have not come yet
};

} // namespace torvane
