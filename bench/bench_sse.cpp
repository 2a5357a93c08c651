// Throughput of the server-sent event parser on a long streamed reply, against a baseline that
// only validates the UTF-8 and finds the frame ends ("\n\n") of the same bytes in the same
// chunks. The parser should reach at least half of the baseline's throughput.
//
// The machine may be busy: the contenders take turns on slices of the stream, so that both see
// the same load, and the best of several rounds counts.
//
//   bench_sse [megabytes=64] [rounds=5]

#include "api/sse.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace torvane;

namespace {

using Clock = std::chrono::steady_clock;

// Token frames as a digital employee streams them: a few Chinese or ASCII characters each.
QByteArray tokenStream(qsizetype size, QRandomGenerator& random) {
    const QList<QByteArray> pieces = {"好",    "的",     "，",     "本周", "销售", "额",
                                      "为",    " 356.4", " 万元",  "。",   "\\n",  "| 华东 |",
                                      " 128 ", "ok",     "SELECT", " *",   "增长", "12%",
                                      "😀",     "**",     "数据",   "表",   "code", " "};
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        out += "event: token\ndata: {\"text\":\"";
        const int count = random.bounded(1, 4);
        for (int i = 0; i < count; ++i)
            out += pieces[random.bounded(pieces.size())];
        out += "\"}\n\n";
    }
    return out;
}

// Chunk boundaries like those of network reads: 1 byte to 16 KB.
std::vector<qsizetype> chunkEnds(qsizetype size, QRandomGenerator& random) {
    std::vector<qsizetype> ends;
    for (qsizetype at = 0; at < size;) {
        at = qMin(size, at + random.bounded(1, 16385));
        ends.push_back(at);
    }
    return ends;
}

// Validates and counts the frame ends, chunk by chunk, carrying a line feed that ends a chunk.
class Baseline {
public:
    void chunk(const char* p, std::size_t length) {
        if (!validator_.feed(QByteArrayView(p, static_cast<qsizetype>(length))))
            std::abort();
        std::size_t at = 0;
        if (pending_) {
            pending_ = false;
            if (p[0] == '\n') {
                ++frames;
                at = 1;
            }
        }
        while (at < length) {
            const void* hit = std::memchr(p + at, '\n', length - at);
            if (!hit)
                break;
            const auto i = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
            if (i + 1 == length) {
                pending_ = true;
                break;
            }
            if (p[i + 1] == '\n') {
                ++frames;
                at = i + 2;
            } else {
                at = i + 1;
            }
        }
    }
    qint64 frames = 0;

private:
    Utf8Validator validator_;
    bool pending_ = false;
};

// The same, validating with the strict decoder that the rest of the client uses for replies.
class DecoderBaseline {
public:
    void chunk(const char* p, std::size_t length) {
        const QString text = decoder_.decode(QByteArrayView(p, static_cast<qsizetype>(length)));
        if (decoder_.hasError())
            std::abort();
        const QStringView view(text);
        qsizetype at = 0;
        if (pending_) {
            pending_ = false;
            if (!view.isEmpty() && view[0] == u'\n') {
                ++frames;
                at = 1;
            }
        }
        while (at < view.size()) {
            const qsizetype i = view.indexOf(u'\n', at);
            if (i < 0)
                break;
            if (i + 1 == view.size()) {
                pending_ = true;
                break;
            }
            if (view[i + 1] == u'\n') {
                ++frames;
                at = i + 2;
            } else {
                at = i + 1;
            }
        }
    }
    qint64 frames = 0;

private:
    QStringDecoder decoder_{QStringDecoder::Utf8};
    bool pending_ = false;
};

// The parser as the stream uses it: one event object per chunk, the listener reads the text.
class Parser {
public:
    void chunk(const char* p, std::size_t length) {
        // A chunk as a network read hands it over: bytes already in memory.
        parser_.feed(QByteArray::fromRawData(p, static_cast<qsizetype>(length)));
        SSEEvent event;
        while (parser_.next(event)) {
            const auto text = event.data.find("text");
            if (text != event.data.end() && text->is_string()) {
                textBytes += text->get_ref<const std::string&>().size();
                ++frames;
            }
        }
    }
    qint64 frames = 0;
    std::size_t textBytes = 0;

private:
    SseParser parser_;
};

struct Times {
    double baseline = 0;
    double decoder = 0;
    double parser = 0;
};

Times runRound(const QByteArray& bytes, const std::vector<qsizetype>& ends, qint64& frames) {
    Baseline baseline;
    DecoderBaseline decoder;
    Parser parser;
    Times times;
    constexpr std::size_t slice = 64; // chunks per turn
    for (std::size_t first = 0; first < ends.size(); first += slice) {
        const std::size_t last = std::min(ends.size(), first + slice);
        const auto run = [&](auto& contender, double& total) {
            const auto start = Clock::now();
            for (std::size_t i = first; i < last; ++i) {
                const qsizetype from = i == 0 ? 0 : ends[i - 1];
                contender.chunk(bytes.constData() + from, static_cast<std::size_t>(ends[i] - from));
            }
            total += std::chrono::duration<double>(Clock::now() - start).count();
        };
        run(baseline, times.baseline);
        run(decoder, times.decoder);
        run(parser, times.parser);
    }
    if (baseline.frames != parser.frames || decoder.frames != parser.frames ||
        parser.textBytes == 0) {
        std::printf("frame counts differ: baseline %lld, decoder %lld, parser %lld\n",
                    static_cast<long long>(baseline.frames), static_cast<long long>(decoder.frames),
                    static_cast<long long>(parser.frames));
        std::exit(1);
    }
    frames = parser.frames;
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    QRandomGenerator random(42);
    const QByteArray bytes = tokenStream(megabytes << 20, random);
    const std::vector<qsizetype> ends = chunkEnds(bytes.size(), random);
    const double mb = static_cast<double>(bytes.size()) / (1 << 20);
    std::printf("stream: %.1f MB in %zu chunks\n", mb, ends.size());

    Times best{1e9, 1e9, 1e9};
    for (int r = 0; r < rounds; ++r) {
        qint64 frames = 0;
        const Times t = runRound(bytes, ends, frames);
        best.baseline = std::min(best.baseline, t.baseline);
        best.decoder = std::min(best.decoder, t.decoder);
        best.parser = std::min(best.parser, t.parser);
        std::printf("round %d: baseline %.0f MB/s, decoder baseline %.0f MB/s, parser %.0f MB/s "
                    "(%lld frames)\n",
                    r + 1, mb / t.baseline, mb / t.decoder, mb / t.parser,
                    static_cast<long long>(frames));
    }
    const double ratio = best.baseline / best.parser;
    std::printf("decoder baseline (QStringDecoder) %.0f MB/s: parser at %.2f of it\n",
                mb / best.decoder, best.decoder / best.parser);
    std::printf("baseline %.0f MB/s, parser %.0f MB/s: ratio %.2f (%s)\n", mb / best.baseline,
                mb / best.parser, ratio, ratio >= 0.5 ? "ok" : "below 0.5");
    return ratio >= 0.5 ? 0 : 2;
}
