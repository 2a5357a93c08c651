/*
 * Table-driven checks of the text helpers. stripBase64 turns file elements holding at least 100
 * Base64 characters into Markdown data-URL images, removes other file, img and image elements and
 * hides a trailing unclosed file element. It also drops control characters, closes an odd fence,
 * squeezes blank lines, trims and caps the length. cleanReportText removes fenced blocks and
 * action elements and rewrites br tags, while isolatedName and isolatedFileName strip
 * bidirectional controls and isolate right-to-left text. Local helpers build Base64 bodies, both
 * element forms and wrapped data.
 */
#include "util/text_helpers.h"

#include <QTest>

using namespace torvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Yields length characters drawn only from the Base64 alphabet, with no padding or white space.
// Because 7 and 64 share no factor, i*7 walks all 64 letters, and the i/64 term shifts each block
// of 64 so the blocks differ: i=0 gives 'A', i=1 gives 'H', and i=64 gives (448+1)%64=1, 'B'.
QString base64Body(int length) {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString body;
    body.reserve(length);
    for (int i = 0; i < length; ++i)
        body.append(alphabet[(i * 7 + i / 64) % alphabet.size()]);
    return body;
}

QString imageElement(const QString& data, const QString& mime = QStringLiteral("image/png")) {
    return QStringLiteral("<file name=\"chart.png\" type=\"%1\">%2</file>").arg(mime, data);
}

QString markdownImage(const QString& data, const QString& mime = QStringLiteral("image/png")) {
    return QStringLiteral("![](data:%1;base64,%2)").arg(mime, data);
}

// Spreads line breaks and blanks through Base64 text, as mail-style encoders do.
QString wrapped(const QString& data) {
    QString out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // A separator goes before every 38th character: CR LF at multiples of 76, a blank and a
        // tab otherwise. So 120 characters get " \t" before index 38, CR LF before 76 and " \t"
        // before 114.
        if (i > 0 && i % 38 == 0)
            out.append(i % 76 == 0 ? QStringLiteral("\r\n") : QStringLiteral(" \t"));
        out.append(data[i]);
    }
    return out;
}

} // namespace

class TextHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void stripBase64Cases_data();
    void stripBase64Cases();
    void stripBase64CapsLength_data();
    void stripBase64CapsLength();
    void stripBase64LargeBodies();
    void cleanReportTextCases_data();
    void cleanReportTextCases();
    void manyUnclosedStartsStayLinear();
    void outsideNamesAreIsolated_data();
    void outsideNamesAreIsolated();
};

void TextHelpersTest::stripBase64Cases_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString data80 = base64Body(80);
    const QString data99 = base64Body(99);
    const QString data100 = base64Body(100);
    const QString data120 = base64Body(120);

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain text untouched") << "你好，**世界**\n\n- 一\n- 二"
                                          << "你好，**世界**\n\n- 一\n- 二";

    // inline images
    QTest::newRow("80 Base64 characters: dropped") << "图表如下：" + imageElement(data80) + "请查看"
                                                   << "图表如下：请查看";
    // 99 and 100 bracket the threshold: a body with fewer than 100 Base64 characters is dropped
    // with its element, while from 100 on it becomes an image set off by blank lines.
    QTest::newRow("99 characters: still dropped") << "a" + imageElement(data99) + "b"
                                                  << "ab";
    QTest::newRow("100 characters: an image") << "a" + imageElement(data100) + "b"
                                              << "a\n\n" + markdownImage(data100) + "\n\nb";
    // The separators from wrapped() are removed before the data URL is built, so the result holds
    // the unwrapped data120.
    QTest::newRow("120 characters with line breaks: white space leaves the data")
        << "图表如下：" + imageElement(wrapped(data120)) + "请查看"
        << "图表如下：\n\n" + markdownImage(data120) + "\n\n请查看";
    QTest::newRow("white space does not count towards 100")
        << "a" + imageElement(wrapped(data99)) + "b"
        << "ab";
    QTest::newRow("any case, single quotes, MIME type kept as written")
        << "<FILE NAME='p.jpg'\n TYPE='image/SVG+xml'>" + data120 + "</File>"
        << markdownImage(data120, QStringLiteral("image/SVG+xml"));
    QTest::newRow("two images each become one")
        << imageElement(data120) + "\n中间\n" + imageElement(data100, "image/webp")
        << markdownImage(data120) + "\n\n中间\n\n" + markdownImage(data100, "image/webp");
    QTest::newRow("image with text content: removed as a file element")
        << "a" + imageElement("这不是 Base64 <b>" + data120 + "</b>") + "b"
        << "ab";

    // other and unclosed file elements
    QTest::newRow("other file element removed")
        << "见附件<file name=\"a.txt\" type=\"text/plain\">第一行\n第二行</file>。"
        << "见附件。";
    QTest::newRow("file elements in any case, each to its own end")
        << "1<FILE>x</file>2<file data-x=1>y</FILE>3"
        << "123";
    QTest::newRow("a longer tag name is no file element") << "<filed>x</filed> <files>y</files>"
                                                          << "<filed>x</filed> <files>y</files>";
    // A file start with no closing tag after it hides everything from that start to the end of the
    // text.
    QTest::newRow("unclosed element at the end is hidden")
        << "正在生成报告<file name=\"report.pdf\">JVBERi0xLjQK"
        << "正在生成报告";
    QTest::newRow("closed one removed, the open one after it hidden")
        << "a<file name=\"x\">1</file>b<file name=\"y\">2"
        << "ab";
    QTest::newRow("open tag still being streamed, before its >") << "结果：<file\nname=\"y"
                                                                 << "结果：";
    // When a closing tag follows the last start, nothing is cut, and since this start forms no
    // element the text stays as written.
    QTest::newRow("a closing tag after the last start keeps the text") << "说明 <file x</file>"
                                                                       << "说明 <file x</file>";
    // The complete element is removed and only the last, unclosed start cuts, leaving "a  c" with
    // its two spaces. Trimming drops the blank that stood before the cut.
    QTest::newRow("only the last unclosed start cuts") << "a <file>b </file> c <file d"
                                                       << "a  c";
    QTest::newRow("<file followed by a letter is not an opening") << "see <filename> here"
                                                                  << "see <filename> here";

    // img and image tags
    QTest::newRow("img and image tags removed")
        << "a<img src=\"http://h/x.png\"/>b<IMAGE src='y'>c<img\nalt=1 >d"
        << "abcd";
    // The tag ends at its first '>' even inside a quoted value, so '2">b' is left behind.
    QTest::newRow("tag runs to its first >") << "a<img x=\"1>2\">b"
                                             << "a2\">b";
    QTest::newRow("longer tag names stay") << "<imgur/> <images>"
                                           << "<imgur/> <images>";
    QTest::newRow("img without > stays") << "a <img src="
                                         << "a <img src=";

    // control characters, fences, blank lines
    QTest::newRow("control characters") << QString::fromUtf8("a\x01"
                                                             "b\tc\rd\x0b"
                                                             "e\x0c"
                                                             "f\x1fg\x7f") +
                                               QChar(0) + "h"
                                        << QString::fromUtf8("ab\tc\rdefg\x7fh");
    QTest::newRow("one fence is closed") << "```python\nprint(1)"
                                         << "```python\nprint(1)\n```";
    QTest::newRow("two fences stay") << "```\nx\n```"
                                     << "```\nx\n```";
    QTest::newRow("three fences: closed") << "```a```b```"
                                          << "```a```b```\n```";
    // Back-ticks count in runs of three. Six make two fences, so nothing is added, while four make
    // one fence plus a lone back-tick, so a closing fence is appended.
    QTest::newRow("six back-ticks are two fences") << "x``````y"
                                                   << "x``````y";
    QTest::newRow("four back-ticks are one fence") << "x````y"
                                                   << "x````y\n```";
    // Runs of three or more line feeds become one blank line; CR LF runs are not squeezed.
    QTest::newRow("five line feeds become two") << "a\n\n\n\n\nb"
                                                << "a\n\nb";
    QTest::newRow("two line feeds stay, CR LF runs are not squeezed") << "a\n\nb\r\n\r\n\r\nc"
                                                                      << "a\n\nb\r\n\r\n\r\nc";
    QTest::newRow("trimmed, Unicode blanks too") << u"\u3000 \n a b\u00a0\n\n\n"_s << "a b";
    QTest::newRow("removals that leave only blanks") << " <img a> \n\n\n <image b> "
                                                     << "";
}

void TextHelpersTest::stripBase64Cases() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(stripBase64(input), expected);
}

// These rows assume a cap of 60000 UTF-16 units. Longer output is cut there and the note, which
// begins with two line feeds, is appended.
void TextHelpersTest::stripBase64CapsLength_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString note = QStringLiteral("\n\n…（内容过长已截断）");
    const QString x60000(60000, QLatin1Char('x'));

    QTest::newRow("exactly 60000 stays") << x60000 << x60000;
    QTest::newRow("70000 cut to 60000 with the note")
        << QString(70000, QLatin1Char('x')) << x60000 + note;
    // Worked: "```" plus 69997 'y' is 70000 units with one fence, so "\n```" is appended first.
    // The cut at 60000 then keeps "```" and 59997 'y' and loses the closing fence.
    QTest::newRow("the fence is closed before the cut, so the cut drops it")
        << "```" + QString(69997, QLatin1Char('y')) << "```" + QString(59997, 'y') + note;
    QTest::newRow("the cut counts UTF-16 units")
        << QString(35000, QChar(0x4E2D)) << QString(35000, QChar(0x4E2D));
    // 59999 'x' plus two emoji is 60003 units. Cutting at 60000 would split the first pair, so the
    // cut falls back to 59999 and both pairs go.
    QTest::newRow("a surrogate pair on the cut is kept whole")
        << QString(59999, QLatin1Char('x')) + u"😀😀"_s << QString(59999, 'x') + note;
    QTest::newRow("a pair ending on the cut is kept")
        << QString(59998, QLatin1Char('x')) + u"😀😀"_s
        << QString(59998, QLatin1Char('x')) + u"😀"_s + note;
    // Worked: 59990 'x' and 100 line feeds leave 10 line feeds inside the cut. The note's leading
    // two make a run of 12, which becomes two, so squeezing runs after the note is added.
    QTest::newRow("the note follows the cut; blank lines are squeezed after it")
        << QString(59990, 'x') + QString(100, '\n') + "z"
        << QString(59990, 'x') + "\n\n" + note.mid(2);
}

void TextHelpersTest::stripBase64CapsLength() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString result = stripBase64(input);
    QCOMPARE(result.size(), expected.size());
    QCOMPARE(result, expected);
}

void TextHelpersTest::stripBase64LargeBodies() {
    const QString data = base64Body(5 * 1024 * 1024);

    // A whole image of 5 MB becomes a data URL, which the length cap then cuts.
    const QString image = stripBase64("图：" + imageElement(wrapped(data)) + "完");
    const QString expectedStart = QStringLiteral("图：\n\n![](data:image/png;base64,");
    QVERIFY(image.startsWith(expectedStart));
    QVERIFY(image.endsWith(kTruncatedNote));
    QCOMPARE(image.size(), kReplyTextLimit + 2 + kTruncatedNote.size());
    // The 1000 units after the prefix equal the unwrapped data, so the separators added by
    // wrapped() were removed from the URL.
    QCOMPARE(image.mid(expectedStart.size(), 1000), data.left(1000));

    // The same body still streaming (no closing tag yet) shows nothing of the element.
    const QString streaming =
        "前文\n\n<file name=\"big.png\" type=\"image/png\">" + wrapped(data.left(3 * 1024 * 1024));
    // Without a closing tag the whole 3 MiB body is hidden, and the line feeds left before it are
    // trimmed, leaving only the text before the element.
    QCOMPARE(stripBase64(streaming), QStringLiteral("前文"));
}

void TextHelpersTest::cleanReportTextCases_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    // The language word matches in any case. The block goes with its fences, and the line feeds on
    // either side join into one blank line.
    QTest::newRow("JSON block in capitals removed")
        << "本周完成 3 项。\n```JSON\n{\"done\": 3}\n```\n下周计划"
        << "本周完成 3 项。\n\n下周计划";
    QTest::newRow("the four machine kinds")
        << "a```schedule\n0 9 * * 1\n```b```Evolve x```c```xml <a/>```d"
        << "abcd";
    QTest::newRow("any other fenced block") << "x```python\nprint()\n```y```\nplain\n```z"
                                            << "xyz";
    // Fences pair from the left. In "a```1```b```2" the first two enclose "1", and the third has
    // no partner, so it stays with the text after it.
    QTest::newRow("blocks pair from the left, an odd fence stays") << "a```1```b```2"
                                                                   << "ab```2";
    QTest::newRow("a machine block reaches to the next fence") << "a```json\n[1]\n```b```"
                                                               << "ab```";
    // Each br form becomes two spaces and a line feed, a Markdown hard line break. Capitals, a
    // self-closing slash and blanks or tabs before '>' are all accepted.
    QTest::newRow("br variants") << "a<br/>b<br>c<BR />d<br \t>e"
                                 << "a  \nb  \nc  \nd  \ne";
    QTest::newRow("not a br tag") << "<br/ > <brx> <b>"
                                  << "<br/ > <brx> <b>";
    QTest::newRow("paired action element with content")
        << "请审批<action:approve id=\"7\">预算 2 万\n元</action:approve>。谢谢"
        << "请审批。谢谢";
    QTest::newRow("action tags in any case, closing name may differ")
        << "a<ACTION:Run>x</Action:stop>b"
        << "ab";
    QTest::newRow("stray action tags") << "a<action:noop>b<action:>c<action:x/>d"
                                       << "abcd";
    // The empty closing tag closes nothing, so the element opened by <action:a> runs on to
    // </action:a> and takes x and y with it.
    QTest::newRow("an empty closing tag does not close") << "<action:a>x</action:>y</action:a>z"
                                                         << "z";
    QTest::newRow("unclosed action: only its tag goes") << "前<action:wait>正文"
                                                        << "前正文";
    QTest::newRow("fenced block with an action inside goes whole") << "a```\n<action:x>\n```b"
                                                                   << "ab";
    // Worked: <br> becomes "  \n", which with the three line feeds after it makes a run of four,
    // squeezed to two. So br replacement happens before squeezing.
    QTest::newRow("br then squeezing") << "a<br>\n\n\nb"
                                       << "a  \n\nb";
    QTest::newRow("trimmed") << "\n\n  内容  \n\n"
                             << "内容";
}

void TextHelpersTest::cleanReportTextCases() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(cleanReportText(input), expected);
}

// Each start below that has no end would, rescanned to the end of the text, make these calls
// take hours; done right they take milliseconds.
void TextHelpersTest::manyUnclosedStartsStayLinear() {
    const int starts = 100000;
    // No ">" anywhere after the file and img starts; only the last file start cuts the text.
    const QString unit = QStringLiteral("<file name=\"a\" type=\"image/png\"<img src=1 ");
    // kept is the text up to the last file start. The img starts before it have no '>' and stay,
    // and the result is then capped like any long text.
    const QString kept = "a" + unit.repeated(starts - 1);
    QCOMPARE(stripBase64("a" + unit.repeated(starts)),
             kept.left(kReplyTextLimit) + "\n\n" + kTruncatedNote);
    // Action elements that never close: each opening tag goes as a stray tag.
    const QString report = "a" + QStringLiteral("<action:x>正文").repeated(starts) + "</action:>";
    // Each opening tag goes as a stray tag, and the final empty closing tag closes nothing and
    // stays.
    QCOMPARE(cleanReportText(report), "a" + QStringLiteral("正文").repeated(starts) + "</action:>");
}

void TextHelpersTest::outsideNamesAreIsolated_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("isolated");     // as a name
    QTest::addColumn<QString>("isolatedFile"); // as a file name
    // Names are wrapped in FSI and file names in LRI, each closed by PDI. The rows expect this
    // only when the text holds right-to-left characters.
    const QString fsi = QStringLiteral("\u2068");
    const QString lri = QStringLiteral("\u2066");
    const QString pdi = QStringLiteral("\u2069");
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("ordinary") << u"报价单.pdf"_s << u"报价单.pdf"_s << u"报价单.pdf"_s;
    // The embedding and override controls U+202A to U+202E, the isolates U+2066 to U+2069 and the
    // marks U+200E, U+200F and U+061C are all stripped, balanced or not.
    QTest::newRow("override hiding the extension")
        << u"报告\u202Etxt.exe"_s << u"报告txt.exe"_s << u"报告txt.exe"_s;
    QTest::newRow("embeddings and pops")
        << u"\u202Ba\u202Ab\u202C\u202Dc\u202C"_s << u"abc"_s << u"abc"_s;
    QTest::newRow("unbalanced isolates")
        << u"a\u2067b\u2066c\u2069\u2069\u2069"_s << u"abc"_s << u"abc"_s;
    QTest::newRow("marks") << u"x\u200Fy\u061Cz\u200E"_s << u"xyz"_s << u"xyz"_s;
    QTest::newRow("Arabic") << u"سارة"_s << fsi + u"سارة"_s + pdi << lri + u"سارة"_s + pdi;
    QTest::newRow("Hebrew file behind an override")
        << u"\u202Eדוח.exe"_s << fsi + u"דוח.exe"_s + pdi << lri + u"דוח.exe"_s + pdi;
    QTest::newRow("Arabic digits") << u"٣٤"_s << fsi + u"٣٤"_s + pdi << lri + u"٣٤"_s + pdi;
    // U+10800 lies outside the Basic Multilingual Plane, so the direction check must read the
    // surrogate pair as one character to see it as right-to-left.
    QTest::newRow("right-to-left beyond the first plane")
        << u"\U00010800x"_s << fsi + u"\U00010800x"_s + pdi << lri + u"\U00010800x"_s + pdi;
}

void TextHelpersTest::outsideNamesAreIsolated() {
    QFETCH(QString, name);
    QFETCH(QString, isolated);
    QFETCH(QString, isolatedFile);
    QCOMPARE(isolatedName(name), isolated);
    QCOMPARE(isolatedFileName(name), isolatedFile);
    // Isolating twice changes nothing more.
    QCOMPARE(isolatedName(isolatedName(name)), isolated);
    QCOMPARE(isolatedFileName(isolatedFileName(name)), isolatedFile);
}

QTEST_GUILESS_MAIN(TextHelpersTest)
#include "tst_text_helpers.moc"
