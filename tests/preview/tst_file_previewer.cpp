/*
 * Drives FilePreviewerScreen end to end in the fake world of EngineFixture, through the Previewer
 * wrapper, and checks which body each kind of file ends in: the PDF pager, the engine card, the
 * text view, the picture view or a message. Each test builds a fresh fixture and previewer, waits
 * with QTRY for the asynchronous load to settle, then finds widgets by object name among the
 * visible ones only. Office conversions run against fake soffice scripts and a fake published
 * engine package, so the tests can time installation, progress, cancel and closing during a
 * conversion. The helpers at the top build a PNG and measure an icon's contrast with WCAG relative
 * luminance.
 */
#include "engine_fixture.h"
#include "previewer_fixture.h"
#include "support/protected_pdf.h"

#include "platform/native_services.h"
#include "preview/file_previewer_screen.h"
#include "preview/lo_installer.h"
#include "preview/office_converter.h"
#include "preview/pdf_pager.h"
#include "preview/zoomable_image_view.h"
#include "support/fixed_advances.h"
#include "ui/theme.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFontInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace torvane;
using namespace torvane::testing;

namespace {

// A 40×30 red picture encoded as PNG in memory; remotePictureGetsASafeName expects pictureSize to
// come back as exactly 40×30.
QByteArray pngBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// WCAG's relative luminance of an opaque colour.
double luminance(const QColor& colour) {
    // Linearizes one sRGB channel given in 0..1: it is a straight line below the 0.04045 knee and
    // a 2.4 power above it.
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The colour of the drawn pixels of `image`, each counted by its coverage.
QColor inkOf(const QImage& image) {
    double red = 0;
    double green = 0;
    double blue = 0;
    double coverage = 0;
    // After conversion to non-premultiplied ARGB32, alphaF works as a coverage weight whatever the
    // source format was.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            // Each channel is weighted by alpha, so antialiased edge pixels count in part and
            // fully transparent ones not at all; a white pixel at alpha 0.5 adds 0.5 to each sum
            // and 0.5 to coverage.
            red += pixel.redF() * pixel.alphaF();
            green += pixel.greenF() * pixel.alphaF();
            blue += pixel.blueF() * pixel.alphaF();
            coverage += pixel.alphaF();
        }
    }
    // An image with no coverage has no ink, so an invalid QColor is returned, which the contrast
    // test rejects with isValid.
    if (coverage == 0)
        return {};
    // Dividing by the total coverage gives the alpha-weighted mean; one opaque white pixel plus
    // one half-covered black pixel gives 1/1.5 ≈ 0.67 per channel.
    return QColor::fromRgbF(float(red / coverage), float(green / coverage), float(blue / coverage));
}

} // namespace

class FilePreviewerTest : public QObject {
    Q_OBJECT
private slots:
    void pdfPagesSideways();
    void officeWithoutEngineShowsTheEngineCard();
    void leadingButtonsIconStandsOutOnItsFill();
    void downloadAndPreviewInstallsAndShows();
    void progressLine_data();
    void progressLine();
    void engineDownloadShowsProgressAndCancels();
    void textKinds_data();
    void textKinds();
    void remoteFailureNamesTheStatus();
    void remotePictureGetsASafeName();
    void unsupportedKind_data();
    void unsupportedKind();
    void closingDuringAConversion();
    void pdfZooms();
    void protectedDocumentsSaySo_data();
    void protectedDocumentsSaySo();
};

// EngineFixture writes the template PDF with 3 pages, so the pager starts at 1 / 3 and its next
// button is disabled on the third page.
void FilePreviewerTest::pdfPagesSideways() {
    EngineFixture f;
    Previewer p(local(f.templatePdf()));
    // shown returns only visible widgets, so a loading body that has not gone yet cannot be picked
    // by mistake.
    QTRY_VERIFY(p.shown<PdfPager>("pdfPager"));
    auto* pager = p.shown<PdfPager>("pdfPager");
    QCOMPARE(pager->pageCount(), 3);
    QCOMPARE(pager->view()->pageMode(), QPdfView::PageMode::SinglePage);
    QCOMPARE(p.shown<QLabel>("pagePosition")->text(), "1 / 3");
    QTest::keyClick(pager, Qt::Key_Right);
    QCOMPARE(pager->currentPage(), 1);
    QTest::mouseClick(p.shown<QToolButton>("nextPage"), Qt::LeftButton);
    QCOMPARE(pager->currentPage(), 2);
    QVERIFY(!p.shown<QToolButton>("nextPage")->isEnabled());
    QTest::keyClick(pager, Qt::Key_Right); // the last page stays
    QCOMPARE(pager->currentPage(), 2);
    // Left from index 2 goes back to index 1, which the label shows one-based as 2 / 3.
    QTest::keyClick(pager, Qt::Key_Left);
    QCOMPARE(p.shown<QLabel>("pagePosition")->text(), "2 / 3");
    // Opening externally works on the local file; no engine buttons.
    QVERIFY(p.shown<QToolButton>("openExternally")->isEnabled());
    // Engine buttons belong only to office previews, and downloadOriginal only to previews given a
    // download URL.
    QVERIFY(!p.shown<QToolButton>("retryEngine"));
    QVERIFY(!p.shown<QToolButton>("downloadOriginal"));
}

void FilePreviewerTest::officeWithoutEngineShowsTheEngineCard() {
    EngineFixture f; // no LibreOffice anywhere, no manifest published
    Previewer p(local(writeFile(f.dirs.root() + "/报告.docx", "docx")));
    // With no soffice and no manifest, the engine card takes the place of the usual body, so the
    // general openExternally tool button is hidden and the card's own button opens the file.
    QTRY_VERIFY(p.shown("engineCard"));
    QCOMPARE(p.message(), "需要下载文档引擎才能预览");
    // The failure's own text is not on this card.
    QCOMPARE(p.shown<QLabel>("previewCardNote")->text(),
             "首次预览 Office 附件需下载 LibreOffice 引擎：约 "
             "300MB，只下一次；之后已转档的文档会缓存复用。");
    QVERIFY(p.shown<QPushButton>("downloadAndPreview"));
    QVERIFY(p.shown<QPushButton>("engineCardOpenExternally"));
    QVERIFY(p.shown<QToolButton>("retryEngine"));
    QVERIFY(!p.shown<QToolButton>("openExternally"));
    // The state still carries the underlying error text, although the card shows its own note
    // instead.
    QCOMPARE(p.screen->state().errorText(),
             "未找到文档引擎（LibreOffice），且无法下载。可改用其他应用打开。");
    QTest::mouseClick(p.shown<QPushButton>("engineCardOpenExternally"), Qt::LeftButton);
    // The click goes through the RecordingFileOpener that Previewer installed, so the file's local
    // path is only recorded.
    QCOMPARE(p.files->opened, QStringList{f.dirs.root() + "/报告.docx"});
}

void FilePreviewerTest::leadingButtonsIconStandsOutOnItsFill() {
    EngineFixture f;
    Previewer p(local(writeFile(f.dirs.root() + "/报告.docx", "docx")));
    QTRY_VERIFY(p.shown("engineCard"));
    auto* button = p.shown<QPushButton>("downloadAndPreview");
    QVERIFY(button);
    // The icon is rendered at the button's device pixel ratio, so its antialiased edges weigh in
    // as they do on screen.
    const QColor ink =
        inkOf(button->icon().pixmap(button->iconSize(), button->devicePixelRatioF()).toImage());
    QVERIFY(ink.isValid());
    // The fill is the theme's blue; a symbol on it wants a contrast of 3 at least.
    const double fill = luminance(theme::primary);
    const double symbol = luminance(ink);
    // WCAG contrast ratio: the lighter luminance plus 0.05 over the darker plus 0.05; white on
    // black gives 21, and two equal colours give 1.
    const double contrast = (std::max(fill, symbol) + 0.05) / (std::min(fill, symbol) + 0.05);
    QVERIFY2(contrast >= 3, qPrintable(QStringLiteral("icon %1 on %2: contrast %3")
                                           .arg(ink.name(), theme::primary.name())
                                           .arg(contrast, 0, 'f', 2)));
}

void FilePreviewerTest::downloadAndPreviewInstallsAndShows() {
    EngineFixture f;
    Previewer p(local(writeFile(f.dirs.root() + "/a.docx", "docx")));
    QTRY_VERIFY(p.shown("engineCard"));
    // The engine is published only after the card is up, so the first attempt fails and the click
    // on the card's button performs the download.
    f.files.publishEngine(f.enginePackage(), "macos");
    QTest::mouseClick(p.shown<QPushButton>("downloadAndPreview"), Qt::LeftButton);
    // The longer timeout covers the download, verification, unpacking and conversion, which all
    // run before the pager appears.
    QTRY_VERIFY_WITH_TIMEOUT(p.shown<PdfPager>("pdfPager"), 10000);
    QCOMPARE(p.shown<PdfPager>("pdfPager")->pageCount(), 3);
    // No stage is left on the state once the preview is shown.
    QVERIFY(!p.screen->state().stage());
    QVERIFY(LoInstaller::installedPath());
}

void FilePreviewerTest::progressLine_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("line");
    // 78643200 of 314572800 bytes is a quarter; MB here counts 1048576 bytes, so the sizes read
    // 75.0 and 300.0.
    QTest::newRow("a quarter") << qint64(78643200) << qint64(314572800) << "25%  75.0 / 300.0 MB";
    // 2 of 3 is 66.67%, which rounds to 67; both sizes round to 0.0 MB at one decimal.
    QTest::newRow("rounded up") << qint64(2) << qint64(3) << "67%  0.0 / 0.0 MB";
    QTest::newRow("rounded down") << qint64(1) << qint64(3) << "33%  0.0 / 0.0 MB";
    QTest::newRow("all") << qint64(1572864) << qint64(1572864) << "100%  1.5 / 1.5 MB";
    // Without a total there is no share to show, so the line is empty.
    QTest::newRow("no length") << qint64(5000) << qint64(0) << "";
}

void FilePreviewerTest::progressLine() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, line);
    QCOMPARE(FilePreviewState::progressLine(received, total), line);
}

void FilePreviewerTest::engineDownloadShowsProgressAndCancels() {
    EngineFixture f(1.0); // the stalled download ends only by the cancel
    const QByteArray zip = f.enginePackage();
    f.files.publishEngine(zip, "macos");
    // The server sends the first 100 bytes and then holds the connection open while Content-Length
    // announces the whole size, so progress stops at 100 of zip.size() and only the cancel ends
    // the transfer.
    f.files.publishReply("libreoffice-7.6.zip",
                         FakeResponse::streamed({{0, zip.left(100)}}, FakeStream::End::HoldOpen,
                                                200, "application/zip")
                             .withHeader("Content-Length", QByteArray::number(zip.size())));
    Previewer p(local(writeFile(f.dirs.root() + "/a.txt", "text")));
    // Waits on the state's byte count first, so the label check below compares against a settled
    // value.
    QTRY_VERIFY(p.screen->state().received() == 100);
    QTRY_COMPARE(p.shown<QLabel>("previewProgress")->text(),
                 FilePreviewState::progressLine(100, zip.size()));
    QCOMPARE(p.shown<QLabel>("previewNote")->text(),
             "首次使用需下载文档引擎（约 300MB，只下一次）");
    QTest::mouseClick(p.shown<QToolButton>("cancelDownload"), Qt::LeftButton);
    // The cancel button is gone as soon as the click returns, before the installer has wound down.
    QVERIFY(!p.shown<QToolButton>("cancelDownload"));
    // After the cancel, the screen comes back to the engine card, from which a download can start
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(p.shown("engineCard"), 3000);
}

void FilePreviewerTest::textKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("markdown") << "notes.md" << QByteArray("# 标题\n\n正文 **粗体**");
    // HTML is shown as its source: the img tag must not load anything, and the text must match the
    // bytes exactly.
    QTest::newRow("html as text") << "page.html" << QByteArray("<b>bold</b><img src='/dev/zero'>");
    // An upper-case suffix still selects the text view.
    QTest::newRow("log") << "run.LOG" << QByteArray("line 1\nline 2");
}

void FilePreviewerTest::textKinds() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    EngineFixture f;
    Previewer p(local(writeFile(f.dirs.root() + "/" + name, bytes)));
    QTRY_VERIFY(p.shown<QPlainTextEdit>("textView"));
    auto* view = p.shown<QPlainTextEdit>("textView");
    // Compared with the UTF-8 decoding of the bytes, so the view must neither render markup nor
    // change the text.
    QCOMPARE(view->toPlainText(), QString::fromUtf8(bytes));
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->font().pixelSize(), 13);
    // drawsFixedAdvances checks that the font actually draws with fixed advances; on failure the
    // message names the family the font resolved to.
    QVERIFY2(drawsFixedAdvances(view->font()), qPrintable(QFontInfo(view->font()).family()));
}

void FilePreviewerTest::remoteFailureNamesTheStatus() {
    EngineFixture f;
    FilePreviewParams params;
    params.title = "报告.pdf";
    // Nothing is published under missing.pdf, so the fake server answers 404.
    params.url = f.files.url("missing.pdf");
    Previewer p(params);
    QTRY_VERIFY(p.loaded());
    QCOMPARE(p.message(), "预览失败：下载失败 HTTP 404");
    QVERIFY(!p.shown<QPushButton>("openWithDefaultApp"));
    // No local copy exists after the failure, so there is nothing to open externally.
    QVERIFY(!p.shown<QToolButton>("openExternally")->isEnabled());
    // The failed download leaves no file behind in the temporary folder.
    QCOMPARE(QDir(f.dirs.tempDir()).entryList(QDir::Files), QStringList{});
}

void FilePreviewerTest::remotePictureGetsASafeName() {
    EngineFixture f;
    FilePreviewParams params;
    params.title = "截图.png";
    // The token query is part of the address, and the saved file's name must carry neither it nor
    // the title's own characters.
    params.url = f.files.publish("shot.png", pngBytes()) + "?token=guest-secret";
    params.downloadUrl = params.url;
    Previewer p(params);
    QTRY_VERIFY(p.shown<ZoomableImageView>("imageView"));
    QCOMPARE(p.shown<ZoomableImageView>("imageView")->pictureSize(), QSize(40, 30));
    // resolvedPath is where the downloaded copy was written.
    const QString path = p.screen->state().resolvedPath();
    QCOMPARE(QFileInfo(path).path(), f.dirs.tempDir());
    // At least 16 digits, then three underscores and the suffix: the title's two-character stem
    // becomes two underscores after the separating one, as in the downloadName example below.
    QVERIFY2(QRegularExpression("^\\d{16,}___\\.png$").match(QFileInfo(path).fileName()).hasMatch(),
             qPrintable(path));
    // Only owner read and write; for the current user's own file Qt reports both the Owner and the
    // User flags.
    QCOMPARE(QFile::permissions(path),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QTest::mouseClick(p.shown<QToolButton>("downloadOriginal"), Qt::LeftButton);
    // downloadOriginal hands the original address, token included, to the recording launcher, not
    // the saved copy.
    QCOMPARE(p.urls->opened, QList<QUrl>{QUrl(params.downloadUrl)});
    // The id and an underscore lead; the space and each slash become underscores and the dots
    // stay, so no path separator survives in the name.
    QCOMPARE(FilePreviewState::downloadName(12, "a.b-c_d 1/../x"), "12_a.b-c_d_1_.._x");
}

void FilePreviewerTest::unsupportedKind_data() {
    QTest::addColumn<bool>("fromChat");
    QTest::newRow("opened from the desktop") << false;
    QTest::newRow("attachment with a link") << true;
}

void FilePreviewerTest::unsupportedKind() {
    QFETCH(bool, fromChat);
    EngineFixture f;
    // Only the attachment row gets a download URL, and with it the open and download buttons for a
    // kind that cannot be previewed.
    FilePreviewParams params = local(writeFile(f.dirs.root() + "/tool.bin", "bin"));
    if (fromChat)
        params.downloadUrl = "https://files.example/tool.bin";
    Previewer p(params);
    QTRY_VERIFY(p.loaded());
    QCOMPARE(p.message(), "该文件类型暂不支持应用内预览");
    // Both buttons appear exactly when the row has a download URL.
    QCOMPARE(p.shown<QPushButton>("openWithDefaultApp") != nullptr, fromChat);
    QCOMPARE(p.shown<QToolButton>("downloadOriginal") != nullptr, fromChat);
    if (fromChat) {
        QTest::mouseClick(p.shown<QPushButton>("openWithDefaultApp"), Qt::LeftButton);
        // Opening with the default application uses the local path, not the download URL.
        QCOMPARE(p.files->opened, QStringList{params.localPath});
    }
}

void FilePreviewerTest::closingDuringAConversion() {
    EngineFixture f;
    FakeSoffice::Behaviour slow;
    // The fake soffice sleeps half a second, which leaves time to close the screen in the middle
    // of the conversion.
    slow.sleepSeconds = 0.5;
    const FakeSoffice soffice = f.installSystemSoffice(slow);
    auto p = std::make_unique<Previewer>(local(writeFile(f.dirs.root() + "/a.csv", "a,b")));
    // begin alone means the conversion process is running.
    QTRY_COMPARE(soffice.events(), QStringList{"begin"});
    // QPointer becomes null when the state object is deleted, which shows that the state goes away
    // with the previewer.
    QPointer<FilePreviewState> state = &p->screen->state();
    p.reset();
    QVERIFY(!state);
    // The conversion finishes on its own and touches nothing of the closed screen.
    QTRY_COMPARE_WITH_TIMEOUT(soffice.events(), (QStringList{"begin", "end"}), 5000);
    // The converted PDF still reaches the converter's cache under a name built from the source
    // file.
    QTRY_VERIFY(QDir(OfficeConverter::cacheDir()).entryList({"a.csv-*.pdf"}).size() == 1);
    // A short wait lets any late event from the finished conversion arrive while the test is still
    // running.
    QTest::qWait(50);
}

void FilePreviewerTest::pdfZooms() {
    EngineFixture f;
    Previewer p(local(f.templatePdf()));
    QTRY_VERIFY(p.shown<PdfPager>("pdfPager"));
    auto* pager = p.shown<PdfPager>("pdfPager");
    QPdfView* view = pager->view();
    auto* zoomText = p.shown<QLabel>("zoomText");
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitInView);
    // The fitted zoom follows the view's size once it is laid out.
    QTRY_COMPARE(zoomText->text(),
                 QString::number(std::lround(pager->effectiveZoom() * 100)) + "%");
    const double fitted = pager->effectiveZoom();
    QVERIFY(fitted > 0.3);
    // The fit-page button is disabled while the view is already in that mode.
    QVERIFY(!p.shown<QToolButton>("fitPage")->isEnabled());
    // Fitted, the whole page shows: nothing of it lies past the view's edges.
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);

    // Ctrl+wheel zooms; a wheel without Ctrl still scrolls as the view does.
    QWheelEvent wheel(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // An angle delta of 120 is one wheel notch; with Ctrl it counts as one zoom step that
    // multiplies the zoom by 1.25.
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::Custom);
    QVERIFY(qAbs(pager->effectiveZoom() - fitted * 1.25) < 1e-6);
    QTest::keyClick(pager, Qt::Key_Plus, Qt::ControlModifier);
    // Ctrl+= zooms in as Ctrl++ does; after the two steps the zoom is fitted × 1.25³.
    QTest::keyClick(pager, Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(qAbs(pager->effectiveZoom() - fitted * 1.25 * 1.25 * 1.25) < 1e-6);
    QCOMPARE(zoomText->text(), QString::number(std::lround(pager->effectiveZoom() * 100)) + "%");
    // The page is drawn larger than the view now: it scrolls.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    // Ctrl+- divides by one step, which brings the zoom back to fitted × 1.25².
    QTest::keyClick(pager, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(qAbs(pager->effectiveZoom() - fitted * 1.25 * 1.25) < 1e-6);
    // Paging keeps working while zoomed.
    QTest::keyClick(pager, Qt::Key_Right);
    QCOMPARE(pager->currentPage(), 1);

    QTest::mouseClick(p.shown<QToolButton>("fitWidth"), Qt::LeftButton);
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    QVERIFY(pager->effectiveZoom() > fitted); // the page is taller than wide in the view
    QVERIFY(!p.shown<QToolButton>("fitWidth")->isEnabled());
    // Ctrl+0 returns to fit-in-view, and to exactly the fitted zoom from before.
    QTest::keyClick(pager, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitInView);
    QVERIFY(qAbs(pager->effectiveZoom() - fitted) < 1e-6);
    QTRY_COMPARE(view->verticalScrollBar()->maximum(), 0);

    // Bounded both ways.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(pager, Qt::Key_Plus, Qt::ControlModifier);
    // 40 steps would multiply by about 7500, so equality with kMaxZoom shows that the zoom clamps
    // at the bound; the zoom-in button is disabled there.
    QCOMPARE(pager->effectiveZoom(), PdfPager::kMaxZoom);
    QVERIFY(!p.shown<QToolButton>("zoomIn")->isEnabled());
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(pager, Qt::Key_Minus, Qt::ControlModifier);
    // 60 steps down likewise clamp exactly at kMinZoom.
    QCOMPARE(pager->effectiveZoom(), PdfPager::kMinZoom);
}

void FilePreviewerTest::protectedDocumentsSaySo_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("PDF with a password")
        << "合同.pdf"
        << "预览失败：PDF 文件受密码保护，无法在应用内预览，可改用其他应用打开";
    // LibreOffice ends with 0 and writes nothing for a document it cannot open.
    QTest::newRow("office document LibreOffice cannot open")
        << "工资表.xlsx"
        << "预览失败：LibreOffice 无法打开此文档（可能受密码保护或已损坏），未生成 PDF";
}

void FilePreviewerTest::protectedDocumentsSaySo() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    EngineFixture f;
    FakeSoffice::Behaviour writesNothing;
    writesNothing.outputName = "-";
    f.installSystemSoffice(writesNothing);
    // The PDF row gets a real password-protected file; the xlsx row gets a few bytes, and the
    // system soffice installed above answers for it.
    const QByteArray bytes = name.endsWith(".pdf") ? passwordProtectedPdf() : QByteArray("xlsx");
    Previewer p(local(writeFile(f.dirs.root() + "/" + name, bytes)));
    QTRY_VERIFY(p.loaded());
    QCOMPARE(p.message(), message);
    // A protected or unreadable document is an ordinary failure: it ends in the fallback card,
    // never in the engine card that offers a download.
    QVERIFY(p.shown("fallbackCard"));
    QVERIFY(!p.shown("engineCard"));
    // Another application may still open it.
    QVERIFY(p.shown<QToolButton>("openExternally")->isEnabled());
}

QTEST_MAIN(FilePreviewerTest)
#include "tst_file_previewer.moc"
