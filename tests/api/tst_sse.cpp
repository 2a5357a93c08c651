/*
 * Tests for the streaming server-sent events parser and the UTF-8 validator it relies on. run
 * drives SseParser chunk by chunk, draining next after each feed and rendering every event as a
 * line of name, kind and data. parse then checks that parseSSE over the same chunks gives the same
 * outcome. Further slots check how much the parser buffers, and that an unfinished frame has a
 * size bound after which the parser stays failed. The last slots check that Utf8Validator accepts
 * exactly what decodeUtf8Strict accepts, on fixed cases and on random bytes fed in random splits.
 */
#include "api/api_client.h"
#include "api/sse.h"
#include "support/client_environment.h"

#include <QRandomGenerator>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// One event as "name json:<data>" or "name text:<data>".
QString render(const SSEEvent& event) {
    // dataIsText marks data kept as a text string instead of parsed JSON. Both kinds go through
    // jsonText, so text prints in quotes, which is how the tables tell json:"abc" from text:"abc".
    return event.event + (event.dataIsText ? " text:" : " json:") + jsonText(event.data);
}

// failed records that a DecodeError stopped the run; events keeps what was rendered before that.
struct Outcome {
    QStringList events;
    bool failed = false;
};

// Feeds the chunks one at a time and takes the events after each into one event object that is
// refilled, as the stream does.
Outcome run(const QList<QByteArray>& chunks) {
    Outcome out;
    SseParser parser;
    // One event object outlives the loop and next refills it each time, so the rows also check
    // that every event is filled afresh and carries nothing over from the one before.
    SSEEvent event;
    // A DecodeError ends the whole run, so chunks after the failing one are never fed.
    try {
        for (const QByteArray& chunk : chunks) {
            parser.feed(chunk);
            while (parser.next(event))
                out.events.append(render(event));
        }
    } catch (const DecodeError&) {
        out.failed = true;
    }
    return out;
}

} // namespace

class SseTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void bufferHoldsOnlyTheUnfinishedFrame();
    void unfinishedFrameIsBounded();
    void validatorAgreesWithStrictDecoding_data();
    void validatorAgreesWithStrictDecoding();
    void validatorAgreesOnRandomBytes();
};

void SseTest::parse_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("failed");

    // The character's three bytes are spread over three chunks, so the parser must hold a partial
    // sequence across feeds.
    const QByteArray zhong = "中"; // three bytes
    QTest::newRow("chinese character split across chunks")
        << QList<QByteArray>{"event: token\ndata: {\"text\":\"" + zhong.left(1), zhong.mid(1, 1),
                             zhong.mid(2) + "\"}\n\n"}
        << QStringList{R"(token json:{"text":"中"})"} << false;
    // Data lines join with no separator, so ab and cd give the text abcd, and JSON split over
    // lines joins into one value.
    QTest::newRow("two data lines are joined without separator")
        << QList<QByteArray>{"data: ab\ndata: cd\n\n"} << QStringList{R"(message text:"abcd")"}
        << false;
    QTest::newRow("data lines joined into one json value")
        << QList<QByteArray>{"data: {\"a\":\ndata: [1, 2]}\n\n"}
        << QStringList{R"(message json:{"a":[1,2]})"} << false;
    QTest::newRow("json list") << QList<QByteArray>{"data: [1,\"二\",null]\n\n"}
                               << QStringList{R"(message json:[1,"二",null])"} << false;
    // Data that parses as JSON keeps its JSON form, so 7.0 stays 7.0; a bare word that is not JSON
    // becomes text.
    QTest::newRow("scalars keep their kind, 7.0 stays apart from 7")
        << QList<QByteArray>{"data: 7\n\ndata: 7.0\n\ndata: true\n\ndata: null\n\n"}
        << QStringList{"message json:7", "message json:7.0", "message json:true",
                       "message json:null"}
        << false;
    QTest::newRow("json string versus plain text")
        << QList<QByteArray>{"data: \"abc\"\n\ndata: abc\n\ndata: \"\"\n\n"}
        << QStringList{R"(message json:"abc")", R"(message text:"abc")", R"(message json:"")"}
        << false;
    {
        // Nesting that deep stays text: written back out it would exhaust the stack.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        // 100000 opening brackets and as many closing ones would parse as JSON, yet the event
        // holds them as text.
        QTest::newRow("data nested too deep is text")
            << QList<QByteArray>{"data: " + deep + "\n\n"}
            << QStringList{"message text:\"" + QString::fromLatin1(deep) + "\""} << false;
    }
    // Frames with only comments, nothing at all, an empty data line, or only an event name yield
    // no event; an event with no name is called message.
    QTest::newRow("comment-only and empty frames give nothing")
        << QList<QByteArray>{":\n\n: keep-alive\n\n\n\ndata:\n\nevent: token\n\ndata: 1\n\n"}
        << QStringList{"message json:1"} << false;
    // The last event line wins and its value is trimmed; id, retry and unknown fields leave no
    // trace.
    QTest::newRow("last event line wins; id, retry and unknown fields ignored")
        << QList<QByteArray>{"event: a\nid: 9\nevent:  b \nretry: 100\nfoo: x\ndata:1\n\n"}
        << QStringList{"b json:1"} << false;
    // Bytes after the last blank line never form an event, even when no more input follows.
    QTest::newRow("unterminated tail dropped")
        << QList<QByteArray>{"data: 1\n\ndata: 2\n"} << QStringList{"message json:1"} << false;
    // The two line feeds that end a frame may arrive in different chunks.
    QTest::newRow("frame end split between the two line feeds")
        << QList<QByteArray>{"data: 1\n", "\ndata: 2\n", "\n", "data: 3"}
        << QStringList{"message json:1", "message json:2"} << false;
    // A CRLF blank line does not end the frame, so the next frame's data runs on into it and the
    // two join into the single value 12.
    QTest::newRow("crlf blank line does not end a frame")
        << QList<QByteArray>{"data: 1\r\n\r\n"} << QStringList{} << false;
    QTest::newRow("crlf frame runs on into the next one")
        << QList<QByteArray>{"data: 1\r\n\r\n", "data: 2\n\n"} << QStringList{"message json:12"}
        << false;
    // Values are trimmed of the Unicode white space in these bytes, not only of ASCII spaces.
    QTest::newRow("unicode white space trimmed like text")
        << QList<QByteArray>{"event:\xe3\x80\x80tok\xc2\xa0\ndata:\xe3\x80\x80{\"a\":1}"
                             "\xe3\x80\x80\n\n"}
        << QStringList{R"(tok json:{"a":1})"} << false;
    // Feeding single bytes splits every line, and each character of the text, at every byte.
    QTest::newRow("one byte at a time") <<
        [] {
            QList<QByteArray> bytes;
            for (char c : QByteArray("event: token\ndata: {\"text\":\"你好\"}\n\n"))
                bytes.append(QByteArray(1, c));
            return bytes;
        }() << QStringList{R"(token json:{"text":"你好"})"}
                                        << false;

    // Many frames share one event name and data shape and differ only in texts, escapes or extra
    // keys, and each must parse on its own. A raw tab inside a JSON string is invalid JSON, so
    // that frame stays text.
    QTest::newRow("frames of one shape with other texts, escapes and keys between")
        << QList<QByteArray>{"event: token\ndata: {\"text\":\"你\"}\n\n"
                             "event: token\ndata: {\"text\":\"好啊\"}\n\n"
                             "event: token\ndata: {\"text\":\"\"}\n\n",
                             "event: token\ndata: {\"text\":\"a\\nb\"}\n\n"
                             "event: token\ndata: {\"text\":\"c\"}\n\n"
                             "event: token\ndata: {\"text\":\"d\\\"\"}\n\n"
                             "event: done\ndata: {\"text\":\"e\"}\n\n"
                             "event: done\ndata: {\"text\":\"f\",\"n\":1}\n\n"
                             "event: done\ndata: {\"text\":\"g\"}\n\n"
                             "event: done\ndata: {\"text\":\"\tg\"}\n\n"
                             "event: done\ndata: {\"text\":7}\n\n"
                             "event: done\ndata: {\"text\":\"h\"}\n\n"}
        << QStringList{R"(token json:{"text":"你"})", R"(token json:{"text":"好啊"})",
                       R"(token json:{"text":""})",   R"(token json:{"text":"a\nb"})",
                       R"(token json:{"text":"c"})",  R"(token json:{"text":"d\""})",
                       R"(done json:{"text":"e"})",   R"(done json:{"text":"f","n":1})",
                       R"(done json:{"text":"g"})",   "done text:\"{\\\"text\\\":\\\"\\tg\\\"}\"",
                       R"(done json:{"text":7})",     R"(done json:{"text":"h"})"}
        << false;
    // An empty second data line, a trailing space, surrogate-pair and other escapes, and frames
    // cut mid-string or mid-escape all parse as JSON; only the invalid escape \q leaves its frame
    // as text.
    QTest::newRow("frames of one shape that end otherwise, with escapes, cut anywhere")
        // (the parentheses hold several frames that arrive as one chunk)
        << QList<QByteArray>{("event: token\ndata: {\"text\":\"a\"}\n\n"
                              "event: token\ndata: {\"text\":\"\\ud83d\\ude00\"}\n\n"
                              "event: token\ndata: {\"text\":\"b\"}\ndata: \n\n"
                              "event: token\ndata: {\"text\":\"c\"} \n\n"
                              "event: token\ndata: {\"text\":\"d\",\"k\":1}\n\n"
                              "event: token\ndata: {\"text\":\"e\\u00e9\\/\"}\n\n"
                              "event: token\ndata: {\"text\":\"f"),
                             "g\"}\n", "\n", "event: token\ndata: {\"text\":\"h\\",
                             ("\"\"}\n\n"
                              "event: token\ndata: {\"text\":\"i\\q\"}\n\n"
                              "event: token\ndata: {\"text\":\"j\"}\n\n")}
        << QStringList{R"(token json:{"text":"a"})",          R"(token json:{"text":"😀"})",
                       R"(token json:{"text":"b"})",          R"(token json:{"text":"c"})",
                       R"(token json:{"text":"d","k":1})",    R"(token json:{"text":"eé/"})",
                       R"(token json:{"text":"fg"})",         R"(token json:{"text":"h\""})",
                       R"(token text:"{\"text\":\"i\\q\"}")", R"(token json:{"text":"j"})"}
        << false;
    // Texts that resemble an earlier frame's data, in id lines or split over data lines, must not
    // be taken for that data: id lines are ignored, and split lines join into their own values.
    QTest::newRow("a text that only looks like the last frame's")
        << QList<QByteArray>{"data: {\"text\":\"ab\"}\nid: \"ab\"}\n\n"
                             "data: {\"text\":\"ab\"}\nid: \"cd\"}\n\n"
                             "data: {\"text\":\n"
                             "data: \"ab\"}\n\n"
                             "data: {\"text\":\n"
                             "data: \"cd\"}\n\n"
                             "data: {\"text\": \"x\\\\y\"}\n\n"
                             "data: {\"text\": \"\\\\y\"}\n\n"}
        << QStringList{R"(message json:{"text":"ab"})",   R"(message json:{"text":"ab"})",
                       R"(message json:{"text":"ab"})",   R"(message json:{"text":"cd"})",
                       R"(message json:{"text":"x\\y"})", R"(message json:{"text":"\\y"})"}
        << false;

    // A byte-order mark opens some streams; one at the very start is not part of the first line.
    const QByteArray bom = "\xEF\xBB\xBF";
    QTest::newRow("byte-order mark before the first event")
        << QList<QByteArray>{bom + "event: token\ndata: {\"text\":\"a\"}\n\n"}
        << QStringList{R"(token json:{"text":"a"})"} << false;
    // The mark is still skipped when its three bytes arrive in separate chunks.
    QTest::newRow("byte-order mark split over the first chunks")
        << QList<QByteArray>{bom.left(1), bom.mid(1, 1), bom.mid(2) + "event: token\n",
                             "data: 1\n\n"}
        << QStringList{"token json:1"} << false;
    QTest::newRow("byte-order mark before a data line")
        << QList<QByteArray>{bom + "data: 1\n\n"} << QStringList{"message json:1"} << false;
    // Only the mark at the very start is skipped; the second one stays in front of the field name,
    // so that line no longer names the event and the name stays message.
    QTest::newRow("only one byte-order mark is skipped")
        << QList<QByteArray>{bom + bom + "event: token\ndata: 1\n\n"}
        << QStringList{"message json:1"} << false;
    // After the first frame a mark prefixes the field name as well, so that event line is ignored.
    QTest::newRow("a byte-order mark after the start stays")
        << QList<QByteArray>{"data: 1\n\n" + bom + "event: token\ndata: 2\n\n"}
        << QStringList{"message json:1", "message json:2"} << false;
    // Trimming a value keeps a mark that opens it: it is no white space.
    const QString mark(QChar(0xFEFF));
    // Trimming leaves the mark at the start of a value, both in data and in an event name.
    QTest::newRow("a byte-order mark opening a value stays")
        << QList<QByteArray>{"data: 1\n\n",
                             "data:" + bom + "a \n\nevent: " + bom + "x\ndata: 2\n\n"}
        << QStringList{"message json:1", "message text:\"" + mark + "a\"", mark + "x json:2"}
        << false;
    // A chunk that starts with the mark's first byte but goes on with other bytes keeps them; they
    // form a line of their own, which is no field the parser uses.
    QTest::newRow("a first byte like a mark's is kept")
        << QList<QByteArray>{"\xEF", "\xBC\x9A\ndata: 1\n\n"} << QStringList{"message json:1"}
        << false;
    // Skipping the mark does not change the rule that CR-ended lines never end a frame.
    QTest::newRow("frames closed by carriage returns never complete, mark or not")
        << QList<QByteArray>{bom + "event: token\r\ndata: 1\r\n\r\n"} << QStringList{} << false;

    // A malformed byte raises DecodeError; events from earlier chunks are kept, but later chunks
    // are never fed.
    QTest::newRow("malformed utf-8 fails after the earlier events")
        << QList<QByteArray>{"data: 1\n\n", "data: \xff\n\n", "data: 3\n\n"}
        << QStringList{"message json:1"} << true;
    // The frame before the bad bytes in the same chunk is lost too, since the failure comes before
    // any event from that chunk is handed out.
    QTest::newRow("malformed byte fails the chunk it is in")
        << QList<QByteArray>{"data: 1\n\ndata: \xc0\xaf\n\n"} << QStringList{} << true;
    QTest::newRow("surrogate encoded in utf-8 fails")
        << QList<QByteArray>{"data: \"\xed\xa0\x80\"\n\n"} << QStringList{} << true;
    // A sequence cut at the end of a chunk is checked against the next chunk's bytes; the A after
    // the lead byte makes it fail.
    QTest::newRow("broken sequence across chunks fails")
        << QList<QByteArray>{"data: 1\n\ndata: \xe4", "A\n\n"} << QStringList{"message json:1"}
        << true;
    QTest::newRow("above U+10FFFF fails")
        << QList<QByteArray>{"data: \xf4\x90\x80\x80\n\n"} << QStringList{} << true;
}

void SseTest::parse() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);
    QFETCH(bool, failed);

    const Outcome outcome = run(chunks);
    QCOMPARE(outcome.events, events);
    QCOMPARE(outcome.failed, failed);

    // The whole-stream form agrees.
    QStringList whole;
    bool wholeFailed = false;
    try {
        for (const SSEEvent& event : parseSSE(chunks))
            whole.append(render(event));
    } catch (const DecodeError&) {
        wholeFailed = true;
    }
    QCOMPARE(wholeFailed, failed);
    if (!failed)
        QCOMPARE(whole, events);
}

// After 500 whole frames plus a partial one, and once next is drained, the parser keeps only the
// partial frame's bytes, and nothing once that frame ends. Four rounds show the buffer does not
// grow from round to round.
void SseTest::bufferHoldsOnlyTheUnfinishedFrame() {
    SseParser parser;
    const QByteArray frame = "event: token\ndata: {\"text\":\"字\"}\n\n";
    QByteArray chunk;
    for (int i = 0; i < 500; ++i)
        chunk += frame;
    const QByteArray partial = "event: token\ndata: {\"te";
    int events = 0;
    for (int round = 0; round < 4; ++round) {
        parser.feed(chunk + partial);
        while (parser.next())
            ++events;
        QCOMPARE(parser.bufferedBytes(), partial.size());
        parser.feed(QByteArray("xt\":\"!\"}\n\n"));
        while (parser.next())
            ++events;
        QCOMPARE(parser.bufferedBytes(), 0);
    }
    // Each round yields the 500 frames plus the completed partial one, 501 events.
    QCOMPARE(events, 4 * 501);
}

void SseTest::unfinishedFrameIsBounded() {
    // Pieces of 64 KiB, so that one frame spans many feeds before it ends.
    constexpr qsizetype kPiece = 64 << 10;
    const auto feedInPieces = [&](SseParser& parser, const QByteArray& bytes, int* events) {
        for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
            parser.feed(bytes.mid(at, kPiece));
            while (parser.next())
                ++*events;
        }
    };
    const auto limit = static_cast<qsizetype>(SseParser::kMaxFrameBytes);

    // A frame of the bound's size, line feeds included, is read.
    SseParser whole;
    int events = 0;
    // limit - 8 payload bytes, the six bytes of the data prefix and the two line feeds make a
    // frame of exactly limit bytes.
    const QByteArray data = "data: " + QByteArray(limit - 8, 'x');
    feedInPieces(whole, data + "\n\n", &events);
    QCOMPARE(events, 1);

    // The bound is per frame: many frames in one chunk are more than it, and all fine.
    const QByteArray small = "data: " + QByteArray(1000, 'y') + "\n\n";
    // About twice limit bytes of small frames arrive in one feed; the expected count uses the same
    // integer division, so the totals match.
    whole.feed(small.repeated(2 * limit / small.size()));
    while (whole.next())
        ++events;
    QCOMPARE(events, 1 + int(2 * limit / small.size()));

    // A few bytes more in a frame that has not ended, and the parser gives up for good.
    SseParser endless;
    events = 0;
    bool refused = false;
    try {
        // One line feed and eight more bytes after the data give an unfinished frame of limit + 7
        // bytes, so a feed throws FrameTooLarge.
        feedInPieces(endless, data + "\n" + QByteArray(8, 'x'), &events);
    } catch (const FrameTooLarge&) {
        refused = true;
    }
    QVERIFY(refused);
    // After the refusal the parser has dropped its buffer, later feeds throw ClientFailure, and
    // next yields nothing.
    QCOMPARE(endless.bufferedBytes(), 0);
    QVERIFY_THROWS_EXCEPTION(ClientFailure, endless.feed(QByteArray("\n\n")));
    QVERIFY(!endless.next());
}

// Each case is a byte string the two UTF-8 checks must judge alike: valid text including a
// noncharacter and the largest code point, and invalid forms such as overlong encodings,
// surrogates, values past the range, bad lead bytes and cut sequences.
void SseTest::validatorAgreesWithStrictDecoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QByteArray("plain text");
    QTest::newRow("cjk and emoji") << QByteArray("中文 😀");
    QTest::newRow("noncharacter U+FFFE") << QByteArray("\xef\xbf\xbe");
    QTest::newRow("largest code point") << QByteArray("\xf4\x8f\xbf\xbf");
    QTest::newRow("lone continuation") << QByteArray("a\x80");
    QTest::newRow("overlong two bytes") << QByteArray("\xc1\xbf");
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x9f\xbf");
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x8f\xbf\xbf");
    QTest::newRow("surrogate") << QByteArray("\xed\xbf\xbf");
    QTest::newRow("too large") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("f5 lead") << QByteArray("\xf5\x80\x80\x80");
    QTest::newRow("cut short then ascii") << QByteArray("\xe4\xb8"
                                                        "a");
}

void SseTest::validatorAgreesWithStrictDecoding() {
    QFETCH(QByteArray, bytes);
    bool strictOk = true;
    try {
        decodeUtf8Strict(bytes);
    } catch (const DecodeError&) {
        strictOk = false;
    }
    Utf8Validator validator;
    // feed alone reports only that the bytes so far are not wrong; atBoundary adds that no
    // sequence is left unfinished, which strict decoding of the whole string also requires.
    QCOMPARE(validator.feed(bytes) && validator.atBoundary(), strictOk);
}

void SseTest::validatorAgreesOnRandomBytes() {
    // Bytes from the places where the rules of UTF-8 bite, in random order and random chunks.
    const QByteArray alphabet("\x00\x41\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec"
                              "\xed\xee\xef\xf0\xf1\xf3\xf4\xf5\xff",
                              25);
    // A fixed seed makes every run draw the same cases, so a failure repeats.
    QRandomGenerator random(20240520);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        // Strings of one to eight bytes, since bounded excludes its upper end.
        const int length = random.bounded(1, 9);
        for (int i = 0; i < length; ++i)
            bytes += alphabet[random.bounded(alphabet.size())];
        bool strictOk = true;
        try {
            decodeUtf8Strict(bytes);
        } catch (const DecodeError&) {
            strictOk = false;
        }
        Utf8Validator validator;
        bool ok = true;
        for (qsizetype at = 0; at < bytes.size() && ok;) {
            // Pieces of one to three bytes; the last piece may be shorter than drawn, and a false
            // from feed stops the feeding early.
            const qsizetype size = random.bounded(1, 4);
            ok = validator.feed(QByteArrayView(bytes).sliced(at, qMin(size, bytes.size() - at)));
            at += size;
        }
        ok = ok && validator.atBoundary();
        if (ok != strictOk)
            QFAIL(qPrintable(
                QStringLiteral("disagree on %1").arg(QString::fromLatin1(bytes.toHex()))));
    }
}

QTEST_GUILESS_MAIN(SseTest)
#include "tst_sse.moc"
