/*
 * Qt Test suite for the message body: how inline file blocks become data-image markdown, how
 * MarkdownView draws text and pictures, how pictures are decoded, fetched and bounded, how
 * SafeMarkdown and MessageBody fall back to plain text or to RenderErrorView, and how streamed
 * text is throttled and sliced. Before each slot, init builds a fresh ClientEnvironment and an
 * AppState signed in over http, and it clears the process-wide RemoteImageLoader, PictureCache and
 * last markdown source. Without that, a picture fetched, failed or cached in one test would change
 * the request counts and timings of the next. After each slot, cleanup removes the build and site
 * hooks, so a throwing hook cannot leak into later tests. The helpers in the anonymous namespace
 * build payloads of known size and probe the pixels that views paint.
 */
#include "api/api_error.h"
#include "platform/native_services.h"
#include "platform/timing.h"
#include "platform/url_launcher.h"
#include "session/app_state.h"
#include "support/client_environment.h"
#include "support/fake_server_thread.h"
#include "support/fake_tenant_server.h"
#include "support/gui_step_monitor.h"
#include "support/open_watch.h"
#include "support/resident_memory.h"
#include "support/test_images.h"
#include "support/thread_cpu_clock.h"
#include "workbench/message_body/document_band.h"
#include "workbench/message_body/image_preview_dialog.h"
#include "workbench/message_body/image_source.h"
#include "workbench/message_body/inline_file_images.h"
#include "workbench/message_body/markdown_style.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/message_body/remote_image_loader.h"
#include "workbench/message_body/render_error_view.h"
#include "workbench/message_body/render_throttle.h"
#include "workbench/message_body/streaming_picture.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

#include <sys/resource.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Returns exactly count characters of valid base64 by cycling through the 64-letter alphabet. For
// count 66 that is A to Z, a to z, 0 to 9, "+", "/", then "A" and "B" again. Exact lengths let the
// rows probe the 100-character threshold for file blocks.
QString base64Chars(int count) {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString out;
    for (int i = 0; i < count; ++i)
        out.append(alphabet[i % alphabet.size()]);
    return out;
}

// Lists the size of every image the view holds, in document order. An invalid QSize stands for a
// picture the view does not show, which is how most rows below express a failure.
QList<QSize> imageSizes(const MarkdownView* view) {
    QList<QSize> out;
    for (const MarkdownView::Image& image : view->images())
        out.append(image.size);
    return out;
}

// The centre of the first picture drawn by the view (after it was painted).
QPoint firstImageCentre(MarkdownView* view) {
    // Grabbing paints the view first, so imageAt answers for pictures that have actually been
    // drawn rather than merely laid out.
    view->grab();
    // Scans every second pixel, row by row, so the first hit found is the topmost point of the
    // first picture.
    for (int y = 0; y < view->height(); y += 2) {
        for (int x = 0; x < view->width(); x += 2) {
            if (view->imageAt(QPoint(x, y))) {
                QPoint end(x, y);
                // Walks diagonally in 2 px steps while still on the picture, to reach its far
                // side; the midpoint of the two points is taken as the centre.
                while (view->imageAt(end + QPoint(2, 2)))
                    end += QPoint(2, 2);
                return (QPoint(x, y) + end) / 2;
            }
        }
    }
    // (-1, -1) means nothing was drawn; callers check x < 0 before using the point.
    return {-1, -1};
}

void layOut(QWidget* view, int width = 400) {
    // Sizes the widget to its height for this width, at least 1 px, so a view whose content takes
    // no space still gets a valid size.
    view->resize(width, std::max(1, view->heightForWidth(width)));
}

ImagePreviewDialog* previewIn(QWidget* window) {
    // findChild searches children recursively and returns nullptr when no preview dialog is open.
    return window->findChild<ImagePreviewDialog*>();
}

// A 5000 x 5000 lossless WebP of one colour: about 1 KB that decodes to 95 MB.
const QByteArray& bombWebp() {
    // A function-local static: it is built once per process and shared by every row that uses it.
    static const QByteArray bytes = webpBytes(5000, 5000);
    return bytes;
}

// The largest WebP shown: Qt's reader decodes it whole (61 MB) for any size drawn.
const QColor kLargestColour(30, 160, 90);
const QByteArray& largestWebp() {
    // 4000 x 4000 pixels at 4 bytes each is the 61 MB in the comment above; dataImages expects it
    // to be accepted, at the largest size allowed.
    static const QByteArray bytes = webpBytes(4000, 4000, kLargestColour);
    return bytes;
}

// The colour drawn at the centre of the view's first picture (once painted).
QColor colourOfFirstPicture(MarkdownView* view) {
    // An invalid QColor is returned while no picture is drawn yet, so a QTRY_COMPARE on the colour
    // keeps waiting.
    const QPoint centre = firstImageCentre(view);
    // The view is grabbed again here, so the pixel comes from the latest paint and not from the
    // one firstImageCentre made.
    return centre.x() < 0 ? QColor() : QColor(view->grab().toImage().pixel(centre));
}

// The message that froze the client: a header of 128 columns, its delimiter row and 19,500
// rows of one cell each, which md4c fills up to 128 cells: 2.5 million cells from 59,000
// characters.
QString tableOfMillionsOfCells() {
    // Lengths: the header is 128 * 2 + 2 = 258 characters, the delimiter row 128 * 4 + 2 = 514 and
    // the rows 19,500 * 3 = 58,500, which makes 59,272 in all. That stays under the 60,000 checked
    // by oversizedTableShowsPlainText.
    return QStringLiteral("|h").repeated(128) + QStringLiteral("|\n") +
           QStringLiteral("|---").repeated(128) + QStringLiteral("|\n") +
           QStringLiteral("|x\n").repeated(19500);
}

// The most memory this process has held so far, in MB.
long peakMemoryMb() {
    // getrusage reports the peak resident set of the whole process; ru_maxrss is in kilobytes on
    // Linux, hence the division by 1024. The peak never falls, so callers compare it with an
    // earlier reading.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

// QtTest runs each private slot as a test, runs init before and cleanup after every one, and feeds
// a slot the rows of its _data slot.
class MessageBodyTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void inlineFileImages_data();
    void inlineFileImages();
    void hasInlineFileImage_data();
    void hasInlineFileImage();
    void isSvgUrl_data();
    void isSvgUrl();

    void blankBodiesTakeNoSpace_data();
    void blankBodiesTakeNoSpace();
    void bodyShowsItsInlineImage();
    void dataImages_data();
    void dataImages();
    void paragraphTextIsTranslucentBlack();
    void imageIsDrawnRoundedWithMargins();
    void bandsAreDrawnAsQtDrawsTheDocument_data();
    void bandsAreDrawnAsQtDrawsTheDocument();
    void localSourcesAreNeverRead_data();
    void localSourcesAreNeverRead();
    void rawHtmlIsShownAndNeverFetched();
    void remoteImageIsFetchedOnce();
    void remoteFailuresTakeNoSpace_data();
    void remoteFailuresTakeNoSpace();
    void slowRemoteImageGivesUp();
    void linksAreInert();
    void clickOnImageOpensPreview();
    void previewOfUndecodableSourceShowsNothing_data();
    void previewOfUndecodableSourceShowsNothing();
    void previewOfALargePictureShowsOnceDecoded();
    void previewOpensAtItsSizeOrFitted_data();
    void previewOpensAtItsSizeOrFitted();

    void picturesAreDecodedOnlyWhereAndAsLargeAsDrawn();
    void costlyPicturesAreDecodedInTheBackground();
    void aMessageShowsAtMostItsPictureCap();
    void damagedLargePictureGivesUpItsSpace();
    void svgEmbeddedPicturesAreBounded_data();
    void svgEmbeddedPicturesAreBounded();
    void svgIsDecodedOnlyWhenDrawn();
    void plainHttpPicturesOnlyUnderAnHttpServer_data();
    void plainHttpPicturesOnlyUnderAnHttpServer();
    void httpsSessionNeverFetchesAnHttpPicture();
    void failedUrlsAreRememberedUpToACap();
    void fetchedPicturesAreCheckedOffTheGuiThread();

    void failedBuildFallsBackToPlainText();
    void emptySourceShowsEllipsis();
    void renderErrorView_data();
    void renderErrorView();
    void installationsEndInAnyOrder();
    void guardedGivesTheErrorView();
    void failedBodyRenderShowsTheErrorView();
    void oversizedTableShowsPlainText();
    void ordinaryTableStillRenders();
    void streamedOversizedTableStaysPlain();
    void longReplyIsReadableToItsLastLine_data();
    void longReplyIsReadableToItsLastLine();
    void plainTextWrapsAtWords_data();
    void plainTextWrapsAtWords();
    void streamingDataPictureShowsItsPlace_data();
    void streamingDataPictureShowsItsPlace();
    void streamingDataPictureShowsItsPlaceInPlainText();
    void streamingPictureIsOnlyAnUnfinishedOneAtTheEnd_data();
    void streamingPictureIsOnlyAnUnfinishedOneAtTheEnd();

    void renderIntervals_data();
    void renderIntervals();
    void slowStreamRendersByTheLine_data();
    void slowStreamRendersByTheLine();
    void streamedBodyMatchesOneRender();
    void streamedFileBlockNeverShowsItsPayload();
    void largeJumpIsShownInSlices();
    void placedBodyLaysOutOnceAtItsWidth();
    void idealWidthIsTheNaturalWidth();

private:
    // Created afresh for each test; the 0.05 passed in init scales the client's time limits, as
    // slowRemoteImageGivesUp works out.
    std::unique_ptr<ClientEnvironment> env_;
    // The session's server URL decides which remote pictures may be fetched: tests switch it
    // between http and https.
    std::unique_ptr<AppState> session_;
};

void MessageBodyTest::init() {
    // 0.05 is the time scale: the loader's 30 s limit becomes 1.5 s here.
    env_ = std::make_unique<ClientEnvironment>(0.05);
    // Signed in to a server over http, as the fake servers of these tests are.
    session_ = std::make_unique<AppState>();
    session_->server = QStringLiteral("http://127.0.0.1/torvane");
    // The loader and the cache are singletons that outlive a test; clearing them keeps request
    // counts and cache sizes per test.
    RemoteImageLoader::instance().clear();
    PictureCache::instance().clear();
    // The last markdown source is process-wide as well; tests compare it to the exact text they
    // rendered.
    clearLastMarkdownSource();
}

void MessageBodyTest::cleanup() {
    // Hooks are dropped first, so a hook that throws, installed by a test that failed early,
    // cannot break the tests after it.
    MarkdownDocumentBuilder::setBuildHookForTesting({});
    RenderErrorView::setSiteHookForTesting({});
    // The session goes before the environment it was created under, the reverse of their
    // construction in init.
    session_.reset();
    env_.reset();
}

// --- inline <file> blocks

void MessageBodyTest::inlineFileImages_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // 100 base64 characters is the least a file block's payload may hold to become a picture; 99
    // is just under it.
    const QString p100 = base64Chars(100);
    const QString p99 = base64Chars(99);
    QTest::newRow("99 characters: dropped")
        << "a<file name='x.png' type='image/png'>" + p99 + "</file>b"
        << "ab";
    // The picture gets blank lines on both sides, so markdown reads it as a paragraph of its own
    // between the surrounding text.
    QTest::newRow("100 characters: image between blank lines")
        << "a<file name='x.png' type='image/png'>" + p100 + "</file>b"
        << "a\n\n![](data:image/png;base64," + p100 + ")\n\nb";
    QTest::newRow("double quotes, spaces around")
        << "<file  name=\"图.jpg\"\ttype=\"image/jpeg\" >" + p100 + "</file>"
        << "\n\n![](data:image/jpeg;base64," + p100 + ")\n\n";
    // Line breaks inside the payload, including a CRLF pair, are dropped before the payload is
    // used, so the 100 characters join up again.
    QTest::newRow("payload over several lines")
        << "<file name='x.png' type='image/png'>\n" + p100.left(60) + "\r\n" + p100.mid(60) +
               "\n</file>"
        << "\n\n![](data:image/png;base64," + p100 + ")\n\n";
    // 49 + 49 characters are 98 once the line breaks are removed, below the 100 needed, so the
    // whole block goes.
    QTest::newRow("98 characters and two line breaks: too short")
        << "<file name='x.png' type='image/png'>" + base64Chars(49) + "\n" + base64Chars(49) +
               "\n</file>"
        << "";
    QTest::newRow("upper case block keeps its type as written")
        << "<FILE NAME='X.PNG' TYPE='IMAGE/PNG'>" + p100 + "</FILE>"
        << "\n\n![](data:IMAGE/PNG;base64," + p100 + ")\n\n";
    // A block that is not an image is removed together with its content, whatever type it names.
    QTest::newRow("non-image block removed")
        << "x<file name='a.txt' type='text/plain'>hello</file>y"
        << "xy";
    QTest::newRow("any other file block removed")
        << "x<file id=\"7\">whatever <b>it</b> holds</file>y"
        << "xy";
    QTest::newRow("image type with non-base64 payload removed")
        << "x<file name='a.png' type='image/png'>not base64!</file>y"
        << "xy";
    // An unfinished block is cut from its opening to the end of the text, so a payload still
    // streaming never shows as text.
    QTest::newRow("unfinished block cut") << "text <file name='a.png' type='image/png'>AAAA"
                                          << "text ";
    QTest::newRow("unfinished opening tag cut") << "text <file name='a.p"
                                                << "text ";
    // The opening counts once whitespace or ">" follows "<file".
    QTest::newRow("too early to tell") << "text <file"
                                       << "text <file";
    QTest::newRow("another tag") << "text <filed x"
                                 << "text <filed x";
    QTest::newRow("bare opening cut") << "text <file>AAAA"
                                      << "text ";
    QTest::newRow("cut after a finished image")
        << "<file name='x.png' type='image/png'>" + p100 + "</file> and <file name='y"
        << "\n\n![](data:image/png;base64," + p100 + ")\n\n and ";
    QTest::newRow("unfinished after finished, with whitespace")
        << "<file name='a' type='text/plain'>x</file> then <file\nname='b.png'>AA"
        << " then ";
    QTest::newRow("closing tag of another case does not count for the cut") << "a <FILE>b</FILE"
                                                                            << "a ";
    // A word that merely begins with "file" is left alone.
    QTest::newRow("word after <file is no block") << "<filesystem> stays"
                                                  << "<filesystem> stays";
    QTest::newRow("no blocks") << "普通文本 with <b>tags</b>"
                               << "普通文本 with <b>tags</b>";
}

void MessageBodyTest::inlineFileImages() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Qualified with torvane:: so the free function is called, not this test slot of the same
    // name.
    QCOMPARE(torvane::inlineFileImages(text), expected);
}

void MessageBodyTest::hasInlineFileImage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("99") << "<file name='x.png' type='image/png'>" + base64Chars(99) + "</file>"
                        << false;
    QTest::newRow("100") << "<file name='x.png' type='image/png'>" + base64Chars(100) + "</file>"
                         << true;
    // The same input that inlineFileImages drops is reported as holding an image here, as the
    // expected values of the two tables show.
    QTest::newRow("98 and two line breaks")
        << "<file name='x.png' type='image/png'>" + base64Chars(49) + "\n" + base64Chars(49) +
               "\n</file>"
        << true;
    QTest::newRow("upper case") << "<FILE NAME=\"A\" TYPE=\"IMAGE/GIF\">" + base64Chars(120) +
                                       "</FILE>"
                                << true;
    QTest::newRow("not an image") << "<file name='x' type='text/plain'>" + base64Chars(200) +
                                         "</file>"
                                  << false;
    // Without its closing tag a block is not counted, however long its payload is.
    QTest::newRow("unclosed") << "<file name='x.png' type='image/png'>" + base64Chars(200) << false;
    QTest::newRow("markdown image is no file block") << "![](data:image/png;base64,AAAA)" << false;
}

void MessageBodyTest::hasInlineFileImage() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(torvane::hasInlineFileImage(text), expected);
}

void MessageBodyTest::isSvgUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    // The rows show that the test looks at the path's extension alone, in any case, and ignores
    // the query and the fragment.
    QTest::newRow("upper case, query and fragment") << "https://h/a.SVG?x=1#f" << true;
    QTest::newRow("fragment only") << "https://h/a.svg#x" << true;
    QTest::newRow("fragment holding a query") << "https://h/a.svg#x?y" << true;
    // ".svg" must end the path: a later extension wins.
    QTest::newRow("svg.png") << "https://h/a.svg.png" << false;
    QTest::newRow("svg only in the query") << "https://h/a.png?f=.svg" << false;
    QTest::newRow("plain") << "https://h/pic.svg" << true;
}

void MessageBodyTest::isSvgUrl() {
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(torvane::isSvgUrl(url), expected);
}

// --- the body and its pictures

void MessageBodyTest::blankBodiesTakeNoSpace_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    // U+3000, the ideographic space, counts as whitespace like the others.
    QTest::newRow("whitespace") << " \n\t \u3000 ";
    QTest::newRow("only a non-image file block") << "<file name='a.txt' type='text/plain'>x</file>";
    QTest::newRow("only a too short image")
        << "\n<file name='x.png' type='image/png'>" + base64Chars(99) + "</file>\n";
    // A block still open at the end is cut away, which leaves nothing to show.
    QTest::newRow("only a block still streaming") << "<file name='x.png' type='image/png'>AAAA";
}

void MessageBodyTest::blankBodiesTakeNoSpace() {
    QFETCH(QString, text);
    // A sentinel: if the blank body rendered any markdown, the last markdown source would no
    // longer read "before".
    setLastMarkdownSource(QStringLiteral("before"));
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // Zero margins, so the layout adds no size that could hide the body's own zero size hint.
    layout->setContentsMargins(0, 0, 0, 0);
    // Owned by host through the layout, so it is deleted with host.
    auto* body = new MessageBody(text);
    layout->addWidget(body);
    host.resize(300, 200);
    host.show();
    QVERIFY(body->isBlank());
    QCOMPARE(body->sizeHint(), QSize(0, 0));
    // A blank body holds no markdown widget at all, not just an empty one.
    QCOMPARE(body->markdown(), nullptr);
    // Nothing was rendered as markdown.
    QCOMPARE(lastMarkdownSource(), std::optional<QString>(QStringLiteral("before")));
    // Something to show later brings the markdown in; blank again hides it.
    body->setText(QStringLiteral("now **text**"));
    QVERIFY(!body->isBlank());
    QVERIFY(body->sizeHint().height() > 0);
    QCOMPARE(lastMarkdownSource(), std::optional<QString>(QStringLiteral("now **text**")));
    // Setting the blank text back hides the markdown again, and the size hint returns to zero.
    body->setText(text);
    QVERIFY(body->isBlank());
    QCOMPARE(body->sizeHint(), QSize(0, 0));
}

void MessageBodyTest::bodyShowsItsInlineImage() {
    const QByteArray png = pngBytes(48, 24);
    const QString base64 = QString::fromLatin1(png.toBase64());
    // The payload is split by a newline after 50 characters, so the test also covers a payload
    // laid out over lines.
    MessageBody body(QStringLiteral("看这张图：<file name='chart.png' type='image/png'>") +
                     base64.left(50) + QStringLiteral("\n") + base64.mid(50) +
                     QStringLiteral("</file>完毕"));
    QVERIFY(body.markdown());
    MarkdownView* view = body.markdown()->markdownView();
    QVERIFY(view);
    // 48 x 24 is under the fitting bounds, so the picture keeps its natural size.
    QCOMPARE(imageSizes(view), QList<QSize>{QSize(48, 24)});
    const QString plain = view->document()->toPlainText();
    QVERIFY(plain.contains(QStringLiteral("看这张图：")));
    QVERIFY(plain.contains(QStringLiteral("完毕")));
    // Neither the payload nor the file name reaches the visible text.
    QVERIFY(!plain.contains(base64.left(20)));
    QVERIFY(!plain.contains(QStringLiteral("chart.png")));
}

void MessageBodyTest::dataImages_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("size");
    QTest::newRow("small png") << dataUri("image/png", pngBytes(40, 20)) << QSize(40, 20);
    // Going by the rows, a picture is scaled with its aspect kept to at most 320 px wide and 300
    // px tall. 1000 x 1000 is held by the height (300 x 300), 1000 x 100 by the width (320 x 32),
    // and 960 x 600 by the width (320 x 200).
    QTest::newRow("large png fitted")
        << dataUri("image/png", pngBytes(1000, 1000)) << QSize(300, 300);
    QTest::newRow("wide png fitted") << dataUri("image/png", pngBytes(1000, 100)) << QSize(320, 32);
    QTest::newRow("svg") << dataUri("image/svg+xml", svgBytes(64, 32)) << QSize(64, 32);
    QTest::newRow("svg, media in upper case")
        << dataUri("IMAGE/SVG+XML", svgBytes(64, 32)) << QSize(64, 32);
    QTest::newRow("large svg fitted")
        << dataUri("image/svg+xml", svgBytes(960, 600)) << QSize(320, 200);
    QTest::newRow("no comma") << "data:image/png;base64" << QSize();
    QTest::newRow("bad base64") << "data:image/png;base64,@@@@####" << QSize();
    QTest::newRow("not a picture") << dataUri("image/png", "hello, world") << QSize();
    // The bytes must be the kind the media type claims: SVG text labelled as PNG is refused.
    QTest::newRow("svg bytes claimed as png") << dataUri("image/png", svgBytes(20, 20)) << QSize();
    // About 1 KB of data that would decode to 95 MB: it is refused before decoding, and the
    // picture takes no place.
    QTest::newRow("webp that decodes whole, over its cap")
        << dataUri("image/webp", bombWebp()) << QSize();
    QTest::newRow("webp at its cap") << dataUri("image/webp", largestWebp()) << QSize(300, 300);
    // A message's SVG is checked where it is shown: it is held to a size that takes little.
    QTest::newRow("xml that is no svg")
        << dataUri("image/svg+xml", "<html xmlns=\"http://www.w3.org/1999/xhtml\" width=\"20\" "
                                    "height=\"20\"><svg width=\"20\" height=\"20\"/></html>")
        << QSize();
    // With no width or height, the view box's 120 x 60 gives the size.
    QTest::newRow("svg sized by its view box")
        << dataUri("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                    "viewBox=\"0 0 120 60\"><rect width=\"9\" height=\"9\"/></svg>")
        << QSize(120, 60);
    // 300 KB is refused while 200 KB below is shown, so a message's data SVG is held to a size
    // between the two.
    QTest::newRow("svg of 300 KB")
        << dataUri("image/svg+xml",
                   svgBytes(64, 32, "<desc>" + QByteArray(300 * 1024, 'x') + "</desc>"))
        << QSize();
    QTest::newRow("svg within its size")
        << dataUri("image/svg+xml",
                   svgBytes(64, 32, "<desc>" + QByteArray(200 * 1024, 'x') + "</desc>"))
        << QSize(64, 32);
}

void MessageBodyTest::dataImages() {
    QFETCH(QString, source);
    QFETCH(QSize, size);
    // The decoder drops whitespace in the payload (a markdown URL cannot hold any).
    QString spaced = source;
    if (spaced.size() > 40)
        spaced.insert(40, QStringLiteral("\n \t"));
    const PicturePtr decoded = dataPicture(spaced);
    // The direct decode, fitted, must give the size the view gives for the same source, or no size
    // when decoding fails.
    QCOMPARE(decoded ? fitInlineImage(decoded->naturalSize()) : QSize(), size);
    MarkdownView view;
    view.setSource(QStringLiteral("![](") + source + QStringLiteral(")"));
    QCOMPARE(imageSizes(&view), QList<QSize>{size});
    layOut(&view);
    // A picture that shows adds itself and 8 px above and below; one that does not adds
    // (almost) nothing.
    if (size.isValid())
        QVERIFY2(view.height() >= size.height() + 16, qPrintable(QString::number(view.height())));
    else
        QVERIFY2(view.height() < 6, qPrintable(QString::number(view.height())));
}

// Paragraph text is black at 87 % over whatever is behind it, never solid black.
void MessageBodyTest::paragraphTextIsTranslucentBlack() {
    QWidget backdrop;
    // The white fill makes the result predictable: text colour over white.
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, Qt::white);
    backdrop.setPalette(palette);
    // A child of the backdrop, so grabbing the backdrop composes the text over the white behind
    // it.
    auto* view = new MarkdownView(&backdrop);
    // Dense CJK glyphs give fully covered pixels, so the darkest pixel shows the text colour
    // itself rather than antialiasing.
    view->setSource(QStringLiteral("一二三四五六七八九十王三工"));
    layOut(view);
    backdrop.resize(view->size());
    const QImage image = backdrop.grab().toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    // Full coverage of 87 % black on white is 255 * 0.13 = 33.
    QVERIFY2(darkest >= 28 && darkest <= 40, qPrintable(QString::number(darkest)));
}

void MessageBodyTest::imageIsDrawnRoundedWithMargins() {
    MarkdownView view;
    const QColor red(220, 30, 30);
    view.setSource(QStringLiteral("![](") + dataUri("image/png", pngBytes(100, 60, red)) +
                   QStringLiteral(")"));
    layOut(&view);
    const QImage image = view.grab().toImage();
    int firstRedRow = -1;
    for (int y = 0; y < image.height() && firstRedRow < 0; ++y) {
        // Column 50 is the middle of the 100 px picture, away from the rounded corners.
        if (QColor(image.pixel(50, y)) == red)
            firstRedRow = y;
    }
    // The first red row is 8: the margin above the picture.
    QCOMPARE(firstRedRow, 8);
    QCOMPARE(QColor(image.pixel(50, 8 + 30)), red);
    // The corners are cut by the radius of 10.
    QVERIFY(QColor(image.pixel(0, 8)) != red);
    QVERIFY(QColor(image.pixel(99, 8 + 59)) != red);
    // (10, 18) is the centre of the corner's circle, so it is inside the picture and red.
    QCOMPARE(QColor(image.pixel(10, 8 + 10)), red);
    // The view is exactly the picture's 60 px plus the two 8 px margins.
    QCOMPARE(view.height(), 60 + 16);
}

void MessageBodyTest::bandsAreDrawnAsQtDrawsTheDocument_data() {
    QTest::addColumn<QString>("markdown");
    const QString table =
        QStringLiteral("| 区域 | 订单数 |\n|---|---:|\n| 华东 | 120 |\n| 华南 | 98 |\n"
                       "| 华北 | **76** |\n");
    QTest::newRow("paragraphs and headings")
        << QStringLiteral("# 周报\n\n本周**订单**增长，`code` 与 [链接](https://example.com)。\n\n"
                          "## 明细\n\n") +
               QStringLiteral("很长的一段文字，会折成好几行。").repeated(12);
    QTest::newRow("tables between paragraphs") << QStringLiteral("开头\n\n") + table +
                                                      QStringLiteral("\n中间\n\n") + table +
                                                      QStringLiteral("\n结尾");
    // The table is turned into quoted lines by prefixing "> " to its first line and after every
    // line break.
    QTest::newRow("code, quote with a table, lists")
        << QStringLiteral("```sql\nSELECT 1;\nSELECT 2;\n```\n\n> 引用\n>\n") +
               QString(table)
                   .replace(QStringLiteral("\n|"), QStringLiteral("\n> |"))
                   .prepend(QStringLiteral("> ")) +
               QStringLiteral("\n- 一\n  - 二\n1. 三\n- [x] 四\n\n---\n\n末尾");
    QTest::newRow("picture and a cell of several lines")
        << QStringLiteral("前\n\n![](") + pngDataUri(120, 70) +
               QStringLiteral(")\n\n| 甲 | 乙 |\n|---|---|\n| 一行 | ") +
               QStringLiteral("很长的单元格内容").repeated(6) +
               QStringLiteral(" |\n| 二 | 三 |\n\n后");
}

// The view draws only the blocks of the band it paints; what it draws is what Qt's own
// document layout draws there.
void MessageBodyTest::bandsAreDrawnAsQtDrawsTheDocument() {
    QFETCH(QString, markdown);
    MarkdownView view;
    view.setSource(markdown);
    // Laid out at 360 px, the width of the images drawn below.
    view.resize(360, view.heightForWidth(360));
    QTextDocument* document = view.document();
    const int height = int(std::ceil(document->size().height()));
    QVERIFY(height > 60);
    // Draws the document into a white image clipped to band, with Qt's own layout or with
    // drawDocumentBand. Qt is given black text in its palette, the same colour drawDocumentBand is
    // passed, so the two must match pixel for pixel.
    const auto drawn = [&](const QRect& band, bool byQt) {
        QImage image(360, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(band);
        if (byQt) {
            QAbstractTextDocumentLayout::PaintContext context;
            // The clip in the context lets Qt skip blocks outside the band, as drawDocumentBand is
            // meant to.
            context.clip = band;
            context.palette.setColor(QPalette::Text, Qt::black);
            document->documentLayout()->draw(&painter, context);
        } else {
            drawDocumentBand(painter, *document, band, Qt::black);
        }
        return image;
    };
    // The whole document, then a 37 px band a third down, an 11 px band across the middle and the
    // last 50 px; the small bands cut through lines, tables and pictures.
    for (const QRect& band : {QRect(0, 0, 360, height), QRect(0, height / 3, 360, 37),
                              QRect(0, height / 2 - 5, 360, 11), QRect(0, height - 50, 360, 50)}) {
        const QImage ours = drawn(band, false);
        QVERIFY2(
            ours == drawn(band, true),
            qPrintable(QStringLiteral("band at %1, %2 px tall").arg(band.y()).arg(band.height())));
        // The full band must differ from a draw with an empty clip, so two images that are both
        // blank cannot pass as equal.
        if (band.height() == height) // something was drawn at all
            QVERIFY(ours != drawn(QRect(), false));
    }
}

void MessageBodyTest::localSourcesAreNeverRead_data() {
    // "%1" stands for the file's absolute path; an SVG row shows `svg` as a data: image.
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("shows");
    // Each row names the same real file, by URL, by path, relatively, with alt text, in raw HTML,
    // as a Qt resource or from inside an SVG. None may read it, and only an SVG whose embedded
    // picture is itself data shows.
    QTest::newRow("file URL") << "![](file://%1)" << QByteArray() << false;
    QTest::newRow("absolute path") << "![](%1)" << QByteArray() << false;
    QTest::newRow("relative path") << "![](secret.png)" << QByteArray() << false;
    QTest::newRow("with alt text") << "![x](file://%1)" << QByteArray() << false;
    QTest::newRow("raw html img") << "<img src=\"file://%1\">" << QByteArray() << false;
    QTest::newRow("qrc resource") << "![](qrc:/icons/error.svg)" << QByteArray() << false;
    QTest::newRow("svg naming a file")
        << QString() << svgBytes(20, 20, "<image href=\"file://%1\" width=\"10\" height=\"10\"/>")
        << false;
    QTest::newRow("svg naming a relative file")
        << QString()
        << svgBytes(20, 20, "<image xlink:href=\"secret.png\" width=\"9\" height=\"9\"/>") << false;
    QTest::newRow("svg hiding the scheme in an entity")
        << QString()
        << svgBytes(20, 20, "<image href=\"&#102;ile://%1\" width=\"9\" height=\"9\"/>") << false;
    // A picture embedded in the SVG names no file: it shows.
    QTest::newRow("svg embedding a png")
        << QString()
        << svgBytes(20, 20,
                    "<image xlink:href=\"data:image/png;base64," + pngBytes(4, 4).toBase64() +
                        "\" width=\"10\" height=\"10\"/>")
        << true;
}

void MessageBodyTest::localSourcesAreNeverRead() {
    QFETCH(QString, markdown);
    QFETCH(QByteArray, svg);
    QFETCH(bool, shows);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A real, valid PNG, so any read of it would succeed and show a 30 x 30 picture.
    const QString path = dir.filePath(QStringLiteral("secret.png"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(30, 30));
    }
    const QString previous = QDir::currentPath();
    // The current directory becomes the file's directory, so the relative "secret.png" would
    // resolve to the file if anything resolved it.
    QDir::setCurrent(dir.path());
    // Counts the opens of path from here on.
    OpenWatch watch(path);
    {
        // The watch sees an open when there is one.
        QFile probe(path);
        QVERIFY(probe.open(QIODevice::ReadOnly));
        probe.read(1);
    }
    QVERIFY(watch.events() > 0);

    // Rows without %1 are used as they are; arg would give a warning for them.
    QString source = markdown.contains(QLatin1String("%1")) ? markdown.arg(path) : markdown;
    if (!svg.isEmpty()) {
        // The path goes into the SVG bytes before they are encoded, so the SVG names the file
        // itself.
        svg.replace("%1", path.toUtf8());
        source = QStringLiteral("![](") + dataUri("image/svg+xml", svg) + QStringLiteral(")");
    }
    MarkdownView view;
    view.setSource(source);
    layOut(&view);
    // Painting and a turn of the event loop give any decode or fetch put off until drawing its
    // chance to read the file.
    view.grab();
    QCoreApplication::processEvents();
    // The directory is restored before the checks, since a failing QCOMPARE returns at once and
    // would leave the process in the temporary directory.
    QDir::setCurrent(previous);

    QCOMPARE(watch.events(), 0);
    const auto sizes = imageSizes(&view);
    QCOMPARE(std::any_of(sizes.begin(), sizes.end(), [](QSize s) { return s.isValid(); }), shows);
    // Nor was any of these sources taken for a remote URL.
    QCOMPARE(RemoteImageLoader::instance().requestsStarted(), 0);
}

void MessageBodyTest::rawHtmlIsShownAndNeverFetched() {
    FakeTenantServer server;
    // An empty base path puts the replies at the server's root, where the URLs below point.
    server.setBasePath(QString());
    QVERIFY(server.listen());
    server.replyText("GET", "/t.png", 200, pngBytes(8, 8), "image/png");
    server.replyText("GET", "/ok.png", 200, pngBytes(12, 6), "image/png");
    const QString base = server.baseUrl();
    MessageBody body(
        QStringLiteral("<img src=\"%1/t.png\"> <b>bold?</b>\n\n![](%1/ok.png)").arg(base));
    MarkdownView* view = body.markdown()->markdownView();
    // Once the markdown picture was requested and shown, the HTML one has had the same chance to
    // be requested.
    QVERIFY(server.waitForRequestsTo("GET", "/ok.png", 1));
    QTRY_COMPARE(imageSizes(view), QList<QSize>{QSize(12, 6)});
    QVERIFY(server.requestsTo("GET", "/t.png").isEmpty());
    const QString plain = view->document()->toPlainText();
    // The raw HTML is shown as literal text, tags included.
    QVERIFY(plain.contains(QStringLiteral("<img src=\"%1/t.png\">").arg(base)));
    QVERIFY(plain.contains(QStringLiteral("<b>bold?</b>")));
}

void MessageBodyTest::remoteImageIsFetchedOnce() {
    FakeTenantServer server;
    server.setBasePath(QString());
    QVERIFY(server.listen());
    server.replyText("GET", "/img.png", 200, pngBytes(30, 20), "image/png");
    const QString text = QStringLiteral("图一\n\n![](%1/img.png)").arg(server.baseUrl());
    // Two bodies with the same text, built at once while the picture is still loading.
    MessageBody first(text);
    MessageBody second(text);
    QTRY_COMPARE(imageSizes(first.markdown()->markdownView()), QList<QSize>{QSize(30, 20)});
    QTRY_COMPARE(imageSizes(second.markdown()->markdownView()), QList<QSize>{QSize(30, 20)});
    // Later renders (a growing reply, a new bubble) use the picture already loaded.
    first.setText(text + QStringLiteral("\n\n更多"));
    MessageBody third(text);
    QCOMPARE(imageSizes(third.markdown()->markdownView()), QList<QSize>{QSize(30, 20)});
    QCOMPARE(server.requestsTo("GET", "/img.png").size(), 1);
    const RecordedRequest request = server.requestsTo("GET", "/img.png").first();
    // Pictures are fetched without credentials of the session: no Authorization or Cookie header.
    QVERIFY(!request.hasHeader("Authorization"));
    QVERIFY(!request.hasHeader("Cookie"));
    // The picture really moved the text below it down.
    MarkdownView* view = third.markdown()->markdownView();
    layOut(view);
    // The picture's 20 px, its 16 px of margins and at least 20 px for the text line.
    QVERIFY(view->height() >= 20 + 16 + 20);
}

void MessageBodyTest::remoteFailuresTakeNoSpace_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QSize>("size");
    QTest::newRow("not found") << "/gone.png" << 404 << QByteArray("{}")
                               << QByteArray("application/json") << QSize();
    QTest::newRow("not a picture")
        << "/text.png" << 200 << QByteArray("hello") << QByteArray("image/png") << QSize();
    // An SVG at an .svg URL with a matching type is shown at its own size.
    QTest::newRow("svg url") << "/pic.svg" << 200 << svgBytes(50, 40) << QByteArray("image/svg+xml")
                             << QSize(50, 40);
    // The same check as for data SVGs: one that names a local file is refused.
    QTest::newRow("svg url naming a file")
        << "/bad.svg" << 200
        << svgBytes(50, 40, "<image href=\"file:///etc/hostname\" width=\"5\" height=\"5\"/>")
        << QByteArray("image/svg+xml") << QSize();
    // Content that does not match the URL's kind is refused, even when the server claims
    // image/png.
    QTest::newRow("svg bytes behind a png url")
        << "/fake.png" << 200 << svgBytes(50, 40) << QByteArray("image/png") << QSize();
}

void MessageBodyTest::remoteFailuresTakeNoSpace() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QSize, size);
    FakeTenantServer server;
    server.setBasePath(QString());
    QVERIFY(server.listen());
    server.replyText("GET", path, status, body, contentType);
    const QString url = server.baseUrl() + path;
    MarkdownView view;
    view.setSource(QStringLiteral("before\n\n![](%1)\n\nafter").arg(url));
    // Waits for either end state, since the row decides which one comes.
    QTRY_VERIFY(RemoteImageLoader::instance().state(url) == RemoteImageLoader::State::Ready ||
                RemoteImageLoader::instance().state(url) == RemoteImageLoader::State::Failed);
    // The view hears of the result later, so the loop turns once more before the sizes are read.
    QCoreApplication::processEvents();
    QCOMPARE(imageSizes(&view), QList<QSize>{size});
    // A failure is not fetched again by the next render.
    view.setSource(QStringLiteral("before\n\n![](%1)\n\nafter\n\nmore").arg(url));
    MarkdownView again;
    again.setSource(QStringLiteral("![](%1)").arg(url));
    QCOMPARE(server.requestsTo("GET", path).size(), 1);
}

void MessageBodyTest::slowRemoteImageGivesUp() {
    // The loader's 30 s limit, scaled by the test environment (0.05): 1.5 s.
    FakeTenantServer server;
    server.setBasePath(QString());
    QVERIFY(server.listen());
    // The reply comes long after the loader's scaled limit of 1.5 s.
    server.on("GET", "/slow.png", [](const RecordedRequest&) {
        return FakeResponse::text(200, pngBytes(10, 10), "image/png").withDelay(4000);
    });
    const QString url = server.baseUrl() + QStringLiteral("/slow.png");
    MarkdownView view;
    view.setSource(QStringLiteral("![](%1)").arg(url));
    // The request starts as setSource parses the picture, before any event loop turn.
    QCOMPARE(RemoteImageLoader::instance().state(url), RemoteImageLoader::State::Loading);
    // Up to 3.5 s, more than the 1.5 s limit, for the state to turn to Failed.
    QTRY_COMPARE_WITH_TIMEOUT(RemoteImageLoader::instance().state(url),
                              RemoteImageLoader::State::Failed, 3500);
    // A picture given up on takes no place.
    QCOMPARE(imageSizes(&view), QList<QSize>{QSize()});
}

void MessageBodyTest::linksAreInert() {
    RecordingUrlLauncher* launcher = nullptr;
    {
        // NativeServices takes ownership; the raw pointer is kept to read what it recorded.
        auto recording = std::make_unique<RecordingUrlLauncher>();
        launcher = recording.get();
        NativeServices::setUrlLauncher(std::move(recording));
    }
    QWidget window;
    window.resize(400, 200);
    auto* view = new MarkdownView(&window);
    view->setSource(QStringLiteral("open [the site](https://example.com/x) please"));
    layOut(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Where the link text is drawn.
    const QTextBlock block = view->document()->findBlock(
        int(view->document()->toPlainText().indexOf(QStringLiteral("the site"))));
    const QTextLine line = block.layout()->lineAt(0);
    const int inBlock =
        int(view->document()->toPlainText().indexOf(QStringLiteral("the site"))) - block.position();
    const QRectF bounds = view->document()->documentLayout()->blockBoundingRect(block);
    const QPoint onLink(int(bounds.left() + line.cursorToX(inBlock + 2)),
                        int(bounds.top() + line.y() + line.height() / 2));
    // A click there must open neither the link nor a preview.
    QTest::mouseClick(view, Qt::LeftButton, {}, onLink);
    QCoreApplication::processEvents();
    QVERIFY(launcher->opened.isEmpty());
    QCOMPARE(previewIn(&window), nullptr);
    // The pointer over a link is the one for selectable text, not a hand.
    QCOMPARE(view->cursor().shape(), Qt::IBeamCursor);
    // The real launcher is put back for later tests.
    NativeServices::setUrlLauncher(nullptr);
}

void MessageBodyTest::clickOnImageOpensPreview() {
    QWidget window;
    window.resize(640, 480);
    auto* view = new MarkdownView(&window);
    const QString source = dataUri("image/png", pngBytes(120, 80));
    view->setSource(QStringLiteral("text\n\n![](") + source + QStringLiteral(")\n\nmore"));
    layOut(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint centre = firstImageCentre(view);
    QVERIFY(centre.x() >= 0);
    // A click beside the picture does nothing.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 5, centre.y()));
    QCOMPARE(previewIn(&window), nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, centre);
    QPointer<ImagePreviewDialog> dialog = previewIn(&window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->source(), source);
    QVERIFY(dialog->hasImage());
    // The preview covers the whole window.
    QCOMPARE(dialog->geometry(), window.rect());
    // Black at 87 % over the window: the window shows through faintly.
    const QColor backdrop = window.grab().toImage().pixelColor(5, window.height() - 5);
    const QColor behind = window.palette().color(QPalette::Window);
    // 87 % black leaves 13 % of the window's colour: 33 / 255 of each channel, within 2.
    QVERIFY2(std::abs(backdrop.red() - behind.red() * 33 / 255) <= 2 &&
                 std::abs(backdrop.blue() - behind.blue() * 33 / 255) <= 2,
             qPrintable(backdrop.name()));
    // Zoom is held between 1 and 8: 20 becomes 8 and 0.1 becomes 1.
    dialog->setZoom(20);
    QCOMPARE(dialog->zoom(), 8.0);
    dialog->setZoom(0.1);
    QCOMPARE(dialog->zoom(), 1.0);
    QAbstractButton* close = dialog->closeButton();
    QCOMPARE(close->size(), QSize(28, 28));
    // topRight is one pixel inside the right edge, hence width - 12 - 1 for a 12 px margin.
    QCOMPARE(close->geometry().topRight(), QPoint(window.width() - 12 - 1, 12));
    // The preview follows the window.
    window.resize(700, 500);
    QCOMPARE(dialog->geometry(), window.rect());
    QTest::mouseClick(close, Qt::LeftButton);
    // QPointer becomes null when the dialog is deleted, so closing also destroys it.
    QTRY_VERIFY(!dialog);

    // Escape closes it as well.
    QTest::mouseClick(view, Qt::LeftButton, {}, centre);
    dialog = previewIn(&window);
    QVERIFY(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
}

void MessageBodyTest::previewOfUndecodableSourceShowsNothing_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("no comma") << "data:image/png;base64";
    QTest::newRow("bad base64") << "data:image/png;base64,!!!!";
    QTest::newRow("not a picture") << dataUri("image/png", "nothing");
    // Local and relative sources fail here as they do in the view, without any read.
    QTest::newRow("local file") << "file:///etc/hostname";
    QTest::newRow("relative") << "img.png";
}

void MessageBodyTest::previewOfUndecodableSourceShowsNothing() {
    QFETCH(QString, source);
    QWidget window;
    window.resize(300, 200);
    window.show();
    // No dialog is returned, none is left as the window's child, and nothing was fetched.
    QCOMPARE(previewInlineImage(&window, source), nullptr);
    QCOMPARE(previewIn(&window), nullptr);
    QCOMPARE(RemoteImageLoader::instance().requestsStarted(), 0);
}

void MessageBodyTest::previewOfALargePictureShowsOnceDecoded() {
    QWidget window;
    window.resize(640, 480);
    window.show();
    // 1800 x 1200 is decoded off the GUI thread, so the dialog opens before its picture is there.
    const QString source = pngDataUri(1800, 1200);
    // Closed before its picture came: nothing happens when it comes.
    QPointer<ImagePreviewDialog> closed = previewInlineImage(&window, source);
    // The dialog shows at once, still without its picture.
    QVERIFY(closed && !closed->hasImage());
    // Closing it before the decode ends must not bring the picture into a deleted dialog.
    closed->reject();
    QTRY_VERIFY(!closed);
    QPointer<ImagePreviewDialog> dialog = previewInlineImage(&window, source);
    QVERIFY(dialog && dialog->isVisible());
    QTRY_VERIFY(dialog->hasImage());
    // The decodes end before the cache's kept bytes are read.
    QTRY_COMPARE(PictureCache::instance().pendingDecodes(), 0);
    // At its full size, not the size of the message's picture.
    const auto* item = dialog->findChild<QGraphicsView*>()->scene()->items().first();
    // The scene's item is the picture at its full 1800 x 1200, decoded for the preview.
    QCOMPARE(item->boundingRect().size(), QSizeF(1800, 1200));
    // Nothing is left in the cache: the preview's decode was not stored.
    QCOMPARE(PictureCache::instance().keptBytes(), 0); // used once, not kept
}

void MessageBodyTest::previewOpensAtItsSizeOrFitted_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QSize>("drawn");
    const QColor red(220, 30, 30);
    const QColor blue(0x1E, 0x88, 0xE5);
    // 400 x 300 fits the 1000 x 700 window and is drawn at its own size.
    QTest::newRow("a PNG that fits") << pngDataUri(400, 300, red) << red << QSize(400, 300);
    // Filled to its edges (QtSvg takes a percentage of a picture without a view box for pixels).
    const auto filledSvg = [](int width, int height) {
        const QByteArray w = QByteArray::number(width);
        const QByteArray h = QByteArray::number(height);
        return dataUri("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
                                            "\" height=\"" + h + "\"><rect width=\"" + w +
                                            "\" height=\"" + h + "\" fill=\"#1E88E5\"/></svg>");
    };
    QTest::newRow("an SVG that fits") << filledSvg(120, 80) << blue << QSize(120, 80);
    // Into the window of 1000 x 700: by its width.
    QTest::newRow("a wider PNG") << pngDataUri(1600, 1000, red) << red << QSize(1000, 625);
    // ... by its height.
    QTest::newRow("a taller SVG") << filledSvg(700, 1400) << blue << QSize(350, 700);
}

void MessageBodyTest::previewOpensAtItsSizeOrFitted() {
    QFETCH(QString, source);
    QFETCH(QColor, colour);
    QFETCH(QSize, drawn);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<ImagePreviewDialog> dialog = previewInlineImage(&window, source);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->hasImage());
    // As it first shows, with no resize after: the pixels of the picture's colour.
    const QImage shown = window.grab().toImage();
    QRect found;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            // A pixel counts when each channel is within 24 of the colour, which lets antialiased
            // edges stay out of the bounds.
            if (std::abs(pixel.red() - colour.red()) < 24 &&
                std::abs(pixel.green() - colour.green()) < 24 &&
                std::abs(pixel.blue() - colour.blue()) < 24)
                found |= QRect(x, y, 1, 1);
        }
    }
    const QString seen = QStringLiteral("%1 x %2 at %3, %4")
                             .arg(found.width())
                             .arg(found.height())
                             .arg(found.x())
                             .arg(found.y());
    // Within 2 px of the expected size on each side.
    QVERIFY2(std::abs(found.width() - drawn.width()) <= 2 &&
                 std::abs(found.height() - drawn.height()) <= 2,
             qPrintable(seen));
    // Centred in the window.
    QVERIFY2((found.center() - window.rect().center()).manhattanLength() <= 4, qPrintable(seen));
    dialog->reject();
    QTRY_VERIFY(!dialog);
}

// --- what pictures may cost

void MessageBodyTest::picturesAreDecodedOnlyWhereAndAsLargeAsDrawn() {
    // Six pictures of 2000 x 2000, 16 MB each when decoded whole, drawn at 300 x 300.
    QString text;
    QList<QColor> colours;
    for (int i = 0; i < 6; ++i) {
        // Hues 50 degrees apart; taking rgb() keeps each colour exact in RGB, so it compares equal
        // with a grabbed pixel.
        colours.append(QColor(QColor::fromHsv(i * 50, 200, 220).rgb()));
        text += QStringLiteral("![](") + pngDataUri(2000, 2000, colours.last()) +
                QStringLiteral(")\n\n");
    }
    // Memory growth is counted from here, after the sources were built.
    const ResidentMemory memory;
    MarkdownView view;
    view.setSource(text);
    layOut(&view);
    // Sizes are known from headers alone, each fitted to 300 x 300.
    QCOMPARE(imageSizes(&view), QList<QSize>(6, QSize(300, 300)));
    // Laid out but not painted: nothing is decoded yet.
    QVERIFY2(memory.peakGrowth() < 24 * kMiB, qPrintable(QString::number(memory.peakGrowth())));
    // The first picture is drawn in its colour once its background decode ends.
    QTRY_COMPARE(colourOfFirstPicture(&view), colours.first());
    QTRY_COMPARE(PictureCache::instance().pendingDecodes(), 0);
    // A second paint draws every picture from its finished decode.
    view.grab();
    // Each decoded at the size drawn, never whole (whole, they are 96 MB). What else grows is
    // what the sanitizer keeps of the test's grabs.
    QVERIFY2(memory.peakGrowth() < 48 * kMiB, qPrintable(QString::number(memory.peakGrowth())));
    // At most 6 * 300 * 300 * 4 = 2,160,000 bytes: four bytes per pixel at the drawn size only.
    QVERIFY(PictureCache::instance().keptBytes(&view) <= 6 * 300 * 300 * 4);
}

void MessageBodyTest::costlyPicturesAreDecodedInTheBackground() {
    // Three WebP pictures that decode only whole, 61 MB and a sixth of a second each.
    QString text;
    for (int i = 0; i < 3; ++i)
        text += QStringLiteral("![](data:image/webp;n=%1;base64,").arg(i) +
                QString::fromLatin1(largestWebp().toBase64()) + QStringLiteral(")\n\n");
    QWidget window;
    window.resize(400, 1000);
    auto* view = new MarkdownView(&window);
    const ResidentMemory memory;
    QElapsedTimer clock;
    clock.start();
    const ThreadCpuClock work; // the GUI thread's, which a shared machine stretches less
    view->setSource(text);
    layOut(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->grab();
    // Painting costs the GUI thread under 150 ms of CPU, though one decode alone takes about a
    // sixth of a second.
    QVERIFY2(work.elapsedMs() < 150, qPrintable(QString::number(work.elapsedMs())));
    QVERIFY2(clock.elapsed() < 600, qPrintable(QString::number(clock.elapsed())));
    // The places are known at once, before any decode.
    QCOMPARE(imageSizes(view), QList<QSize>(3, QSize(300, 300)));
    // Decoding three pictures one after another may take a while on a loaded machine, hence the 10
    // s waits.
    QTRY_COMPARE_WITH_TIMEOUT(colourOfFirstPicture(view), kLargestColour, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(PictureCache::instance().pendingDecodes(), 0, 10000);
    // One decode at a time.
    QVERIFY2(memory.peakGrowth() < 150 * kMiB, qPrintable(QString::number(memory.peakGrowth())));
}

void MessageBodyTest::aMessageShowsAtMostItsPictureCap() {
    QString text;
    // kMaxPicturesPerMessage + 5 pictures, each a different hue, so each source is different.
    for (int i = 0; i < kMaxPicturesPerMessage + 5; ++i)
        text += QStringLiteral("![](") + pngDataUri(8, 8, QColor::fromHsv(i * 10, 200, 200)) +
                QStringLiteral(") ");
    // The first picture once more: it is one of those shown.
    text += QStringLiteral("![](") + pngDataUri(8, 8, QColor::fromHsv(0, 200, 200)) +
            QStringLiteral(")");
    MarkdownView view;
    view.setSource(text);
    // The cap's worth are shown, the five past it take no place, and the repeated first one shows.
    QList<QSize> expected(kMaxPicturesPerMessage, QSize(8, 8));
    expected += QList<QSize>(5, QSize());
    expected += QSize(8, 8);
    QCOMPARE(imageSizes(&view), expected);
}

void MessageBodyTest::damagedLargePictureGivesUpItsSpace() {
    // Its header is fine; only decoding it (when it is drawn) finds the rest missing.
    QByteArray png = pngBytes(1500, 1500);
    // Cut to 300 bytes: the header with its 1500 x 1500 survives, the pixels do not.
    png.truncate(300);
    MarkdownView view;
    view.setSource(QStringLiteral("before\n\n![](") + dataUri("image/png", png) +
                   QStringLiteral(")\n\nafter"));
    layOut(&view);
    // Fitted from the header to 300 x 300 before any decode.
    QCOMPARE(imageSizes(&view), QList<QSize>{QSize(300, 300)});
    // The height held while the picture is not yet known to be damaged, its 300 px included.
    const int reserved = view.heightForWidth(400);
    view.grab();
    // The picture is known to be damaged as soon as its decoding fails; the view hears of it
    // through a queued signal, so its height follows a turn of the loop later.
    QTRY_COMPARE(imageSizes(&view), QList<QSize>{QSize()});
    // The height falls by more than the picture's 300 px: its margins go too.
    QTRY_VERIFY(view.heightForWidth(400) < reserved - 300);
}

void MessageBodyTest::svgEmbeddedPicturesAreBounded_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QSize>("size");
    // Builds count copies of one embedded picture for the SVG's body.
    const auto embedded = [](int count, const QByteArray& media, const QByteArray& bytes) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += svgEmbedded(media, bytes);
        return out;
    };
    QTest::newRow("one small picture")
        << svgBytes(40, 40, embedded(1, "image/png", pngBytes(4, 4))) << QSize(40, 40);
    // kMaxSvgPictures embedded pictures are allowed; one more refuses the whole SVG.
    QTest::newRow("as many as allowed")
        << svgBytes(40, 40, embedded(kMaxSvgPictures, "image/png", pngBytes(4, 4)))
        << QSize(40, 40);
    QTest::newRow("one too many")
        << svgBytes(40, 40, embedded(kMaxSvgPictures + 1, "image/png", pngBytes(4, 4))) << QSize();
    QTest::newRow("a picture of 5000 x 5000")
        << svgBytes(40, 40, embedded(1, "image/webp", bombWebp())) << QSize();
    QTest::newRow("four of them") << svgBytes(40, 40, embedded(4, "image/webp", bombWebp()))
                                  << QSize();
    // One picture of 2000 x 1500 is allowed, while two of them are refused: the pixels of all the
    // embedded pictures count together.
    QTest::newRow("a picture within the pixels allowed")
        << svgBytes(40, 40, embedded(1, "image/webp", webpBytes(2000, 1500))) << QSize(40, 40);
    QTest::newRow("pictures over the pixels allowed together")
        << svgBytes(40, 40, embedded(2, "image/webp", webpBytes(2000, 1500))) << QSize();
}

// Pictures embedded in an SVG are checked like the message's own: QtSvg decodes each whole.
void MessageBodyTest::svgEmbeddedPicturesAreBounded() {
    QFETCH(QByteArray, svg);
    QFETCH(QSize, size);
    const ResidentMemory memory;
    MarkdownView view;
    view.setSource(QStringLiteral("![](") + dataUri("image/svg+xml", svg) + QStringLiteral(")"));
    layOut(&view);
    view.grab();
    QTRY_COMPARE(PictureCache::instance().pendingDecodes(), 0);
    QCOMPARE(imageSizes(&view), QList<QSize>{size});
    // Refused or shown, checking stays under 40 MiB.
    QVERIFY2(memory.peakGrowth() < 40 * kMiB, qPrintable(QString::number(memory.peakGrowth())));
    // Whatever decodes a picture (QtSvg's embedded ones too) stops at the pixel cap.
    QVERIFY(QImageReader::allocationLimit() * kMiB <= kMaxPicturePixels * 4 + kMiB);
}

void MessageBodyTest::svgIsDecodedOnlyWhenDrawn() {
    // Four embedded pictures of 1000 x 1000: QtSvg decodes 16 MB whenever it parses the SVG.
    QByteArray embedded;
    for (int i = 0; i < 4; ++i)
        embedded += svgEmbedded("image/webp", webpBytes(1000, 1000, QColor(200, 60, 60)), 40, 40);
    const QString source = dataUri("image/svg+xml", svgBytes(160, 40, embedded));
    const ResidentMemory memory;
    MarkdownView view;
    view.setSource(QStringLiteral("![](") + source + QStringLiteral(")"));
    layOut(&view);
    QCOMPARE(imageSizes(&view), QList<QSize>{QSize(160, 40)});
    // Checked and laid out from its root alone.
    QVERIFY2(memory.peakGrowth() < 8 * kMiB, qPrintable(QString::number(memory.peakGrowth())));
    view.grab();
    QTRY_COMPARE(PictureCache::instance().pendingDecodes(), 0);
    // Once painted, the embedded pictures are drawn in their colour.
    QTRY_COMPARE(colourOfFirstPicture(&view), QColor(200, 60, 60));
}

void MessageBodyTest::plainHttpPicturesOnlyUnderAnHttpServer_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("fetchable");
    // The rule, as the rows show: https is fetchable under any session, http only under an http
    // server, schemes in any case. A URL with no host or another scheme is never fetched.
    QTest::newRow("https under https") << "https://cdn.example/a.png"
                                       << "https://tenant.example/torvane" << true;
    QTest::newRow("http under https") << "http://cdn.example/a.png"
                                      << "https://tenant.example/torvane" << false;
    QTest::newRow("http under http") << "http://cdn.example/a.png"
                                     << "http://tenant.example/torvane" << true;
    QTest::newRow("https under http") << "https://cdn.example/a.png"
                                      << "http://tenant.example" << true;
    QTest::newRow("schemes in capitals") << "HTTP://cdn.example/a.png"
                                         << "HTTP://tenant.example" << true;
    // An empty server counts as no session: only https pictures may be fetched.
    QTest::newRow("http without a session") << "http://cdn.example/a.png"
                                            << "" << false;
    QTest::newRow("https without a session") << "https://cdn.example/a.png"
                                             << "" << true;
    QTest::newRow("no host") << "https:///a.png"
                             << "https://tenant.example" << false;
    QTest::newRow("another scheme") << "ftp://cdn.example/a.png"
                                    << "ftp://tenant.example" << false;
}

void MessageBodyTest::plainHttpPicturesOnlyUnderAnHttpServer() {
    QFETCH(QString, url);
    QFETCH(QString, server);
    QFETCH(bool, fetchable);
    QCOMPARE(isFetchableImageUrl(QUrl(url), QUrl(server)), fetchable);
}

void MessageBodyTest::httpsSessionNeverFetchesAnHttpPicture() {
    FakeTenantServer server;
    server.setBasePath(QString());
    QVERIFY(server.listen());
    server.replyText("GET", "/p.png", 200, pngBytes(12, 6), "image/png");
    const QString url = server.baseUrl() + QStringLiteral("/p.png");
    // The session turns https while the fake server only speaks http.
    session_->server = QStringLiteral("https://tenant.example/torvane");
    MarkdownView view;
    view.setSource(QStringLiteral("![](%1)").arg(url));
    // 100 ms gives any request time to reach the server before the count is read.
    QTest::qWait(100);
    QCOMPARE(imageSizes(&view), QList<QSize>{QSize()});
    QWidget window;
    // The preview follows the same rule and opens nothing.
    QCOMPARE(previewInlineImage(&window, url), nullptr);
    QVERIFY(server.requests().isEmpty());

    // The same message under a server reached over http shows the picture.
    session_->server = server.baseUrl();
    MarkdownView shown;
    shown.setSource(QStringLiteral("![](%1)").arg(url));
    QTRY_COMPARE(imageSizes(&shown), QList<QSize>{QSize(12, 6)});
}

void MessageBodyTest::failedUrlsAreRememberedUpToACap() {
    // Every host a message names fails here (plain http under an https server): each one would
    // leave an entry behind.
    session_->server = QStringLiteral("https://tenant.example");
    RemoteImageLoader& loader = RemoteImageLoader::instance();
    const int hosts = RemoteImageLoader::kMaxFailures + 100;
    for (int i = 0; i < hosts; ++i)
        loader.load(QStringLiteral("http://h%1.example/p.png").arg(i));
    // Entries stop growing at kMaxFailures.
    QCOMPARE(loader.entryCount(), RemoteImageLoader::kMaxFailures);
    // The latest failures are those remembered: not tried again within the minute.
    const QString last = QStringLiteral("http://h%1.example/p.png").arg(hosts - 1);
    QCOMPARE(loader.state(last), RemoteImageLoader::State::Failed);
    // The oldest failure was dropped to make room: it is no longer known at all.
    QCOMPARE(loader.state(QStringLiteral("http://h0.example/p.png")),
             RemoteImageLoader::State::Absent);
    QCOMPARE(loader.requestsStarted(), 0);
}

void MessageBodyTest::fetchedPicturesAreCheckedOffTheGuiThread() {
    // An SVG of nearly 1 MB: reading it whole to check it, and parsing it, take a while.
    QByteArray rects;
    // Rects are added until the SVG is a little under kMaxSvgBytes, so the picture is accepted; i
    // % 300 and i % 200 keep them inside the 300 x 200 picture.
    for (int i = 0; rects.size() < kMaxSvgBytes - 4096; ++i)
        rects += "<rect x=\"" + QByteArray::number(i % 300) + "\" y=\"" +
                 QByteArray::number(i % 200) + "\" width=\"3\" height=\"3\" fill=\"#123456\"/>";
    const QByteArray svg = svgBytes(300, 200, rects);
    // What reading the picture costs this thread on this machine now, on the CPU and the wall
    // clock (a busy machine stretches both): the client's steps are bounded against it.
    struct Cost {
        qint64 cpuMs = 0;
        qint64 wallMs = 0;
    };
    // Decodes the SVG on this thread and times it; a wrong size gives a zero cost, which the check
    // below rejects.
    const auto readHere = [&svg] {
        QElapsedTimer wall;
        wall.start();
        const ThreadCpuClock cpu;
        const QImage read = QImage::fromData(svg, "svg");
        return read.size() == QSize(300, 200) ? Cost{cpu.elapsedMs(), wall.elapsed()} : Cost{};
    };
    const Cost before = readHere();
    QVERIFY(before.cpuMs > 0);
    // The server sends its megabyte from a thread of its own: only the client's steps count.
    FakeServerThread server([&](FakeTenantServer& http, FakeChatApi&) {
        http.setBasePath(QString());
        http.replyText("GET", "/big.svg", 200, svg, "image/svg+xml");
    });
    QVERIFY(server.startServer());
    MarkdownView view;
    // Watched from the request on: the process's first text (its fonts) is a start-up cost of
    // its own, and under a sanitizer it outlasts the bound when this test runs first. (libcurl
    // is in the process already: the environment loaded it.)
    view.setSource(QStringLiteral("![](%1/big.svg)").arg(server.serverUrl()));
    // Steps of the GUI thread are watched from the request on.
    const GuiStepMonitor steps(QStringLiteral("a remote SVG of 1 MB"));
    QTRY_COMPARE(imageSizes(&view), QList<QSize>{QSize(300, 200)});
    const qint64 longestCpuMs = steps.longestStepCpuMs();
    const qint64 longestMs = steps.longestStepMs();
    const QString seen = steps.summary();
    // Timing again afterwards covers a machine whose load changed during the test; the larger of
    // the two readings sets the bounds.
    const Cost after = readHere();
    // Here that is about 15 ms of CPU against some 200 ms for reading the picture once.
    const qint64 cpuBound = std::max(before.cpuMs, after.cpuMs) / 3;
    // A whole read on the clock bounds the longest step in wall time.
    const qint64 wallBound = std::max(before.wallMs, after.wallMs);
    const QString summary = seen + QStringLiteral(", against %1 ms of CPU and %2 ms on the clock")
                                       .arg(cpuBound)
                                       .arg(wallBound);
    QVERIFY2(longestCpuMs < cpuBound, qPrintable(summary));
    QVERIFY2(longestMs < wallBound, qPrintable(summary));
}

// --- fallbacks and the error view

void MessageBodyTest::failedBuildFallsBackToPlainText() {
    bool fail = true;
    // Captured by reference, so setting fail later turns the failures off and on again.
    MarkdownDocumentBuilder::setBuildHookForTesting([&] {
        if (fail)
            throw std::runtime_error("broken renderer");
    });
    const QString source = QStringLiteral("# Title\n\n**bold** <i>and</i> more");
    SafeMarkdown markdown(source);
    QVERIFY(markdown.showsFallback());
    // A failed build leaves no markdown view, only the plain fallback.
    QCOMPARE(markdown.markdownView(), nullptr);
    MarkdownView* plain = markdown.fallbackView();
    QVERIFY(plain->showsPlainText());
    // The source is shown exactly as written, markup included.
    QCOMPARE(plain->document()->toPlainText(), source);
    // No markdown, no HTML: one format, 13 px, black at 87 %.
    for (QTextBlock block = plain->document()->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange& range : block.textFormats()) {
            QCOMPARE(markdown_style::pixelSizeOf(range.format.font()), 13.0);
            // Alpha 222 of 255 is the 87 % black of the text.
            QCOMPARE(range.format.foreground().color(), QColor(0, 0, 0, 222));
            QVERIFY(!range.format.isAnchor());
        }
    }
    // Selectable with the mouse.
    layOut(&markdown);
    // A double click 4 px in and 6 px down selects a word of the first line.
    QTest::mouseDClick(plain, Qt::LeftButton, {}, QPoint(4, 6));
    QVERIFY(!plain->selectedText().isEmpty());
    QVERIFY(source.contains(plain->selectedText()));
    // The source is recorded even though its build failed.
    QCOMPARE(lastMarkdownSource(), std::optional<QString>(source));

    // Once the renderer works again the markdown shows, built from scratch.
    fail = false;
    // A new source is built in full once the hook stops throwing.
    markdown.setSource(source + QStringLiteral("\n\nadded"));
    QVERIFY(!markdown.showsFallback());
    QVERIFY(markdown.markdownView());
    QVERIFY(markdown.markdownView()->document()->toPlainText().contains(QStringLiteral("added")));

    // A failure in the middle of a stream, then a recovery, ends with the right document.
    fail = true;
    // Streamed text fails too while the hook throws; flush makes the render happen now rather than
    // on the throttle's timer.
    markdown.streamSource(source + QStringLiteral("\n\nadded\n\nstreamed"));
    markdown.flush();
    QVERIFY(markdown.showsFallback());
    fail = false;
    markdown.streamSource(source + QStringLiteral("\n\nadded\n\nstreamed further"));
    markdown.flush();
    QVERIFY(markdown.markdownView());
    // A fresh render of the final text must read the same as the recovered stream.
    SafeMarkdown once(source + QStringLiteral("\n\nadded\n\nstreamed further"));
    QCOMPARE(markdown.markdownView()->document()->toPlainText(),
             once.markdownView()->document()->toPlainText());
}

void MessageBodyTest::emptySourceShowsEllipsis() {
    // Braces make this a SafeMarkdown built from an empty string.
    SafeMarkdown markdown{QString()};
    QVERIFY(markdown.markdownView());
    QCOMPARE(markdown.markdownView()->document()->toPlainText().trimmed(), QStringLiteral("…"));
    // An empty source is recorded as an empty string, not as no source.
    QCOMPARE(lastMarkdownSource(), std::optional<QString>(QString()));
    // Growing from empty replaces the "…".
    markdown.streamSource(QStringLiteral("hi"));
    markdown.flush();
    QCOMPARE(markdown.markdownView()->document()->toPlainText().trimmed(), QStringLiteral("hi"));
}

void MessageBodyTest::renderErrorView_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("hasSource");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("showsSource");
    // The error view shows the last source only when a workbench installation exists and that
    // source is not empty; otherwise it shows the error text in a scroll area.
    QTest::newRow("workbench, nothing rendered yet") << true << false << QString() << false;
    QTest::newRow("workbench, a source rendered") << true << true << "最近的 **回复**" << true;
    QTest::newRow("workbench, an empty source") << true << true << QString() << false;
    QTest::newRow("no workbench") << false << true << "最近的回复" << false;
}

void MessageBodyTest::renderErrorView() {
    QFETCH(bool, installed);
    QFETCH(bool, hasSource);
    QFETCH(QString, source);
    QFETCH(bool, showsSource);
    std::optional<ErrorViewInstallation> installation;
    // The installation lives until the optional goes at the end of the test.
    if (installed)
        installation.emplace();
    if (hasSource)
        setLastMarkdownSource(source);
    std::unique_ptr<QWidget> view(RenderErrorView::build(std::runtime_error("boom: x is null")));
    QVERIFY(view);
    if (showsSource) {
        auto* label = qobject_cast<QLabel*>(view.get());
        QVERIFY(label);
        // The label's colours come from its style sheet, which only applies once it is polished.
        label->ensurePolished(); // its colours come from its style sheet
        QCOMPARE(label->text(), source);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), 13);
        // Alpha 222: the same 87 % black as message text.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 0, 222));
        QCOMPARE(label->contentsMargins(), QMargins(10, 10, 10, 10));
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The source case stops here; the rest checks the error text.
        return;
    }
    auto* area = qobject_cast<QScrollArea*>(view.get());
    QVERIFY(area);
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* label = qobject_cast<QLabel*>(area->widget());
    QVERIFY(label);
    label->ensurePolished();
    QCOMPARE(label->text(),
             QStringLiteral("页面渲染出错（已隔离，不影响其他区域）：\nboom: x is null"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->font().pixelSize(), 12);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xFFB00020u));
    QCOMPARE(label->palette().color(QPalette::Window), QColor(0xFFFFF4F4u));
    QCOMPARE(label->contentsMargins(), QMargins(12, 12, 12, 12));
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void MessageBodyTest::installationsEndInAnyOrder() {
    // Makes a view factory that returns a QLabel with name as its text.
    auto labelled = [](const QString& name) {
        return [name](const QString&, QWidget* parent) -> QWidget* {
            auto* label = new QLabel(name, parent);
            return label;
        };
    };
    auto shown = [] {
        // Builds the error view; a QLabel means an installed factory answered, and anything else
        // counts as the default view.
        std::unique_ptr<QWidget> view(RenderErrorView::build(QStringLiteral("e")));
        auto* label = qobject_cast<QLabel*>(view.get());
        return label ? label->text() : QStringLiteral("default");
    };
    QCOMPARE(shown(), QStringLiteral("default"));
    // Each install returns a token for restore; the newest installation still in place is the one
    // used.
    const int first = RenderErrorView::install(labelled(QStringLiteral("first")));
    const int second = RenderErrorView::install(labelled(QStringLiteral("second")));
    QCOMPARE(shown(), QStringLiteral("second"));
    // The older one ends first (a new workbench was built before the old one went).
    RenderErrorView::restore(first);
    QCOMPARE(shown(), QStringLiteral("second"));
    RenderErrorView::restore(second);
    QCOMPARE(shown(), QStringLiteral("default"));

    // The workbench's installation forgets the last source when it ends.
    {
        // A workbench installation shows the last source as the error view.
        ErrorViewInstallation workbench;
        setLastMarkdownSource(QStringLiteral("账号 A 的消息"));
        QCOMPARE(shown(), QStringLiteral("账号 A 的消息"));
    }
    // Its destruction clears the last source, so a later account cannot see it.
    QCOMPARE(lastMarkdownSource(), std::nullopt);
    QCOMPARE(shown(), QStringLiteral("default"));
    ErrorViewInstallation next;
    std::unique_ptr<QWidget> view(RenderErrorView::build(QStringLiteral("e")));
    // A new installation with no source recorded gives the scroll area with the error text.
    QVERIFY(qobject_cast<QScrollArea*>(view.get()));
}

void MessageBodyTest::guardedGivesTheErrorView() {
    ErrorViewInstallation workbench;
    QWidget parent;
    // guarded catches the thrown error and returns the error view, parented to the given widget.
    QWidget* built = RenderErrorView::guarded(
        "test", []() -> QWidget* { throw ApiError(QStringLiteral("字段缺失")); }, &parent);
    auto* area = qobject_cast<QScrollArea*>(built);
    QVERIFY(area);
    QCOMPARE(area->parentWidget(), &parent);
    QCOMPARE(qobject_cast<QLabel*>(area->widget())->text(),
             kRenderErrorPrefix + QStringLiteral("字段缺失"));
    // Without an error the built widget comes back unchanged.
    QWidget* fine =
        RenderErrorView::guarded("test", [&]() -> QWidget* { return new QLabel(&parent); });
    QVERIFY(qobject_cast<QLabel*>(fine));
    // A step that throws gives its error text.
    QCOMPARE(RenderErrorView::attempt("test", [] { throw std::runtime_error("坏了"); }),
             std::optional<QString>(QStringLiteral("坏了")));
    // A step that finishes gives no error.
    QCOMPARE(RenderErrorView::attempt("test", [] {}), std::nullopt);
}

void MessageBodyTest::failedBodyRenderShowsTheErrorView() {
    ErrorViewInstallation workbench;
    bool fail = true;
    // The hook throws only at the "message body" site, and only while fail is set.
    RenderErrorView::setSiteHookForTesting([&](const char* site) {
        if (fail && site == std::string_view("message body"))
            throw std::runtime_error("body broke");
    });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* body = new MessageBody(QStringLiteral("**第一版**"));
    layout->addWidget(body);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Nothing rendered yet: the error text in red, in the body's place.
    auto* area = qobject_cast<QScrollArea*>(body->errorView());
    QVERIFY(area);
    QCOMPARE(qobject_cast<QLabel*>(area->widget())->text(),
             kRenderErrorPrefix + QStringLiteral("body broke"));
    QCOMPARE(body->markdown(), nullptr);
    // A body showing the error view is not blank: it still takes space.
    QVERIFY(!body->isBlank());
    QVERIFY(area->isVisible());
    // A streamed text fails on the throttle's timer, not in the event loop.
    body->streamText(QStringLiteral("**第一版** 继续"));
    // Two renders: the failed first one and the throttled one for the streamed text, which fails
    // as well.
    QTRY_COMPARE(body->renders(), 2);
    QVERIFY(body->errorView());
    // Once rendering works again the markdown shows.
    fail = false;
    // A render that works replaces the error view with the markdown.
    body->setText(QStringLiteral("**第二版**"));
    QCOMPARE(body->errorView(), nullptr);
    QVERIFY(body->markdown() && body->markdown()->markdownView());
    QCOMPARE(body->markdown()->markdownView()->document()->toPlainText().trimmed(),
             QStringLiteral("第二版"));
}

// --- streaming

void MessageBodyTest::oversizedTableShowsPlainText() {
    const QString text = tableOfMillionsOfCells();
    // Under 60,000 characters, so the character bound is not what sends it to plain text.
    QVERIFY(text.size() < 60000);
    const long memoryBefore = peakMemoryMb();
    QElapsedTimer timer;
    timer.start();
    MessageBody body(text);
    layOut(&body);
    // Only the first 400 x 800 px are painted, as a screen would show.
    body.grab(QRect(0, 0, 400, 800)); // a screenful of it
    const qint64 elapsed = timer.elapsed();
    QVERIFY(body.markdown());
    QVERIFY(body.markdown()->showsFallback());
    // Every line of it, a slice per event-loop turn, painted only where it shows.
    MarkdownView* plain = body.markdown()->fallbackView();
    QVERIFY(plain->showsPlainText());
    // The rest comes in slices; waiting until all of it shows.
    QTRY_VERIFY(body.markdown()->showsAll());
    // Trimmed, as the body trims its text.
    QCOMPARE(plain->document()->toPlainText(), text.trimmed());
    QVERIFY(body.height() > 1000);
    // More than 10 px for each of its 19,500 lines.
    QVERIFY(plain->heightForWidth(400) > 19500 * 10);
    // Unbounded, this took minutes and gigabytes. (The bound on memory leaves room for the
    // 256 MB of freed memory that AddressSanitizer holds back.)
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    QVERIFY2(peakMemoryMb() - memoryBefore < 600,
             qPrintable(QString::number(peakMemoryMb() - memoryBefore)));
}

void MessageBodyTest::ordinaryTableStillRenders() {
    QString text = QStringLiteral("| 列 ").repeated(10) + QStringLiteral("|\n") +
                   QStringLiteral("|---").repeated(10) + QStringLiteral("|\n");
    for (int row = 0; row < 20; ++row)
        text += QStringLiteral("| %1 ").arg(row).repeated(10) + QStringLiteral("|\n");
    MessageBody body(text);
    layOut(&body);
    QVERIFY(!body.markdown()->showsFallback());
    // The only child frame is the table.
    const auto frames = body.markdown()->markdownView()->document()->rootFrame()->childFrames();
    QCOMPARE(frames.size(), 1);
    const auto* table = qobject_cast<QTextTable*>(frames.first());
    QVERIFY(table);
    // 20 rows and the header row.
    QCOMPARE(table->rows(), 21);
    QCOMPARE(table->columns(), 10);
}

void MessageBodyTest::streamedOversizedTableStaysPlain() {
    // Text enough for a slice of its own before the table, so that a render starting again
    // from the first slice would show markdown for a moment.
    const QString prose = QStringLiteral("一段正常的说明文字。\n\n").repeated(800);
    // Longer than one stream slice, so the prose alone fills a first slice.
    QVERIFY(prose.size() > SafeMarkdown::kStreamSlice);
    // The first 20,000 characters of the huge table are already enough to turn the text plain.
    const QString text = prose + tableOfMillionsOfCells().left(20000);
    SafeMarkdown markdown;
    markdown.streamSource(text);
    QTRY_VERIFY(markdown.showsFallback());
    // QPointer turns null if the plain view is deleted, so the check below shows the same view
    // stays.
    const QPointer<MarkdownView> plain = markdown.fallbackView();
    // The reply goes on growing: it stays plain text, in the same view, appended to.
    for (int step = 1; step <= 3; ++step) {
        // 50, 100 and then 150 more rows.
        const QString longer = text + QStringLiteral("|x\n").repeated(step * 50);
        const int renders = markdown.renders();
        markdown.streamSource(longer);
        QTRY_VERIFY(markdown.renders() > renders);
        QTest::qWait(20); // a further slice would come on the next turns
        QVERIFY(plain);
        QVERIFY(markdown.showsFallback());
        QTRY_COMPARE(plain->document()->toPlainText(), longer);
        // Changes start after the first character: the plain view was appended to, not rebuilt.
        QVERIFY2(plain->builder().lastChangeStart() > 0,
                 qPrintable(QString::number(plain->builder().lastChangeStart())));
    }
    // A text that no longer extends it is tried again.
    markdown.setSource(prose);
    QVERIFY(!markdown.showsFallback());
}

void MessageBodyTest::longReplyIsReadableToItsLastLine_data() {
    QTest::addColumn<bool>("streamed");
    QTest::newRow("loaded") << false;
    QTest::newRow("streamed") << true;
}

void MessageBodyTest::longReplyIsReadableToItsLastLine() {
    QFETCH(bool, streamed);
    // 1,600 short paragraphs: past the bound on blocks, far under the bound on characters.
    QString reply;
    for (int i = 1; i <= 1600; ++i)
        reply += QStringLiteral("第 %1 段。\n\n").arg(i);
    reply = reply.trimmed();
    QVERIFY(reply.size() < 60000);
    MessageBody body;
    // The view that shows: the plain fallback past the bounds, the markdown view otherwise.
    const auto viewOf = [](const MessageBody& of) {
        return of.markdown()->showsFallback() ? of.markdown()->fallbackView()
                                              : of.markdown()->markdownView();
    };
    if (streamed) {
        // Whenever the stream is shown, it shows what the same text shows once loaded.
        for (qsizetype at = 600; at < reply.size(); at += 600) {
            body.streamText(reply.left(at));
            body.flush();
            // Trimmed, since a stream's prefix may end in blank lines.
            MessageBody once(reply.left(at).trimmed());
            QTRY_VERIFY(body.markdown()->showsAll() && once.markdown()->showsAll());
            QCOMPARE(viewOf(body)->showsPlainText(), viewOf(once)->showsPlainText());
            QCOMPARE(viewOf(body)->document()->toPlainText(),
                     viewOf(once)->document()->toPlainText());
        }
        body.streamText(reply);
        body.flush();
    } else {
        body.setText(reply);
    }
    QTRY_VERIFY(body.markdown()->showsAll());
    MarkdownView* view = viewOf(body);
    // Past the bound on blocks the whole reply is plain text.
    QVERIFY(view->showsPlainText());
    QCOMPARE(view->document()->toPlainText(), reply);
    // Its last line is drawn at the bottom of the view, as tall as all its lines. (Not in a
    // window that tall: X11 windows end at 32,767 px.)
    layOut(view);
    const QTextBlock last = view->document()->lastBlock();
    const QRectF lastRect = view->document()->documentLayout()->blockBoundingRect(last);
    // The last block ends inside the view's height.
    QVERIFY(lastRect.bottom() <= view->height());
    const QTextLine lastLine = last.layout()->lineAt(last.layout()->lineCount() - 1);
    const QRect band(0, int(lastRect.top() + lastLine.y()), view->width(),
                     int(std::ceil(lastLine.height())));
    // Its last line is within 20 px of the bottom.
    QVERIFY(band.bottom() >= view->height() - 20);
    const QImage drawn = view->grab(band).toImage();
    int ink = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            ink += qGray(drawn.pixel(x, y)) < 128 ? 1 : 0;
    }
    QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
    // The line runs to the block's end; length() counts the block separator as well, hence the -
    // 1.
    QCOMPARE(lastLine.textStart() + lastLine.textLength(), last.length() - 1);
    QCOMPARE(last.text().mid(lastLine.textStart()), QStringLiteral("第 1600 段。"));
}

void MessageBodyTest::plainTextWrapsAtWords_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QString>("overlong"); // the word that breaks inside, if any
    QTest::addColumn<QString>("earlier");  // a line long before it
    QString words;
    // word000 word001 ... until about 2,400 characters.
    for (int i = 0; words.size() < 2400; ++i)
        words += QStringLiteral("word%1 ").arg(i, 3, 10, QLatin1Char('0'));
    words = words.trimmed();
    // The widths of a bubble's text in windows of 1280 and 1024 px, and a narrow one.
    for (const int width : {733, 517, 180})
        QTest::addRow("words at %d px", width) << width << words << QString() << QString();
    // 120 characters with no space, far wider than a 180 px line.
    const QString longWord = QStringLiteral("x").repeated(120);
    QTest::newRow("a word longer than the line")
        << 180 << QStringLiteral("前面 ") + longWord + QStringLiteral(" 后面") << longWord
        << QString();
    // A word too long to lay out at word boundaries (a picture's base64) breaks anywhere; the
    // rest of the text still wraps at its words.
    QTest::newRow("after an overlong word")
        << 517 << words << QString() << QString::fromLatin1(QByteArray(30000, 'A').toBase64());
    QTest::newRow("an overlong word of many scripts")
        << 517 << words << QString() << QStringLiteral("aб").repeated(1000);
}

void MessageBodyTest::plainTextWrapsAtWords() {
    QFETCH(int, width);
    QFETCH(QString, paragraph);
    QFETCH(QString, overlong);
    QFETCH(QString, earlier);
    // Past the bound on blocks: the plain view.
    QString text = earlier.isEmpty() ? QString() : earlier + QStringLiteral("\n\n");
    for (int i = 1; i <= 1600; ++i)
        text += QStringLiteral("第 %1 段。\n\n").arg(i);
    text += paragraph;
    MessageBody body(text);
    layOut(&body, width);
    QTRY_VERIFY(body.markdown()->showsAll());
    MarkdownView* view = body.markdown()->fallbackView();
    QVERIFY(view && view->showsPlainText());
    // Lays out at the row's width before the lines are read.
    view->heightForWidth(width);
    const QTextBlock block = view->document()->lastBlock();
    const QString blockText = block.text();
    // The plain view joins lines inside one block with line separators; the paragraph starts after
    // the last one.
    const qsizetype start = blockText.lastIndexOf(QChar::LineSeparator) + 1;
    QCOMPARE(blockText.mid(start), paragraph);
    const QTextLayout* layout = block.layout();
    QStringList lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // Only the lines of the paragraph are kept; all lines must fit the width.
        if (line.textStart() >= start)
            lines.append(blockText.mid(line.textStart(), line.textLength()));
        QVERIFY(line.naturalTextWidth() <= width + 1);
    }
    QVERIFY(lines.size() > 1);
    // Each line ends with a whole word; only a word longer than a line is broken.
    QString broken;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // A line not ending in a space was broken inside a word: that word's two pieces are
        // joined.
        if (!lines[i].endsWith(QLatin1Char(' ')))
            broken += lines[i].section(QLatin1Char(' '), -1) + lines[i + 1].section(' ', 0, 0);
    }
    // Without an overlong word no word may break; with one, the break must be in it.
    QVERIFY2(overlong.isEmpty() ? broken.isEmpty() : broken.startsWith(overlong.left(10)),
             qPrintable(lines.join(QLatin1Char('|')).left(300)));
}

void MessageBodyTest::streamingDataPictureShowsItsPlace_data() {
    QTest::addColumn<QByteArray>("media");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("place"); // once its header came
    QTest::addColumn<QSize>("drawn");
    QTest::addColumn<int>("headerChars"); // of base64 after which the place is exact; 0: never
    // Large enough for its header to come long before the rest.
    QImage noisy(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y) {
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    }
    // 400 x 200 fitted to 320 x 160. 44 base64 characters are 33 bytes, which hold the PNG
    // signature and the IHDR chunk with its width and height.
    QTest::newRow("PNG") << QByteArray("image/png") << pngBytes(noisy) << QSize(320, 160)
                         << QSize(320, 160) << 44;
    // Far under the 3 KB read for a header: the size comes with its first bytes all the same.
    const QByteArray small = pngBytes(90, 60);
    QVERIFY(small.size() < 1000);
    QTest::newRow("small PNG") << QByteArray("image/png") << small << QSize(90, 60) << QSize(90, 60)
                               << 44;
    // An SVG tells its size only once whole.
    QTest::newRow("SVG") << QByteArray("image/svg+xml") << svgBytes(120, 80)
                         << kStreamingPicturePlace << QSize(120, 80) << 0;
}

void MessageBodyTest::streamingDataPictureShowsItsPlace() {
    QFETCH(QByteArray, media);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, place);
    QFETCH(QSize, drawn);
    QFETCH(int, headerChars);
    const QString source = dataUri(media, bytes);
    const QString before = QStringLiteral("图表如下：\n\n");
    const QString full = before + QStringLiteral("![图](") + source + QStringLiteral(")\n\n完成");
    // "![图](" is five characters, so the source starts five after before.
    QCOMPARE(full.mid(before.size(), 5), QStringLiteral("![图]("));
    const qsizetype opened = before.size() + 5; // "![图](" and then the source
    // Index of the first base64 character after the comma.
    const qsizetype payload = opened + source.indexOf(QLatin1Char(',')) + 1;
    MessageBody body;
    QList<QSize> places;
    // Seven characters a step at first, then a third of the payload seen so far: steps grow as the
    // picture does.
    for (qsizetype end = opened + 5; end < opened + source.size();
         end += std::max<qsizetype>(7, (end - payload) / 3)) {
        body.streamText(full.left(end));
        body.flush();
        const MarkdownView* view = body.markdown()->markdownView();
        QVERIFY(view);
        const QString plain = view->document()->toPlainText();
        // No part of the source ever shows as text.
        QVERIFY2(!plain.contains(QStringLiteral("data:")) && !plain.contains(QStringLiteral("![")),
                 qPrintable(plain.left(200)));
        // The view's source is the trimmed prefix given.
        QCOMPARE(view->source(), full.left(end).trimmed());
        // Its place, and only that.
        const QList<QSize> sizes = imageSizes(view);
        QCOMPARE(sizes.size(), 1);
        QVERIFY(!sizes.first().isEmpty());
        if (headerChars > 0 && end - payload >= headerChars)
            QCOMPARE(sizes.first(), place);
        // Collects the distinct places seen, in order.
        if (!places.contains(sizes.first()))
            places.append(sizes.first());
    }
    // Once its header came, the place is as large as the picture will be.
    QCOMPARE(places.last(), place);
    // At most two: the default place before the header, then the exact one.
    QVERIFY(places.size() <= 2);
    body.streamText(full);
    body.flush();
    QCOMPARE(imageSizes(body.markdown()->markdownView()), QList<QSize>{drawn});
    QVERIFY(body.markdown()->markdownView()->document()->toPlainText().contains(
        QStringLiteral("完成")));
}

void MessageBodyTest::streamingDataPictureShowsItsPlaceInPlainText() {
    // Past the bound on blocks, a picture streamed in 1 KB tokens.
    QString before;
    // 1,600 paragraphs put the body past the bound on blocks, in plain text.
    for (int i = 1; i <= 1600; ++i)
        before += QStringLiteral("第 %1 段。\n\n").arg(i);
    before += QStringLiteral("图：");
    QImage noisy(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y) {
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    }
    const QString source = dataUri("image/png", pngBytes(noisy));
    // Over 5,000 characters, so several 1 KB steps fall inside the payload.
    QVERIFY(source.size() > 5000);
    const QString full = before + QStringLiteral("![](") + source + QLatin1Char(')');
    MessageBody body;
    layOut(&body);
    // 4 is the length of "![](".
    const qsizetype payload = before.size() + 4 + source.indexOf(QLatin1Char(',')) + 1;
    for (qsizetype end = payload + 100; end < full.size(); end += 1024) {
        body.streamText(full.left(end));
        // Waits until the plain view shows this prefix.
        QTRY_VERIFY(body.markdown() && body.markdown()->fallbackView() &&
                    body.markdown()->fallbackView()->source() == full.left(end));
        const MarkdownView* view = body.markdown()->fallbackView();
        QVERIFY(view->showsPlainText());
        const QString plain = view->document()->toPlainText();
        QVERIFY2(!plain.contains(QStringLiteral("data:")) && !plain.contains(QStringLiteral("![")),
                 qPrintable(plain.right(200)));
        QVERIFY(plain.contains(QStringLiteral("第 1600 段。")));
        // Its place, after the text before it.
        QCOMPARE(imageSizes(view), QList<QSize>{QSize(200, 100)});
        // The picture's place is an object replacement character at the very end.
        QCOMPARE(plain.back(), QChar(QChar::ObjectReplacementCharacter));
        QVERIFY(plain.endsWith(QStringLiteral("图：") + QChar(QChar::ObjectReplacementCharacter)));
    }
    // Whole, and once the stream ended: the plain source, as for any text past the bounds (the
    // base64, one overlong word, may break at the zero-width spaces put into it).
    const auto shownText = [&] {
        return body.markdown()->fallbackView()->document()->toPlainText().remove(QChar(0x200B));
    };
    body.streamText(full);
    QTRY_COMPARE(shownText(), full);
    // Shortened again, the picture is unfinished; after flush the text is the plain source with no
    // place.
    body.streamText(full.left(full.size() - 100));
    body.flush();
    QTRY_COMPARE(shownText(), full.left(full.size() - 100));
    QVERIFY(imageSizes(body.markdown()->fallbackView()).isEmpty());
}

void MessageBodyTest::streamingPictureIsOnlyAnUnfinishedOneAtTheEnd_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start"); // of the picture still streaming; -1: none
    // "看 " is two characters, so the picture starts at 2.
    QTest::newRow("its payload") << "看 ![图](data:image/png;base64,iVBO" << 2;
    QTest::newRow("its media type") << "![](data:ima" << 0;
    // "![](data:image/png;base64,AA==)" is 31 characters and a space follows, so the second
    // picture starts at 32.
    QTest::newRow("after a finished one") << "![](data:image/png;base64,AA==) ![](data:x" << 32;
    QTest::newRow("finished") << "![](data:image/png;base64,AA==)" << -1;
    // Whitespace inside the URL ends it: this picture is no longer streaming.
    QTest::newRow("text after it") << "![](data:image/png;base64,AA== 后文" << -1;
    QTest::newRow("on a line of its own") << "![\n](data:image/png" << -1;
    // Only an unfinished picture counts: a link to data: is not one, and neither is the finished
    // picture before it.
    QTest::newRow("a link after a picture") << "![a](https://e.example/a.png) [b](data:x" << -1;
    QTest::newRow("a link") << "[b](data:image/png;base64,AA" << -1;
}

void MessageBodyTest::streamingPictureIsOnlyAnUnfinishedOneAtTheEnd() {
    QFETCH(QString, text);
    QFETCH(int, start);
    const std::optional<StreamingPicture> found = streamingPictureAtEnd(text);
    QCOMPARE(found ? int(found->start) : -1, start);
    if (found)
        QCOMPARE(found->place, kStreamingPicturePlace); // no header yet
    // Its place's source names only that place, and no text can name it.
    QCOMPARE(streamingPicturePlace(streamingPictureSource(QSize(12, 34))), QSize(12, 34));
    // A source written in the text cannot pass as a place, even one that looks like it.
    QCOMPARE(streamingPicturePlace(QStringLiteral("streaming-picture:0/12x34")), std::nullopt);
}

void MessageBodyTest::renderIntervals_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lastCostMs");
    QTest::addColumn<int>("lastGrowth");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("short text") << 300 << 1 << 40 << 50;
    QTest::newRow("grows with the text") << 8000 << 2 << 300 << 200;
    QTest::newRow("long text") << 30000 << 5 << 300 << 400;
    // 3 * 60 ms = 180 ms, longer than the text's length alone would give.
    QTest::newRow("a slow render waits three times its cost") << 4000 << 60 << 300 << 180;
    QTest::newRow("never longer than 400 ms") << 30000 << 300 << 300 << 400;
    // Over a screenful added doubles the interval: 400 becomes 800, so the doubling comes after
    // the 400 ms cap.
    QTest::newRow("a screenful added: half as often") << 30000 << 5 << 2500 << 800;
    QTest::newRow("... also while short") << 4000 << 2 << 1500 << 200;
    // Exactly a screenful does not double it: the growth must exceed kScreenful.
    QTest::newRow("exactly a screenful") << 30000 << 5 << int(RenderThrottle::kScreenful) << 400;
}

void MessageBodyTest::renderIntervals() {
    QFETCH(int, length);
    QFETCH(int, lastCostMs);
    QFETCH(int, lastGrowth);
    QFETCH(int, intervalMs);
    // count() reads the interval in milliseconds.
    QCOMPARE(RenderThrottle::intervalAfter(length, lastCostMs, lastGrowth).count(), intervalMs);
}

void MessageBodyTest::slowStreamRendersByTheLine_data() {
    QTest::addColumn<int>("grown"); // characters since the last render
    QTest::addColumn<bool>("held");
    QTest::newRow("a few words") << 10 << true;
    QTest::newRow("just short of a line") << int(RenderThrottle::kLine) - 1 << true;
    QTest::newRow("nothing new") << 0 << true;
    QTest::newRow("a line") << int(RenderThrottle::kLine) << false;
    QTest::newRow("a screenful") << 1500 << false;
    QTest::newRow("rewritten shorter") << -5 << false;
}

// A stream slower than a line per interval is rendered once a line's worth has come, or after
// the longest interval: not for every couple of words.
void MessageBodyTest::slowStreamRendersByTheLine() {
    QFETCH(int, grown);
    QFETCH(bool, held);
    // Real time: the waits are read off the timer.
    const auto restore = qScopeGuard([scale = Timing::scale()] { Timing::setScale(scale); });
    Timing::setScale(1.0);
    int renders = 0;
    // The callback counts renders.
    RenderThrottle throttle([&] { ++renders; });
    throttle.schedule(500);
    // A render right away sets the length of the last render to 500.
    throttle.renderNow();
    QCOMPARE(renders, 1);
    // Growth since the last render is grown characters; -5 means the text was rewritten shorter.
    throttle.schedule(500 + grown);
    QVERIFY(throttle.isPending());
    // The wait left, against a limit (a coarse timer may fire up to 5 % late).
    const auto waitsAtMost = [&](qint64 limitMs) {
        return throttle.pendingMs() <= limitMs * 105 / 100 + 1;
    };
    const qint64 interval = RenderThrottle::intervalFor(500 + grown).count();
    if (held) {
        // Held: the wait is longer than the ordinary interval, but within the longest one.
        QVERIFY2(throttle.pendingMs() > interval,
                 qPrintable(QString::number(throttle.pendingMs())));
        QVERIFY(waitsAtMost(RenderThrottle::kMaxInterval.count()));
        // The rest of the line brings the render forward.
        throttle.schedule(500 + RenderThrottle::kLine);
        QVERIFY2(waitsAtMost(interval), qPrintable(QString::number(throttle.pendingMs())));
    } else {
        // Not held: within twice the ordinary interval.
        QVERIFY2(waitsAtMost(2 * interval), qPrintable(QString::number(throttle.pendingMs())));
    }
    // Either way the text shows, without more of it.
    QTRY_COMPARE(renders, 2);
}

void MessageBodyTest::streamedBodyMatchesOneRender() {
    QString reply;
    // 12 sections of heading, inline markup, a table, a code block with a blank line inside and a
    // list: constructs a stream may cut in the middle.
    for (int i = 0; i < 12; ++i) {
        reply += QStringLiteral("### 第 %1 节\n\n说明 **%1**，见 `cfg_%1`。\n\n").arg(i);
        reply += QStringLiteral("| 列 | 值 |\n|---|---|\n| a | %1 |\n\n").arg(i);
        reply += QStringLiteral("```\ncode %1\n\nline\n```\n\n- 一\n- 二\n\n").arg(i);
    }
    MessageBody streamed;
    int tokens = 0;
    // Three characters a token, as a model streams.
    for (qsizetype at = 0; at < reply.size(); at += 3, ++tokens) {
        streamed.streamText(reply.left(at + 3));
        // A 5 ms wait every ten tokens lets the throttle's timer fire between them.
        if (tokens % 10 == 0)
            QTest::qWait(5);
    }
    // Waits until the stream has caught up with the whole reply.
    QTRY_COMPARE(streamed.markdown()->markdownView()->source(), reply.trimmed());
    MessageBody once(reply);
    const QTextDocument* a = streamed.markdown()->markdownView()->document();
    const QTextDocument* b = once.markdown()->markdownView()->document();
    QCOMPARE(a->toPlainText(), b->toPlainText());
    QCOMPARE(a->blockCount(), b->blockCount());
    // Coalesced, and appended rather than rebuilt.
    QVERIFY2(streamed.renders() < tokens / 4, qPrintable(QString::number(streamed.renders())));
    // One full build; every later render appended to it.
    QCOMPARE(streamed.markdown()->markdownView()->builder().fullBuilds(), 1);
    QCOMPARE(lastMarkdownSource(), std::optional<QString>(reply.trimmed()));
}

void MessageBodyTest::streamedFileBlockNeverShowsItsPayload() {
    const QString payload = QString::fromLatin1(pngBytes(16, 16).toBase64());
    const QString full = QStringLiteral("结果如下\n<file name='a.png' type='image/png'>") +
                         payload + QStringLiteral("</file>\n完成");
    MessageBody body;
    for (qsizetype end = 1; end <= full.size(); end += 9) {
        // setText with ever longer prefixes, nine characters more each time.
        body.setText(full.left(end));
        // Prefixes that are blank or cut to nothing show no markdown and are skipped.
        if (!body.markdown() || body.isBlank())
            continue;
        const QString plain = body.markdown()->markdownView()->document()->toPlainText();
        QVERIFY2(!plain.contains(payload.left(12)), qPrintable(plain));
        QVERIFY2(!plain.contains(QStringLiteral("<file ")), qPrintable(plain));
    }
    body.setText(full);
    QCOMPARE(imageSizes(body.markdown()->markdownView()), QList<QSize>{QSize(16, 16)});
}

void MessageBodyTest::largeJumpIsShownInSlices() {
    QString reply;
    // Over 20,000 characters, arriving in one call.
    for (int i = 0; reply.size() < 20000; ++i)
        reply += QStringLiteral("段落 %1：这是一段较长的说明文字，用来模拟一次到达的大量内容。\n\n")
                     .arg(i);
    reply = reply.trimmed();
    MessageBody body;
    body.streamText(reply);
    // Every event-loop turn shows at most one more slice, ending at a line end.
    qsizetype shown = 0;
    qsizetype largestStep = 0;
    QElapsedTimer clock;
    clock.start();
    // Each turn of the loop is checked; a 10 s deadline stops a stalled stream.
    while (shown < reply.size() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        if (!body.markdown() || !body.markdown()->markdownView())
            continue;
        const QString now = body.markdown()->markdownView()->source();
        QVERIFY(reply.startsWith(now));
        // A slice ends at a line end, except the last.
        QVERIFY(now.endsWith(QLatin1Char('\n')) || now == reply);
        largestStep = std::max(largestStep, now.size() - shown);
        shown = now.size();
    }
    MarkdownView* view = body.markdown()->markdownView();
    QCOMPARE(view->source(), reply);
    // A slice with up to 100 characters of slack to reach a line end.
    QVERIFY2(largestStep <= SafeMarkdown::kStreamSlice + 100,
             qPrintable(QString::number(largestStep)));
    // At least one render for each slice.
    QVERIFY(body.renders() >= int(reply.size() / SafeMarkdown::kStreamSlice));
    // The slices were appended, not built over again.
    QCOMPARE(view->builder().fullBuilds(), 1);

    // flush() shows everything at once.
    MessageBody flushed;
    flushed.streamText(QStringLiteral("开头"));
    // flush shows the whole reply without waiting for slices.
    flushed.flush();
    flushed.streamText(reply);
    flushed.flush();
    QCOMPARE(flushed.markdown()->markdownView()->source(), reply);
    // The same document as the sliced one.
    QCOMPARE(flushed.markdown()->markdownView()->document()->toPlainText(),
             view->document()->toPlainText());
}

void MessageBodyTest::placedBodyLaysOutOnceAtItsWidth() {
    QString text;
    for (int i = 0; text.size() < 6000; ++i)
        text +=
            QStringLiteral("| 区域 | 金额 |\n|---|---:|\n| 华东 | %1 |\n\n说明文字第 %1 段。\n\n")
                .arg(i);
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* body = new MessageBody;
    // A width the view would not use by itself.
    body->setMaximumWidth(430); // not the view's default layout width
    layout->addWidget(body);
    // The stretch takes the free height, so the body gets only its own.
    layout->addStretch();
    holder.resize(900, 600);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QCOMPARE(body->width(), 430);

    // The document is built at the width the body already has, not at a default one first
    // (and laid out again when the view gets its width).
    QList<qreal> buildWidths;
    // The hook runs at each build and records the width of the document then.
    MarkdownDocumentBuilder::setBuildHookForTesting([&] {
        if (const auto* built = body->findChild<MarkdownView*>())
            buildWidths.append(built->document()->textWidth());
    });
    body->setText(text);
    MarkdownDocumentBuilder::setBuildHookForTesting({});
    // One build, at 430.
    QCOMPARE(buildWidths, QList<qreal>{430.0});
    const MarkdownView* view = body->markdown()->markdownView();
    // Activating the layout gives the view its geometry.
    layout->activate();
    QTRY_COMPARE(view->width(), 430);
    QCOMPARE(view->document()->textWidth(), 430.0);
    // The view is exactly as tall as its document, rounded up.
    QCOMPARE(view->height(), int(std::ceil(view->document()->size().height())));

    // An owner that knows the width passes it on.
    SafeMarkdown preset(text, nullptr, 300);
    QCOMPARE(preset.markdownView()->document()->textWidth(), 300.0);
}

void MessageBodyTest::idealWidthIsTheNaturalWidth() {
    MarkdownView view;
    // A picture counts with its drawn width.
    view.setSource(QStringLiteral("![](data:image/png;base64,") +
                   QString::fromLatin1(pngBytes(120, 40).toBase64()) + QStringLiteral(")"));
    // A picture of 120 px counts as 120, within 1.
    QVERIFY2(qAbs(view.idealWidth(500) - 120) <= 1,
             qPrintable(QString::number(view.idealWidth(500))));
    view.setSource(QStringLiteral("短句"));
    const int shortWidth = view.idealWidth(500);
    // A short phrase measures well under the 500 offered.
    QVERIFY2(shortWidth > 10 && shortWidth < 100, qPrintable(QString::number(shortWidth)));
    // Never more than the width offered.
    QCOMPARE(view.idealWidth(20), 20);
    // Measuring leaves the view's own layout alone.
    QCOMPARE(view.document()->textWidth(), qreal(MarkdownView::kDefaultLayoutWidth));
}

// Creates the QApplication that the widgets need and runs every slot of MessageBodyTest.
QTEST_MAIN(MessageBodyTest)
#include "tst_message_body.moc"
