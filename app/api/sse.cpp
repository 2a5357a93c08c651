#include "api/sse.h"

#include "api/api_client.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace torvane {

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Equality of short byte strings (event names, keys) without a library call for each.
inline bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// QString::fromUtf8 takes a U+FEFF that opens its text for a byte-order mark and drops it; in
// a line's value it is text.
QString textOf(std::string_view utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Trimmed of white space as QString::trimmed does; the common all-ASCII case stays in bytes.
inline std::string_view trimmed(std::string_view text, std::string& scratch) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isAsciiSpace(text[b]))
        ++b;
    while (e > b && isAsciiSpace(text[e - 1]))
        --e;
    if (b == e || (static_cast<unsigned char>(text[b]) < 0x80 &&
                   static_cast<unsigned char>(text[e - 1]) < 0x80))
        return text.substr(b, e - b);
    // A non-ASCII character at an end may be Unicode white space (U+3000, U+00A0, ...).
    scratch = textOf(text).trimmed().toStdString();
    return scratch;
}

// The same string storage: assigning one to the other would change nothing.
bool sameText(const QString& a, const QString& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes that end a run of plain characters in a JSON string.
constexpr auto kStringSpecial = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// The rest of a JSON string whose opening quote lies before `p`, up to and past its closing
// quote, into `out` (cleared first); the simple escapes and \u escapes outside the surrogates
// are decoded. False for anything else (a control character, a surrogate escape, no end).
bool readJsonString(const char*& p, const char* const end, std::string& out) {
    out.clear();
    const char* run = p; // the start of the bytes not yet copied
    while (p < end) {
        while (p < end && !kStringSpecial[static_cast<unsigned char>(*p)])
            ++p;
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            out.append(run, static_cast<std::size_t>(p - run));
            ++p;
            return true;
        }
        if (c < 0x20)
            return false;
        out.append(run, static_cast<std::size_t>(p - run)); // at a backslash
        if (end - p < 2)
            return false;
        const char e = p[1];
        p += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            if (end - p < 4)
                return false;
            int code = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexValue(p[i]);
                if (digit < 0)
                    return false;
                code = code * 16 + digit;
            }
            if (code >= 0xD800 && code <= 0xDFFF)
                return false; // surrogate pairs: left to the general parser
            p += 4;
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
            break;
        }
        default:
            return false;
        }
        run = p;
    }
    return false;
}

// Equality of a frame's first bytes with a shape's prefix (a few dozen bytes), inline.
inline bool samePrefix(const char* a, const char* b, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            return false;
    }
    for (; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The first byte at or after `q` that ends a run of plain string characters, or `end`. Eight
// bytes at a time: a token's text is a few characters, and a byte loop's exit is a branch that
// the processor cannot predict.
inline const char* findStringSpecial(const char* q, const char* const end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t high = 0x8080808080808080ULL;
        while (end - q >= 8) {
            std::uint64_t word;
            std::memcpy(&word, q, sizeof word);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            // The lowest flagged byte of each term is exact (a borrow only runs upwards from a
            // byte that is flagged itself): zero bytes of quote and backslash, bytes below 0x20.
            const std::uint64_t hits =
                (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                 ((word - ones * 0x20) & ~word)) &
                high;
            if (hits)
                return q + (std::countr_zero(hits) >> 3);
            q += 8;
        }
    }
    while (q < end && !kStringSpecial[static_cast<unsigned char>(*q)])
        ++q;
    return q;
}

// Reads flat JSON objects of plain values (see flatObject) from one data text.
class FlatReader {
public:
    explicit FlatReader(std::string_view text)
        : p_(text.data())
        , end_(text.data() + text.size()) {}

    bool read(Json& target);

private:
    void skipSpace() {
        while (p_ < end_ && isJsonSpace(*p_))
            ++p_;
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() ||
            std::memcmp(p_, w.data(), w.size()) != 0)
            return false;
        p_ += w.size();
        return true;
    }
    // A key without escapes; p_ is at its opening quote.
    bool plainKey(std::string_view& out);
    // A string value into `target`, keeping the storage of a string already there; the simple
    // escapes and \u escapes outside the surrogates are decoded.
    bool stringValue(Json& target);
    bool numberValue(Json& target);

    const char* p_;
    const char* const end_;
};

bool FlatReader::plainKey(std::string_view& out) {
    const char* const begin = ++p_;
    while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            out = std::string_view(begin, static_cast<std::size_t>(p_ - begin));
            ++p_;
            return true;
        }
        if (c == '\\' || c < 0x20)
            return false;
        ++p_;
    }
    return false;
}

bool FlatReader::stringValue(Json& target) {
    if (!target.is_string())
        target = std::string();
    ++p_; // the opening quote
    return readJsonString(p_, end_, target.get_ref<std::string&>());
}

bool FlatReader::numberValue(Json& target) {
    const bool negative = *p_ == '-';
    if (negative)
        ++p_;
    const char* const digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        ++p_;
    const auto length = p_ - digits;
    // No leading zeros, no "-0", and few enough digits to stay in range.
    if (length == 0 || length > 18 || (digits[0] == '0' && (length > 1 || negative)))
        return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
        return false;
    std::int64_t n = 0;
    for (const char* q = digits; q < p_; ++q)
        n = n * 10 + (*q - '0');
    if (negative)
        target = -n;
    else
        target = static_cast<std::uint64_t>(n); // as the general parser types it
    return true;
}

bool FlatReader::read(Json& target) {
    if (p_ == end_ || *p_ != '{')
        return false;
    ++p_;
    if (!target.is_object())
        target = Json::object();
    auto& members = target.get_ref<Json::object_t&>();
    const auto dropFrom = [&members](std::size_t count) {
        while (static_cast<std::size_t>(members.end() - members.begin()) > count)
            members.pop_back();
    };
    std::size_t count = 0;
    const auto closes = [&] {
        ++p_; // the closing brace
        skipSpace();
        if (p_ != end_)
            return false;
        dropFrom(count);
        return true;
    };
    skipSpace();
    if (p_ < end_ && *p_ == '}')
        return closes();
    while (count < 16) {
        std::string_view key;
        if (p_ == end_ || *p_ != '"' || !plainKey(key))
            return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':')
            return false;
        ++p_;
        skipSpace();
        if (p_ == end_)
            return false;
        const auto first = members.begin();
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(count); ++it) {
            if (sameBytes(it->first, key))
                return false; // repeated keys: the general parser decides
        }
        auto slot = first + static_cast<std::ptrdiff_t>(count);
        if (slot != members.end() && !sameBytes(slot->first, key)) {
            dropFrom(count);
            slot = members.end();
        }
        if (slot == members.end()) {
            members.emplace_back(std::string(key), Json());
            slot = members.end() - 1;
        }
        Json& value = slot->second;
        ++count;

        bool ok = true;
        if (*p_ == '"')
            ok = stringValue(value);
        else if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))
            ok = numberValue(value);
        else if (word("true"))
            value = true;
        else if (word("false"))
            value = false;
        else if (word("null"))
            value = nullptr;
        else
            ok = false;
        if (!ok)
            return false;

        skipSpace();
        if (p_ == end_)
            return false;
        if (*p_ == '}')
            return closes();
        if (*p_ != ',')
            return false;
        ++p_;
        skipSpace();
    }
    return false;
}

// The common shape of streamed data, a flat object of strings, small integers, booleans and
// nulls such as {"text":"你好\n"}, read without the general parser into `target`, whose storage
// is reused when it holds the same keys: a stream of tokens then allocates nothing per event.
// Returns false, leaving `target` in some state, for anything else (nesting, fractions, repeated
// keys, surrogate escapes, ...), which the general parser then reads; what it accepts comes out
// as the general parser would give it. The bytes are valid UTF-8.
bool flatObject(std::string_view text, Json& target) {
    return FlatReader(text).read(target);
}

} // namespace

bool Utf8Validator::feed(QByteArrayView bytes) {
    if (failed_)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    int need = need_;
    std::uint8_t lo = lo_;
    std::uint8_t hi = hi_;
    while (p < end) {
        if (need == 0) {
            while (end - p >= 8) { // runs of ASCII, eight bytes at a time
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                if (word & 0x8080808080808080ULL)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            const std::uint8_t c = *p++;
            if (c < 0x80)
                continue;
            if (c < 0xC2) { // a continuation byte, or an overlong two-byte form
                failed_ = true;
                return false;
            }
            if (c < 0xE0) {
                need = 1;
            } else if (c < 0xF0) {
                need = 2;
                lo = c == 0xE0 ? 0xA0 : 0x80; // no overlong three-byte forms
                hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
            } else if (c < 0xF5) {
                need = 3;
                lo = c == 0xF0 ? 0x90 : 0x80; // no overlong four-byte forms
                hi = c == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
            } else {
                failed_ = true;
                return false;
            }
        } else {
            const std::uint8_t c = *p++;
            if (c < lo || c > hi) {
                failed_ = true;
                return false;
            }
            --need;
            lo = 0x80;
            hi = 0xBF;
        }
    }
    need_ = need;
    lo_ = lo;
    hi_ = hi;
    return true;
}

void SseParser::feed(QByteArrayView chunk) {
    feed(chunk.toByteArray());
}

void SseParser::feed(QByteArray chunk) {
    if (!pastStart_) {
        // A byte-order mark at the stream's start would become part of the first line, which
        // then names no event. Its bytes may come in more than one chunk.
        static const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
        head_.append(chunk);
        if (head_.size() < bom.size() && bom.startsWith(head_))
            return;
        pastStart_ = true;
        chunk = std::exchange(head_, QByteArray());
        if (chunk.startsWith(bom))
            chunk.remove(0, bom.size());
    }
    if (failed_ || !utf8_.feed(chunk)) {
        failed_ = true;
        throw DecodeError();
    }
    if (held_)
        keepUnfinished();
    if (buffer_.empty()) {
        // Nothing unfinished: read the frames where they lie, keep only the tail later.
        chunk_ = std::move(chunk);
        held_ = true;
    } else {
        buffer_.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }
}

void SseParser::keepUnfinished() {
    const std::size_t size = held_ ? static_cast<std::size_t>(chunk_.size()) : buffer_.size();
    if (held_) {
        buffer_.assign(chunk_.constData() + start_, size - start_);
        chunk_ = QByteArray();
        held_ = false;
    } else if (start_ == size) {
        buffer_.clear();
    } else if (start_ > 0) {
        buffer_.erase(0, start_);
    }
    scan_ = scan_ > start_ ? scan_ - start_ : 0;
    start_ = 0;
    if (buffer_.capacity() > (std::size_t(1) << 20) && buffer_.size() * 4 < buffer_.capacity())
        buffer_.shrink_to_fit();
}

bool SseParser::next(SSEEvent& event) {
    for (;;) {
        const char* const base = held_ ? chunk_.constData() : buffer_.data();
        const std::size_t size = held_ ? static_cast<std::size_t>(chunk_.size()) : buffer_.size();
        if (shape_.valid) {
            if (const std::size_t taken = readShaped(base + start_, size - start_, event)) {
                start_ += taken;
                scan_ = start_;
                return true;
            }
        }
        std::size_t pos = scan_;
        std::size_t frameEnd = std::string::npos;
        // One pass finds the frame's end and its line ends; each byte is looked at once. A
        // search that fails resumes at the last byte, which may be the first of two line feeds.
        while (pos + 1 < size) {
            const void* hit = std::memchr(base + pos, '\n', size - pos - 1);
            if (!hit) {
                pos = size - 1;
                break;
            }
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            if (base[at + 1] == '\n') {
                frameEnd = at;
                break;
            }
            pos = at + 1;
        }
        if (frameEnd == std::string::npos) {
            scan_ = std::max(pos, start_);
            keepUnfinished();
            if (buffer_.size() > kMaxFrameBytes) {
                failed_ = true;
                buffer_.clear();
                buffer_.shrink_to_fit(); // the megabytes go now, not with the stream
                start_ = scan_ = 0;
                throw FrameTooLarge();
            }
            return false;
        }
        const std::size_t frameStart = start_;
        start_ = frameEnd + 2;
        scan_ = start_;
        const std::string_view frame(base + frameStart, frameEnd - frameStart);
        if (parseFrame(frame, event)) {
            const std::size_t lastFeed = frame.rfind('\n');
            learnShape(frame, lastFeed == std::string_view::npos ? 0 : lastFeed + 1, event);
            return true;
        }
    }
}

std::size_t SseParser::readShaped(const char* p, std::size_t available, SSEEvent& event) {
    const std::size_t prefix = shape_.prefix.size();
    if (available < prefix + 4 || !samePrefix(p, shape_.prefix.data(), prefix))
        return 0;
    // The string runs to the first quote that no backslash escapes; the frame must end right
    // after it. Its bytes are valid UTF-8 (the chunk was checked) and hold no line feed (a
    // control character ends the run, and no escape lets one through), so the frame's end is
    // the first "\n\n" after `p`, as the search of next() would find it.
    const char* const text = p + prefix;
    const char* const end = p + available;
    const char* q = text;
    bool escaped = false;
    for (;;) {
        q = findStringSpecial(q, end);
        if (q == end || static_cast<unsigned char>(*q) < 0x20)
            return 0;
        if (*q == '"')
            break;
        escaped = true; // a backslash: the byte after it is part of the escape
        if (end - q < 2)
            return 0;
        q += 2;
    }
    if (end - q < 4 || std::memcmp(q, "\"}\n\n", 4) != 0)
        return 0;
    if (escaped) {
        const char* from = text;
        if (!readJsonString(from, q + 1, escapeScratch_) || from != q + 1)
            return 0; // an escape of another kind: the general reading decides
    }
    // What the shape gives, built again when the caller passes another object.
    auto* members = event.data.get_ptr<Json::object_t*>();
    if (event.dataIsText || !members || members->size() != 1 ||
        !sameBytes(members->front().first, shape_.key) || !members->front().second.is_string()) {
        event.dataIsText = false;
        event.data = Json::object();
        event.data[shape_.key] = std::string();
        members = event.data.get_ptr<Json::object_t*>();
    }
    if (!sameText(event.event, shape_.name))
        event.event = shape_.name;
    std::string& value = members->front().second.get_ref<std::string&>();
    if (escaped)
        value.swap(escapeScratch_);
    else
        value.assign(text, static_cast<std::size_t>(q - text));
    return static_cast<std::size_t>(q + 4 - p);
}

void SseParser::learnShape(std::string_view frame, std::size_t lastLine, const SSEEvent& event) {
    // A frame of another shape leaves the last one in place: a reply's tokens keep their shape
    // around the odd frame (an escape, another event).
    if (event.dataIsText || !event.data.is_object())
        return;
    const auto& members = event.data.get_ref<const Json::object_t&>();
    if (members.size() != 1 || !members.begin()->second.is_string())
        return;
    const std::string& value = members.begin()->second.get_ref<const std::string&>();
    const std::size_t size = frame.size();
    if (size < value.size() + 3 || frame[size - 1] != '}' || frame[size - 2] != '"')
        return;
    // The value must be written plainly (its bytes are the string) right before the closing
    // quote and brace, on the last line, which is a data line.
    const std::size_t at = size - 2 - value.size();
    if (frame[at - 1] != '"' || frame.compare(at, value.size(), value) != 0)
        return;
    if (at - 1 < lastLine + 5 || std::memcmp(frame.data() + lastLine, "data:", 5) != 0)
        return;
    shape_.prefix.assign(frame.substr(0, at));
    shape_.key = members.begin()->first;
    shape_.name = event.event;
    shape_.valid = true;
}

std::optional<SSEEvent> SseParser::next() {
    SSEEvent event;
    if (!next(event))
        return std::nullopt;
    return event;
}

bool SseParser::parseFrame(std::string_view frame, SSEEvent& event) {
    std::string_view name;
    std::string_view data;
    bool named = false;
    bool joinedData = false;

    for (std::size_t lineStart = 0; lineStart <= frame.size();) {
        std::size_t lineEnd = frame.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = frame.size();
        const std::string_view line = frame.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        if (line.size() >= 5 && std::memcmp(line.data(), "data:", 5) == 0) {
            const std::string_view value = trimmed(line.substr(5), dataScratch_);
            if (value.empty())
                continue;
            if (data.empty() && value.data() != dataScratch_.data()) {
                data = value; // the usual single line, read where it lies
                continue;
            }
            if (!joinedData) {
                joined_.assign(data);
                joinedData = true;
            }
            joined_.append(value);
            data = joined_;
        } else if (line.size() >= 6 && std::memcmp(line.data(), "event:", 6) == 0) {
            name = trimmed(line.substr(6), nameScratch_);
            named = true;
        }
    }
    if (data.empty())
        return false;

    if (!named) {
        if (!sameText(event.event, messageName_))
            event.event = messageName_;
    } else {
        if (!sameBytes(name, lastNameBytes_)) {
            lastNameBytes_.assign(name);
            lastName_ = textOf(name);
        }
        if (!sameText(event.event, lastName_))
            event.event = lastName_;
    }
    event.dataIsText = false;
    if (flatObject(data, event.data))
        return true;
    // Data that does not parse, or nests too deep to be handled safely, stays text.
    if (std::optional<Json> parsed = parseJson(data.data(), data.data() + data.size())) {
        event.data = std::move(*parsed);
    } else {
        event.data = std::string(data);
        event.dataIsText = true;
    }
    return true;
}

QList<SSEEvent> parseSSE(const QList<QByteArray>& chunks) {
    SseParser parser;
    QList<SSEEvent> events;
    for (const QByteArray& chunk : chunks) {
        parser.feed(chunk);
        while (auto event = parser.next())
            events.append(std::move(*event));
    }
    return events;
}

} // namespace torvane
