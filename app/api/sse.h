#pragma once

#include "api/api_error.h"
#include "util/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// One server-sent event.
struct SSEEvent {
    QString event = QStringLiteral("message"); // the frame's "event:" name, "message" without one
    // The frame's data as JSON (object, list, number, text, boolean or null); data that is not
    // valid JSON is kept as a JSON string holding the text, with `dataIsText` set so that a
    // reader can tell the text abc from the JSON string "abc".
    Json data;
    bool dataIsText = false;
};

// Strict incremental UTF-8 validation (the rules of decodeUtf8Strict: no overlong forms, no
// surrogates, nothing above U+10FFFF). A character may be split across chunks.
class Utf8Validator {
public:
    // False at the first malformed byte; the validator then stays failed.
    bool feed(QByteArrayView bytes);
    // Whether the bytes so far end between characters.
    bool atBoundary() const { return need_ == 0 && !failed_; }

private:
    int need_ = 0;           // continuation bytes still expected
    std::uint8_t lo_ = 0x80; // range of the next continuation byte
    std::uint8_t hi_ = 0xBF;
    bool failed_ = false;
};

// An unfinished frame outgrew SseParser::kMaxFrameBytes: the stream is not one to follow.
class FrameTooLarge : public ClientFailure {
public:
    FrameTooLarge()
        : ClientFailure(QStringLiteral("服务器推送的单条事件过大（超过 4 MB）")) {}
};

// The incremental parser of a server-sent event stream.
//
// Feed the body's chunks as they arrive, then take the completed events with next() until it
// gives none. A frame ends only at two consecutive line feeds ("\r" is not a line separator);
// in a frame, "event:" names the event (the last one wins), the "data:" lines are joined without
// a separator, everything else is ignored, and a frame without data gives no event. One
// byte-order mark at the stream's start is skipped. Text after
// the last complete frame is dropped when the stream ends.
//
// Cost is linear in the input: each byte is validated once, the search for frame ends never
// goes back over bytes already searched, and the buffer keeps only the unfinished frame once
// next() has given everything out. That frame may hold at most kMaxFrameBytes: past it, next()
// raises FrameTooLarge and the parser refuses all further input.
class SseParser {
public:
    // Appends one chunk; raises DecodeError on malformed UTF-8 (before any frame of this chunk
    // completes). After a failure the parser refuses all further input. The QByteArray form
    // reads the frames from the chunk itself (it is shared, not copied) and keeps only the
    // unfinished tail.
    void feed(QByteArray chunk);
    void feed(QByteArrayView chunk);
    static constexpr std::size_t kMaxFrameBytes = std::size_t(4) << 20;

    // The next completed event, in frame order; nothing when no complete frame is waiting.
    std::optional<SSEEvent> next();
    // The same into `event`, reusing the storage it holds (a loop over one event object then
    // allocates nothing for a stream of like events); false when no complete frame is waiting.
    bool next(SSEEvent& event);

    // Bytes held: the unfinished frame, plus frames fed but not yet taken.
    qsizetype bufferedBytes() const {
        return head_.size() + (held_ ? chunk_.size() : static_cast<qsizetype>(buffer_.size())) -
               static_cast<qsizetype>(start_);
    }

private:
    bool parseFrame(std::string_view frame, SSEEvent& event);
    // Moves what is left of the current input into the buffer, which then holds only that.
    void keepUnfinished();
    // A reply streams thousands of frames that differ only in their text: a frame at `p` that
    // matches the last one's shape byte for byte up to a string, and ends right after it, is
    // read without searching for its end or parsing it. Returns the bytes it took (the frame
    // and its "\n\n"), or 0 when the general reading must decide.
    std::size_t readShaped(const char* p, std::size_t available, SSEEvent& event);
    void learnShape(std::string_view frame, std::size_t lastLine, const SSEEvent& event);
    struct Shape {
        bool valid = false;
        std::string prefix; // the frame up to the string's first byte
        std::string key;    // the object's only key
        QString name;
    };
    Shape shape_;

    Utf8Validator utf8_;
    bool failed_ = false;
    // The stream's first bytes while they may still be a byte-order mark.
    bool pastStart_ = false;
    QByteArray head_;
    // The input: the chunk being read (when `held_`), else the buffer of the unfinished frame.
    QByteArray chunk_;
    bool held_ = false;
    std::string buffer_;
    std::size_t start_ = 0; // first byte not yet taken out as a frame
    std::size_t scan_ = 0;  // where the search for "\n\n" resumes
    // The last event name, so a stream of same-named frames shares one string.
    std::string lastNameBytes_;
    QString lastName_;
    QString messageName_ = QStringLiteral("message");
    std::string joined_; // the data of several data lines
    std::string nameScratch_;
    std::string dataScratch_;
    std::string escapeScratch_;
};

// The events of a whole byte stream given as its chunks; raises DecodeError on malformed UTF-8
// and FrameTooLarge.
QList<SSEEvent> parseSSE(const QList<QByteArray>& chunks);

} // namespace torvane
