// Opening a 10000 × 10000 JPEG in the previewer, from creating the screen to its first painted
// frame of the picture, against a bare QImageReader decoding the same file at the size the
// previewer shows it (read the size, set the scaled size, read), in turns in the same run, best
// of 9 each. Reports the time of both, their ratio, and the most resident memory either added
// at its peak in any round (large blocks are given back to the system when freed, so that each
// round is measured from the same start). Limits: the previewer at most 1.5 times the bare
// decode, and its memory at most twice the shown picture's bytes plus 32 MB.
// Exits with 2 when a limit fails, 1 when the work itself fails.
//
//   bench_picture_preview
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a Release build.

#include "preview/file_previewer_screen.h"
#include "preview/zoomable_image_view.h"
#include "support/big_pictures.h"
#include "support/resident_memory.h"
#include "support/temp_app_directories.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>

#include <cstdio>

#include <malloc.h>

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr int kRounds = 9;
constexpr double kMaxRatio = 1.5;
constexpr qint64 kMemoryMargin = 32 * kMiB;
const QSize kPicture(10000, 10000);
const QSize kWindow(1280, 800);

struct Run {
    qint64 ns = -1;
    qint64 peakBytes = 0;
    QSize shown;
};

Run openInPreviewer(const QString& path) {
    Run out;
    const ResidentMemory memory;
    QElapsedTimer clock;
    clock.start();
    FilePreviewParams params;
    params.title = QStringLiteral("huge.jpg");
    params.localPath = path;
    auto screen = std::make_unique<FilePreviewerScreen>(params);
    screen->resize(kWindow);
    screen->show();
    ZoomableImageView* view = nullptr;
    // The view decodes inside its first paint: the picture is there once that paint is done.
    while (!view || view->overview().isNull()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!view)
            view = screen->findChild<ZoomableImageView*>();
        if (clock.elapsed() > 60000)
            return out;
    }
    out.ns = clock.nsecsElapsed();
    out.peakBytes = memory.peakGrowth();
    out.shown = view->overview().size();
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

Run decodeBare(const QString& path, QSize shown) {
    Run out;
    const ResidentMemory memory;
    QElapsedTimer clock;
    clock.start();
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid())
        return out;
    reader.setScaledSize(shown);
    const QImage image = reader.read();
    if (image.isNull())
        return out;
    out.ns = clock.nsecsElapsed();
    out.peakBytes = memory.peakGrowth();
    out.shown = image.size();
    return out;
}

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

double mb(qint64 bytes) {
    return double(bytes) / double(kMiB);
}

} // namespace

int main(int argc, char** argv) {
    // A fixed threshold: glibc would otherwise keep freed pictures in its heap after the first
    // round, and later rounds would grow into memory already resident.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication app(argc, argv);
    TempAppDirectories dirs;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("huge.jpg"));
    {
        QImageWriter writer(path, "jpeg");
        writer.setQuality(85);
        if (!writer.write(gradientPicture(kPicture))) {
            std::fprintf(stderr, "cannot write the picture\n");
            return 1;
        }
    }
    // What the first screen of the process loads once (fonts, icons, plug-ins) is not measured.
    {
        const QString small = folder.filePath(QStringLiteral("small.jpg"));
        if (!gradientPicture(QSize(64, 64)).save(small) || openInPreviewer(small).ns < 0) {
            std::fprintf(stderr, "the previewer did not show a small picture\n");
            return 1;
        }
    }
    Run previewer;
    Run bare;
    qint64 previewerPeak = 0;
    qint64 barePeak = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Run shown = openInPreviewer(path);
        if (shown.ns < 0) {
            std::fprintf(stderr, "the previewer did not show the picture\n");
            return 1;
        }
        const Run alone = decodeBare(path, shown.shown);
        if (alone.ns < 0 || alone.shown != shown.shown) {
            std::fprintf(stderr, "the bare decode failed\n");
            return 1;
        }
        std::printf("round %d: previewer %.1f ms (+%.1f MB), QImageReader %.1f ms (+%.1f MB)\n",
                    round + 1, ms(shown.ns), mb(shown.peakBytes), ms(alone.ns),
                    mb(alone.peakBytes));
        previewerPeak = std::max(previewerPeak, shown.peakBytes);
        barePeak = std::max(barePeak, alone.peakBytes);
        if (previewer.ns < 0 || shown.ns < previewer.ns)
            previewer = shown;
        if (bare.ns < 0 || alone.ns < bare.ns)
            bare = alone;
    }
    const double ratio = double(previewer.ns) / double(bare.ns);
    const qint64 shownBytes = qint64(previewer.shown.width()) * previewer.shown.height() * 4;
    const qint64 memoryLimit = 2 * shownBytes + kMemoryMargin;
    std::printf("10000x10000 JPEG shown at %dx%d (%.1f MB of pixels)\n", previewer.shown.width(),
                previewer.shown.height(), mb(shownBytes));
    std::printf("first painted frame: previewer %.1f ms, bare QImageReader %.1f ms, ratio %.2f "
                "(limit %.2f)\n",
                ms(previewer.ns), ms(bare.ns), ratio, kMaxRatio);
    std::printf("resident memory at the peak: previewer +%.1f MB (limit %.1f MB), bare "
                "QImageReader +%.1f MB\n",
                mb(previewerPeak), mb(memoryLimit), mb(barePeak));
    if (ratio > kMaxRatio || previewerPeak > memoryLimit) {
        std::printf("LIMIT MISSED\n");
        return 2;
    }
    return 0;
}
