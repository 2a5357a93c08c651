// The document preview with the system's LibreOffice. Reports
//  (1) converting a 20-page .docx through OfficeConverter against `soffice --headless
//      --convert-to pdf` run alone, in turns in the same run, best of 3 each (both with a warm
//      profile); the converter at most 1.1 times the plain run;
//  (2) opening the same document again (a cache hit) to the first paint of its first page in
//      the previewer; at most 100 ms;
//  (3) a 300-page PDF: opening it to the first paint of its first page, then 50 page turns,
//      each to the paint of the new page; the worst turn at most 50 ms.
// Exits with 2 when a limit fails, 1 when the work itself fails.
//
//   bench_document_preview
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "preview/engine_layout.h"
#include "preview/file_previewer_screen.h"
#include "preview/office_converter.h"
#include "preview/pdf_pager.h"
#include "support/fake_soffice.h"
#include "support/temp_app_directories.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QPdfView>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr int kRounds = 3;
constexpr double kMaxRatio = 1.1;
constexpr qint64 kMaxCacheHitMs = 100;
constexpr qint64 kMaxTurnMs = 50;

// A flat document of about 20 pages: LibreOffice turns it into the .docx under test.
QByteArray twentyPages() {
    QByteArray body;
    const QByteArray sentence =
        "The quarterly review covers orders, deliveries, service tickets and the plan for the "
        "next quarter, region by region, with the figures the sales team reported. ";
    for (int paragraph = 0; paragraph < 112; ++paragraph)
        body += "<text:p>" + QByteArray::number(paragraph + 1) + ". " + sentence.repeated(4) +
                "</text:p>";
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document )"
           R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" )"
           R"(office:mimetype="application/vnd.oasis.opendocument.text"><office:body>)"
           R"(<office:text>)" +
           body + "</office:text></office:body></office:document>";
}

bool runSoffice(const QString& soffice, const QStringList& arguments) {
    QProcess process;
    process.start(soffice, arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

QStringList plainArguments(const QString& format, const QString& outDir, const QString& profile,
                           const QString& document) {
    return {"--headless",
            "--convert-to",
            format,
            "--outdir",
            outDir,
            "-env:UserInstallation=" +
                QString::fromLatin1(QUrl::fromLocalFile(profile).toEncoded()),
            document};
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Whether the PDF view shows a rendered page: dark text pixels in its viewport.
bool showsText(QPdfView* view) {
    const QImage image = view->viewport()->grab().toImage();
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 80)
                return true;
    return false;
}

struct Opened {
    qint64 firstPaintMs = -1;
    qint64 renderedMs = -1;
};

// Opens the file in a previewer and times its first page: the view's first paint, and the
// page drawn with its text.
Opened openAndTime(const QString& path, std::unique_ptr<FilePreviewerScreen>& screen) {
    Opened out;
    QElapsedTimer clock;
    clock.start();
    FilePreviewParams params;
    params.title = QFileInfo(path).fileName();
    params.localPath = path;
    screen = std::make_unique<FilePreviewerScreen>(params);
    screen->resize(1100, 760);
    screen->show();
    PdfPager* pager = nullptr;
    if (!QTest::qWaitFor([&] { return (pager = screen->findChild<PdfPager*>()) != nullptr; },
                         30000))
        return out;
    PaintCounter counter(pager->view()->viewport());
    if (!QTest::qWaitFor([&] { return counter.paints > 0; }, 10000))
        return out;
    out.firstPaintMs = clock.elapsed();
    if (QTest::qWaitFor([&] { return showsText(pager->view()); }, 10000))
        out.renderedMs = clock.elapsed();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DocumentEngineLayout::setCurrent(DocumentEngineLayout::linux());
    const std::optional<QString> soffice = OfficeConverter::systemSoffice();
    if (!soffice) {
        std::fprintf(stderr, "no LibreOffice found\n");
        return 1;
    }
    TempAppDirectories dirs;
    const QString work = dirs.root() + "/work";
    QDir().mkpath(work);
    {
        QFile flat(work + "/review.fodt");
        if (!flat.open(QIODevice::WriteOnly) || flat.write(twentyPages()) < 0)
            return 1;
    }
    const QString plainProfile = work + "/plain profile";
    if (!runSoffice(*soffice, plainArguments("docx", work, plainProfile, work + "/review.fodt")))
        return 1;
    const QString docx = work + "/review.docx";

    // (1) In turns: the plain run, then the converter on a document it has not seen.
    qint64 bestPlain = std::numeric_limits<qint64>::max();
    qint64 bestConverter = bestPlain;
    QString pdf;
    for (int round = 0; round <= kRounds; ++round) { // round 0 warms both profiles
        QElapsedTimer clock;
        clock.start();
        if (!runSoffice(*soffice, plainArguments("pdf", work + "/plain", plainProfile, docx)))
            return 1;
        const qint64 plain = clock.elapsed();
        QFile touch(docx);
        if (!touch.open(QIODevice::ReadWrite) ||
            !touch.setFileTime(QDateTime::currentDateTime().addSecs(round + 1),
                               QFileDevice::FileModificationTime))
            return 1;
        touch.close();
        clock.restart();
        pdf = QCoro::waitFor(OfficeConverter::convertToPdf(docx, {}));
        const qint64 converter = clock.elapsed();
        if (round > 0) {
            bestPlain = std::min(bestPlain, plain);
            bestConverter = std::min(bestConverter, converter);
        }
        std::printf("round %d: soffice alone %lld ms, OfficeConverter %lld ms\n", round, plain,
                    converter);
    }
    QPdfDocument check;
    check.load(pdf);
    const double ratio = static_cast<double>(bestConverter) / static_cast<double>(bestPlain);
    std::printf(
        "(1) 20-page docx (%d pages): converter %lld ms / soffice %lld ms = %.2f (limit %.1f)\n",
        check.pageCount(), bestConverter, bestPlain, ratio, kMaxRatio);

    // (2) The same document again: the cached PDF.
    std::unique_ptr<FilePreviewerScreen> screen;
    const Opened cached = openAndTime(docx, screen);
    std::printf("(2) cache hit: first paint %lld ms, page drawn %lld ms (limit %lld ms)\n",
                cached.firstPaintMs, cached.renderedMs, kMaxCacheHitMs);
    screen.reset();

    // (3) 300 pages, then 50 turns.
    const QString big = work + "/handbook.pdf";
    if (!writeTestPdf(big, 300, "Handbook page"))
        return 1;
    const Opened opened = openAndTime(big, screen);
    auto* pager = screen ? screen->findChild<PdfPager*>() : nullptr;
    if (!pager)
        return 1;
    PaintCounter counter(pager->view()->viewport());
    qint64 worst = 0;
    qint64 total = 0;
    for (int turn = 0; turn < 50; ++turn) {
        const int before = counter.paints;
        QElapsedTimer clock;
        clock.start();
        pager->nextPage();
        if (!QTest::qWaitFor([&] { return counter.paints > before; }, 5000))
            return 1;
        const qint64 ms = clock.elapsed();
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf(
        "(3) 300-page PDF: first paint %lld ms, page drawn %lld ms; 50 turns: worst %lld ms, "
        "mean %.1f ms (limit %lld ms), on page %d\n",
        opened.firstPaintMs, opened.renderedMs, worst, total / 50.0, kMaxTurnMs,
        pager->currentPage() + 1);
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const bool ok = ratio <= kMaxRatio && cached.renderedMs >= 0 &&
                    cached.renderedMs <= kMaxCacheHitMs && worst <= kMaxTurnMs;
    return ok ? 0 : 2;
}
