// Message bodies the way a bubble renders them: a reply's raw text cleaned by stripBase64, its
// inline <file> pictures rewritten, built into a document by the markdown builder (with its
// bounds on tables) and laid out at a bubble's width. Run with -timeout=2 -rss_limit_mb=1024:
// an input that is slow or large to render is a finding, as is a crash or a sanitizer report.
//
// A text of up to 8,000 characters is also streamed: built from a few growing prefixes of the
// raw text, as a reply arrives, and then compared with one build of the whole text (same
// document, decorations and refusal), which the builder promises. (Longer texts are built once,
// as one render builds them: streamed, a text of one long block is built again at every step.)
//
// Input: the first byte chooses the number of streamed steps (0 to 7) and the width; the rest is
// the raw text, where bytes that never occur in UTF-8 stand for markdown pieces. Two 0xFF bytes
// split it into a head, a unit and a tail: the unit is repeated until the text is as long as a
// reply may be, so that a piece whose cost grows with its repetitions is found at full size.

#include "util/text_helpers.h"
#include "workbench/message_body/inline_file_images.h"
#include "workbench/message_body/markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextDocument>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace torvane;

namespace {

constexpr qsizetype kStreamedUpTo = 8000;

QByteArray tokenFor(std::uint8_t byte) {
    static const QByteArray base64 =
        QByteArray("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAf").repeated(3);
    static const std::array<std::pair<std::uint8_t, QByteArray>, 12> tokens{{
        {0xC0, "|"},
        {0xC1, "|---"},
        {0xF5, "\n\n"},
        {0xF6, "```"},
        {0xF7, "> "},
        {0xF8, "- "},
        {0xF9, "1. "},
        {0xFA, "![](data:image/png;base64," + base64 + ")"},
        {0xFB, "<file name=\"a.png\" type=\"image/png\">" + base64 + "</file>"},
        {0xFC, "[x]: https://e.example/\n"},
        {0xFD, "**"},
        {0xFE, "    "},
    }};
    for (const auto& [token, piece] : tokens) {
        if (token == byte)
            return piece;
    }
    return QByteArray(1, static_cast<char>(byte));
}

QString decodeWithTokens(const std::uint8_t* data, std::size_t size) {
    QByteArray parts[3];
    int part = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && part < 2)
            ++part;
        else
            parts[part] += tokenFor(data[i]);
    }
    QByteArray text = parts[0];
    if (part == 2 && !parts[1].isEmpty()) {
        const qsizetype room = kReplyTextLimit - parts[0].size() - parts[2].size();
        if (room > 0)
            text += parts[1].repeated(room / parts[1].size());
    }
    text += parts[2];
    return QString::fromUtf8(text);
}

// The source a bubble hands to its markdown view for a raw reply text.
QString bodySource(const QString& raw) {
    return inlineFileImages(stripBase64(raw)).trimmed();
}

struct Registry : MarkdownImageRegistry {
    QStringList sources;
    int registerImage(const QString& source) override {
        sources.append(source);
        return int(sources.size() - 1);
    }
};

// One view's document: dropped and made anew after a failed build, as the view does.
struct View {
    Registry images;
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<MarkdownDocumentBuilder> builder;
    bool refused = false;

    void reset() {
        builder.reset();
        document = std::make_unique<QTextDocument>();
        builder = std::make_unique<MarkdownDocumentBuilder>(document.get(), &images);
    }
    // Shows `source`; false when it was refused as too large.
    bool show(const QString& source) {
        if (!builder)
            reset();
        try {
            builder->setSource(source);
            refused = false;
        } catch (const MarkdownTooLarge&) {
            reset();
            refused = true;
        }
        return !refused;
    }
};

QString describe(const View& view) {
    if (view.refused)
        return QStringLiteral("(refused)");
    QString out = view.document->toHtml();
    out += view.builder->wrapsAnywhere() ? QStringLiteral("\n(wraps anywhere)") : QString();
    for (const MarkdownDecoration& d : view.builder->decorations())
        out += QStringLiteral("\n%1@%2-%3 x%4 t%5 b%6 %7 %8")
                   .arg(int(d.kind))
                   .arg(d.firstPosition)
                   .arg(d.lastPosition)
                   .arg(d.x)
                   .arg(d.topPad)
                   .arg(d.bottomPad)
                   .arg(d.marker)
                   .arg(d.endsWithTable);
    return out;
}

[[noreturn]] void fail(const char* what, const QString& source, const QString& got,
                       const QString& expected) {
    std::fprintf(stderr, "%s\n  source (%lld units): %s\n  streamed: %s\n  once:     %s\n", what,
                 static_cast<long long>(source.size()), source.left(2000).toUtf8().constData(),
                 got.left(4000).toUtf8().constData(), expected.left(4000).toUtf8().constData());
    std::abort();
}

} // namespace

// The sanitizer holds back 256 MB of freed memory by default, which under -rss_limit_mb=1024
// leaves too little room for a body of full size: the limit would report the sanitizer's own
// memory.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt does not free all it holds at shutdown, and the leak check at exit
    // would take that for leaks.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int steps = data[0] & 7;
    const int width = (data[0] & 8) ? 120 : 600;
    const QString raw = decodeWithTokens(data + 1, size - 1);
    const QString source = bodySource(raw);

    View once;
    if (once.show(source)) {
        once.document->setTextWidth(width);
        once.document->documentLayout()->documentSize();
    }

    if (steps == 0 || source.size() > kStreamedUpTo)
        return 0;
    View streamed;
    for (int step = 1; step <= steps; ++step)
        streamed.show(bodySource(raw.left(raw.size() * step / (steps + 1))));
    streamed.show(source);
    const QString got = describe(streamed);
    const QString expected = describe(once);
    if (got != expected)
        fail("the streamed document differs from one build", source, got, expected);
    return 0;
}
