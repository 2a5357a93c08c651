#include "device/utf8_stream_decoder.h"

#include <QStringDecoder>

namespace torvane {

namespace {

// Bytes of the sequence that a lead byte starts, 0 for a byte that is no lead.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 0;
    if (lead >= 0xC2)
        return 2;
    return 0;
}

QString decodeComplete(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

QString Utf8StreamDecoder::push(const QByteArray& bytes) {
    QByteArray data = carry_.isEmpty() ? bytes : carry_ + bytes;
    carry_.clear();
    // A lead byte among the last three whose sequence goes past the end waits for the rest.
    const qsizetype size = data.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        if (sequenceLength(byte) > back) {
            carry_ = data.right(back);
            data.chop(back);
        }
        break;
    }
    return decodeComplete(data);
}

QString Utf8StreamDecoder::finish() {
    // The carry is always the start of one character.
    const bool unfinished = !carry_.isEmpty();
    carry_.clear();
    return unfinished ? QString(QChar::ReplacementCharacter) : QString();
}

} // namespace torvane
