/*
 * Turns a list of paths into framed hand-over messages, and reads one such message back as its
 * bytes arrive. encode packs the paths into as few messages as the path-count and byte bounds
 * allow. Reader buffers incoming bytes and parses the header, then each length-prefixed name. It
 * fails for good on a broken bound, a wrong magic, a NUL byte or trailing data.
 */
#include "platform/hand_over_message.h"

#include <QFile>
#include <QtEndian>

namespace torvane::hand_over {

namespace {

constexpr char kMagic[] = "TVO2";
constexpr int kMagicBytes = 4;
// Magic plus the 4-byte count: 8 bytes before the first path.
constexpr int kHeaderBytes = kMagicBytes + 4;

void appendLength(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray message(const QList<QByteArray>& names) {
    QByteArray out(kMagic, kMagicBytes);
    appendLength(out, static_cast<quint32>(names.size()));
    for (const QByteArray& name : names) {
        appendLength(out, static_cast<quint32>(name.size()));
        out.append(name);
    }
    return out;
}

} // namespace

QList<QByteArray> encode(const QStringList& paths) {
    QList<QByteArray> messages;
    QList<QByteArray> batch;
    // Every message begins with the 8 header bytes, so a batch's size counts them from the start.
    qint64 batchBytes = kHeaderBytes;
    for (const QString& path : paths) {
        const QByteArray name = QFile::encodeName(path);
        if (name.size() > kMaxPathBytes)
            continue;
        // Each path costs its 4-byte length prefix plus its bytes; a 20-byte name adds 24.
        const qint64 bytes = 4 + name.size();
        // The batch is flushed before a path that would make it pass 1024 paths or 1 MiB. A single
        // path always fits, since 8 + 4 + 4096 bytes is far below the message bound.
        if (batch.size() == kMaxPaths || batchBytes + bytes > kMaxMessageBytes) {
            messages.append(message(batch));
            batch.clear();
            batchBytes = kHeaderBytes;
        }
        batch.append(name);
        batchBytes += bytes;
    }
    // No files still makes one message: the running client then only shows its window.
    if (!batch.isEmpty() || messages.isEmpty())
        messages.append(message(batch));
    return messages;
}

Reader::State Reader::fail() {
    buffer_.clear();
    paths_.clear();
    state_ = State::Invalid;
    return state_;
}

Reader::State Reader::feed(const QByteArray& bytes) {
    if (state_ == State::Invalid)
        return state_;
    if (state_ == State::Complete)
        return bytes.isEmpty() ? state_ : fail();
    received_ += bytes.size();
    // The total is checked before appending, so the buffer never grows past 1 MiB.
    if (received_ > kMaxMessageBytes)
        return fail();
    buffer_.append(bytes);
    // Parses as many headers and paths as the buffered bytes allow.
    while (state_ == State::NeedMore && step()) {
    }
    if (state_ == State::Complete && !buffer_.isEmpty())
        return fail();
    return state_;
}

// Takes one header or one path off the buffer; false when it needs more bytes (or failed).
bool Reader::step() {
    // A negative count means the header has not been read yet.
    if (expectedPaths_ < 0) {
        if (buffer_.size() < kHeaderBytes)
            return false;
        if (!buffer_.startsWith(QByteArray(kMagic, kMagicBytes))) {
            fail();
            return false;
        }
        expectedPaths_ = qFromBigEndian<quint32>(buffer_.constData() + kMagicBytes);
        buffer_.remove(0, kHeaderBytes);
        // Checked right after the header, so an oversized count fails before any path is buffered.
        if (expectedPaths_ > kMaxPaths) {
            fail();
            return false;
        }
    } else {
        if (buffer_.size() < 4)
            return false;
        const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
        if (length > static_cast<quint32>(kMaxPathBytes)) {
            fail();
            return false;
        }
        // A name is taken only once all of it is buffered; a partial one waits for the next feed.
        if (buffer_.size() < 4 + static_cast<qsizetype>(length))
            return false;
        const QByteArray name = buffer_.mid(4, length);
        // A name with a NUL byte names no file; the peer is not what it claims to be.
        if (name.contains('\0')) {
            fail();
            return false;
        }
        paths_.append(QFile::decodeName(name));
        buffer_.remove(0, 4 + length);
    }
    // A zero count completes right after the header. Completion ends the loop in feed, and any
    // bytes left then make the message invalid.
    if (paths_.size() == expectedPaths_)
        state_ = State::Complete;
    return true;
}

} // namespace torvane::hand_over
