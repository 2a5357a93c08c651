// stripBase64 and cleanReportText on arbitrary text (UTF-8 decoded, as replies arrive), and the
// isolation of outside names (no bidirectional control left inside, the same result again).
//
// The helpers scan by hand where the regular expressions they stand for would rescan the text
// from every unclosed start. Here each helper is compared with a plain implementation that
// applies those regular expressions literally (fine for fuzzer-sized inputs), and its result is
// checked for what must always hold: no control characters but tab, line feed and carriage
// return (stripBase64), no run of three line feeds, nothing to trim, closed code fences when
// nothing was cut, no half surrogate pair, and the length cap.
//
// The first byte chooses a mode: in one of sixteen runs the text is put behind 59990 letters, so
// that the length cap cuts through the fuzzed part.

#include "util/text_helpers.h"

#include <QRegularExpression>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Bytes that never occur in UTF-8 stand for the pieces the helpers look for, so that the fuzzer
// reaches them quickly; every other byte sequence is decoded as UTF-8 text.
QString decodeWithTokens(const std::uint8_t* data, std::size_t size) {
    static const QByteArray base64 = QByteArray("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo").repeated(3);
    static const std::array<std::pair<std::uint8_t, QByteArray>, 13> tokens{{
        {0xC0, "<file"},
        {0xC1, " name=\"a.png\""},
        {0xF5, " type=\"image/png\""},
        {0xF6, "</file>"},
        {0xF7, "<img"},
        {0xF8, "<image"},
        {0xF9, "```"},
        {0xFA, "<action:"},
        {0xFB, "</action:"},
        {0xFC, "<br"},
        {0xFD, base64},
        {0xFE, "\n\n\n"},
        {0xFF, "```json"},
    }};
    QByteArray text;
    text.reserve(static_cast<qsizetype>(size));
    for (std::size_t i = 0; i < size; ++i) {
        const QByteArray* token = nullptr;
        for (const auto& [byte, piece] : tokens) {
            if (data[i] == byte)
                token = &piece;
        }
        if (token)
            text.append(*token);
        else
            text.append(static_cast<char>(data[i]));
    }
    return QString::fromUtf8(text);
}

using torvane::kReplyTextLimit;
using torvane::kTruncatedNote;

constexpr auto kAnyCase = QRegularExpression::CaseInsensitiveOption;

QString literalStripBase64(QString s) {
    if (s.isEmpty())
        return s;
    static const QRegularExpression image(
        QStringLiteral("<file\\s+name=[\\x22\\x27]([^\\x22\\x27]+)[\\x22\\x27]\\s+type=[\\x22\\x27]"
                       "(image/[a-zA-Z0-9.+\\-]+)[\\x22\\x27]\\s*>([A-Za-z0-9+/=\\s]+?)</file>"),
        kAnyCase);
    static const QRegularExpression space(QStringLiteral("\\s"));
    static const QRegularExpression fileElement(QStringLiteral("<file\\b[^>]*>[\\s\\S]*?</file>"),
                                                kAnyCase);
    static const QRegularExpression fileStart(QStringLiteral("<file(?=[\\s>])"), kAnyCase);
    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*/?>"), kAnyCase);
    static const QRegularExpression imageTag(QStringLiteral("<image\\b[^>]*/?>"), kAnyCase);
    static const QRegularExpression control(
        QStringLiteral("[\\x{0}-\\x{8}\\x{B}\\x{C}\\x{E}-\\x{1F}]"));
    static const QRegularExpression fence(QStringLiteral("```"));
    static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));

    QString replaced;
    qsizetype kept = 0;
    for (auto it = image.globalMatch(s); it.hasNext();) {
        const auto match = it.next();
        replaced += s.mid(kept, match.capturedStart() - kept);
        QString data = match.captured(3);
        data.remove(space);
        if (data.size() >= 100)
            replaced += "\n\n![](data:" + match.captured(2) + ";base64," + data + ")\n\n";
        kept = match.capturedEnd();
    }
    s = replaced + s.mid(kept);

    s.remove(fileElement);
    qsizetype lastStart = -1;
    for (auto it = fileStart.globalMatch(s); it.hasNext();)
        lastStart = it.next().capturedStart();
    if (lastStart >= 0 && s.indexOf(QLatin1String("</file>"), lastStart) < 0)
        s.truncate(lastStart);
    s.remove(img);
    s.remove(imageTag);
    s.remove(control);

    int fences = 0;
    for (auto it = fence.globalMatch(s); it.hasNext(); it.next())
        ++fences;
    if (fences % 2 == 1)
        s += "\n```";

    if (s.size() > kReplyTextLimit) {
        // never half a surrogate pair
        const qsizetype keep =
            s[kReplyTextLimit - 1].isHighSurrogate() ? kReplyTextLimit - 1 : kReplyTextLimit;
        s = s.left(keep) + "\n\n" + kTruncatedNote;
    }
    s.replace(blankLines, QStringLiteral("\n\n"));
    return s.trimmed();
}

QString literalCleanReportText(QString s) {
    if (s.isEmpty())
        return s;
    static const QRegularExpression machineBlock(
        QStringLiteral("```(?:schedule|json|evolve|xml)[\\s\\S]*?```"), kAnyCase);
    static const QRegularExpression fencedBlock(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression actionElement(
        QStringLiteral("<action:[^>]+>[\\s\\S]*?</action:[^>]+>"), kAnyCase);
    static const QRegularExpression actionTag(QStringLiteral("<action:[^>]*>"), kAnyCase);
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), kAnyCase);
    static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));
    s.remove(machineBlock);
    s.remove(fencedBlock);
    s.remove(actionElement);
    s.remove(actionTag);
    s.replace(lineBreak, QStringLiteral("  \n"));
    s.replace(blankLines, QStringLiteral("\n\n"));
    return s.trimmed();
}

[[noreturn]] void fail(const char* what, const QString& input, const QString& got,
                       const QString& expected = {}) {
    std::fprintf(stderr, "%s\n  input (%lld units): %s\n  got:      %s\n  expected: %s\n", what,
                 static_cast<long long>(input.size()), input.right(2000).toUtf8().constData(),
                 got.right(2000).toUtf8().constData(), expected.right(2000).toUtf8().constData());
    std::abort();
}

qsizetype fenceCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(QLatin1String("```")); at >= 0;
         at = text.indexOf(QLatin1String("```"), at + 3))
        ++count;
    return count;
}

void checkShape(const char* helper, const QString& input, const QString& result,
                bool controlsRemoved) {
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        if (controlsRemoved && c.unicode() < 0x20 && c != QLatin1Char('\t') &&
            c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            fail(helper, input, result, QStringLiteral("(no control character)"));
        if (c.isHighSurrogate() && (i + 1 == result.size() || !result[i + 1].isLowSurrogate()))
            fail(helper, input, result, QStringLiteral("(no lone high surrogate)"));
        if (c.isLowSurrogate() && (i == 0 || !result[i - 1].isHighSurrogate()))
            fail(helper, input, result, QStringLiteral("(no lone low surrogate)"));
    }
    if (result.contains(QLatin1String("\n\n\n")))
        fail(helper, input, result, QStringLiteral("(no three line feeds)"));
    if (result != result.trimmed())
        fail(helper, input, result, QStringLiteral("(trimmed)"));
}

} // namespace

namespace {

// Only the opening and closing isolate of the helper itself may remain, around the rest.
void checkIsolated(const char* what, const QString& input, QString (*isolate)(const QString&),
                   QChar opening) {
    const QString shown = isolate(input);
    QString inner = shown;
    if (inner.startsWith(opening) && inner.endsWith(QChar(0x2069)) && inner.size() >= 2)
        inner = inner.mid(1, inner.size() - 2);
    if (inner != torvane::withoutBidiControls(inner))
        fail(what, input, shown);
    if (isolate(shown) != shown)
        fail(what, input, isolate(shown), shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool behindLongText = data[0] % 16 == 0;
    QString input = decodeWithTokens(data + 1, size - 1);
    if (behindLongText)
        input.prepend(QString(kReplyTextLimit - 10, QLatin1Char('x')));

    const QString stripped = torvane::stripBase64(input);
    const QString strippedLiterally = literalStripBase64(input);
    if (stripped != strippedLiterally)
        fail("stripBase64 differs from its patterns", input, stripped, strippedLiterally);
    checkShape("stripBase64", input, stripped, true);
    if (stripped.size() > kReplyTextLimit + 2 + kTruncatedNote.size())
        fail("stripBase64 over the cap", input, stripped);
    if (input.size() <= kReplyTextLimit - 4 && fenceCount(stripped) % 2 != 0)
        fail("stripBase64 left a fence open", input, stripped);

    if (!behindLongText) {
        const QString cleaned = torvane::cleanReportText(input);
        const QString cleanedLiterally = literalCleanReportText(input);
        if (cleaned != cleanedLiterally)
            fail("cleanReportText differs from its patterns", input, cleaned, cleanedLiterally);
        checkShape("cleanReportText", input, cleaned, false);
        checkIsolated("isolatedName", input, torvane::isolatedName, QChar(0x2068));
        checkIsolated("isolatedFileName", input, torvane::isolatedFileName, QChar(0x2066));
    }
    return 0;
}
