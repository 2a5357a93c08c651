// Random bytes in random chunkings through the server-sent event parser, checked against a plain
// reading of the same bytes: decode everything as text, cut it at "\n\n", read each frame line by
// line. Both must give the same events (names, data with their JSON types, text flags), fail on
// the same chunk, and the parser must hold no more than the unfinished frame, which past its bound
// ends the reading.

#include "api/api_client.h"
#include "api/sse.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace torvane;

namespace {

struct Seen {
    QString name;
    std::string data; // compact JSON
    std::string types;
    bool text = false;
    bool operator==(const Seen&) const = default;
};

void typesOf(const Json& value, std::string& out) {
    out += std::to_string(static_cast<int>(value.type()));
    if (value.is_structured()) {
        out += '(';
        for (const Json& element : value)
            typesOf(element, out);
        out += ')';
    }
}

Seen seen(const SSEEvent& event) {
    Seen s{event.event, event.data.dump(), {}, event.dataIsText};
    typesOf(event.data, s.types);
    return s;
}

// The frame as text, read as plainly as possible.
bool referenceFrame(const QString& frame, Seen& out) {
    QString name = QStringLiteral("message");
    QString data;
    for (const QString& line : frame.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("event:")))
            name = line.mid(6).trimmed();
        else if (line.startsWith(QLatin1String("data:")))
            data += line.mid(5).trimmed();
    }
    if (data.isEmpty())
        return false;
    const std::string bytes = data.toStdString();
    Json value = Json::parse(bytes, nullptr, false);
    bool text = false;
    if (value.is_discarded()) {
        value = bytes;
        text = true;
    }
    SSEEvent event{name, value, text};
    out = seen(event);
    return true;
}

// The bytes after the last frame end. A byte-order mark at the stream's start is no part of its
// text (the decoder drops it too), and the parser does not hold it.
std::size_t unfinishedTail(const std::string& fed) {
    for (std::size_t from = fed.starts_with("\xEF\xBB\xBF") ? 3 : 0;;) {
        const std::size_t end = fed.find("\n\n", from);
        if (end == std::string::npos)
            return fed.size() - from;
        from = end + 2;
    }
}

// A small generator for the chunk sizes, seeded from the input.
struct Sizes {
    std::uint32_t state;
    std::size_t next(std::size_t left) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t pick = state >> 24;
        std::size_t size = pick < 128 ? 1 + pick % 4 : pick < 220 ? 1 + pick % 64 : 1 + pick * 8;
        return size < left ? size : left;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    Sizes sizes{static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24)};
    const std::uint8_t mode = data[4]; // how the parser is driven
    const char* const bytes = reinterpret_cast<const char*>(data + 5);
    const std::size_t length = size - 5;

    SseParser parser;
    SSEEvent reused;
    std::vector<Seen> got;
    bool parserFailed = false;

    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    std::vector<Seen> want;
    bool referenceFailed = false;
    std::string fed; // every byte fed, for the unfinished frame's size

    for (std::size_t at = 0; at < length && !parserFailed;) {
        const std::size_t n = sizes.next(length - at);
        const QByteArray chunk(bytes + at, static_cast<qsizetype>(n));
        at += n;

        try {
            if (mode & 1)
                parser.feed(chunk);
            else
                parser.feed(QByteArrayView(chunk));
            if (mode & 2) {
                while (parser.next(reused))
                    got.push_back(seen(reused));
            } else {
                while (auto event = parser.next())
                    got.push_back(seen(*event));
            }
        } catch (const DecodeError&) {
            parserFailed = true;
        } catch (const FrameTooLarge&) {
            // Only an unfinished frame past the bound, in valid text, ends the reading.
            const std::string all = fed + chunk.toStdString();
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            strict.decode(QByteArray::fromStdString(all));
            if (strict.hasError() || unfinishedTail(all) <= SseParser::kMaxFrameBytes)
                std::abort();
            return 0;
        }

        const QString decoded = decoder.decode(chunk);
        std::vector<Seen> wantNow;
        const std::string fedBefore = fed;
        if (decoder.hasError()) {
            referenceFailed = true;
        } else {
            fed.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
            text += decoded;
            qsizetype end;
            while ((end = text.indexOf(QStringLiteral("\n\n"))) >= 0) {
                Seen s;
                if (referenceFrame(text.left(end), s))
                    wantNow.push_back(s);
                text.remove(0, end + 2);
            }
        }
        if (parserFailed && !referenceFailed) {
            // The stateful decoder reports a bad sequence at the end of a chunk only once the
            // next chunk comes; the parser may fail first, but only when no continuation could
            // make the bytes valid.
            const QByteArray sofar = QByteArray::fromStdString(fedBefore) + chunk;
            for (const char first : {'\x80', '\x8f', '\x90', '\x9f', '\xa0', '\xbf'}) {
                for (int extra = 0; extra < 3; ++extra) {
                    const QByteArray completed = sofar + first + QByteArray(extra, '\x80');
                    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                    const QString decoded = strict.decode(completed);
                    if (!strict.hasError())
                        std::abort();
                }
            }
            referenceFailed = true; // and the frames of this chunk never come out
        }
        if (parserFailed != referenceFailed)
            std::abort();
        if (!referenceFailed)
            want.insert(want.end(), wantNow.begin(), wantNow.end());
        if (got != want)
            std::abort();
        // Only the bytes after the last frame end are held, and never more than the bound.
        if (!parserFailed) {
            const std::size_t tail = unfinishedTail(fed);
            if (static_cast<std::size_t>(parser.bufferedBytes()) != tail ||
                tail > SseParser::kMaxFrameBytes)
                std::abort();
        }
    }
    return 0;
}
