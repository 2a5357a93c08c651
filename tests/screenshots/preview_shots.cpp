// The file previewer's screenshots: a converted document, the engine download, a picture, and
// every card it shows instead.

#include "preview_shots.h"

#include "shot_output.h"

#include "preview/engine_layout.h"
#include "preview/file_previewer_screen.h"
#include "preview/lo_installer.h"
#include "support/fake_published_files.h"
#include "support/fake_tenant_server.h"
#include "support/protected_pdf.h"
#include "support/temp_app_directories.h"
#include "ui/theme.h"
#include "update/update_links.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <cstdio>

namespace torvane::testing {

namespace {

// Upper bound for each screen's readiness wait. A screen that is not ready within a minute yields
// 1 and produces no picture.
constexpr int kShotTimeoutMs = 60000;

// Writes `bytes` to `path`, replacing any earlier content. It is false when the file cannot be
// opened or when fewer bytes than given were written, and every caller turns that into a result of
// 1.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// RTF text for `text`: ASCII as it is, everything else as \u escapes.
QByteArray rtfText(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && c != QLatin1Char('\\') && c != QLatin1Char('{') &&
            c != QLatin1Char('}'))
            out += static_cast<char>(c.unicode());
        else
            out += "\\u" + QByteArray::number(static_cast<qint16>(c.unicode())) + "?";
    }
    return out;
}

// A weekly sales report, as a user would open it (RTF names its characters itself; a UTF-8
// CSV or text file is read as Latin-1 by LibreOffice's default import).
QByteArray salesReport() {
    // Fields are tab-separated. rtfText passes the tabs through as plain ASCII, and the loop below
    // then swaps them for \tab so they land on the header row's tab stops.
    const QList<QString> rows = {QStringLiteral("华东\t陈晓\t128.5\t+12%\t星河制造"),
                                 QStringLiteral("华南\t李婷\t96.2\t+4%\t海川电子"),
                                 QStringLiteral("华北\t王磊\t88.0\t-3%\t北辰机械"),
                                 QStringLiteral("西南\t赵敏\t54.7\t+18%\t锦城物流"),
                                 QStringLiteral("华中\t周航\t61.3\t+7%\t江城医药"),
                                 QStringLiteral("合计\t\t429.7\t+7%\t")};
    // The header sets a CJK font as font 0 and makes it the default. \fs22 is in RTF half-points,
    // so the body text is 11 points.
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Noto Sans CJK SC;}}\\f0\\fs22\n";
    rtf += "{\\b\\fs36 " + rtfText(QStringLiteral("销售周报（第 50 周）")) + "}\\par\\par\n";
    rtf += rtfText(QStringLiteral(
               "本周签约总额 429.7 万元，环比增长 7%。华东区继续领先，西南区增速最快。")) +
           "\\par\\par\n";
    // Four tab stops, 1400 twips apart, split each row into five columns. Only the header row is
    // bold.
    rtf += "\\tx1400\\tx2800\\tx4200\\tx5600{\\b " +
           rtfText(QStringLiteral("区域\t负责人\t签约（万元）\t环比\t重点客户")) + "}\\par\n";
    for (const QString& row : rows)
        rtf += rtfText(row).replace("\t", "\\tab ") + "\\par\n";
    rtf += "\\par " +
           rtfText(QStringLiteral("下周重点：推进星河制造二期合同，跟进锦城物流试点反馈。")) +
           "\\par}\n";
    return rtf;
}

// Builds a 960×600 picture: a vertical gradient between two theme colours, with six bars standing
// on a baseline at y=520. For example, bar i=3 (value 340) spans x 500–579 and y 180–519.
QImage chartPicture() {
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, theme::primary);
    sky.setColorAt(1, theme::secondary);
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<int> values = {120, 260, 190, 340, 300, 420};
    for (int i = 0; i < values.size(); ++i)
        painter.fillRect(QRect(110 + i * 130, 520 - values[i], 80, values[i]), theme::selectedFill);
    return image;
}

// Polls `ready` while qWaitFor processes events, so the screen's own loading keeps running. It
// returns 1 on timeout without delivering anything; otherwise it returns deliver's 0 or 1.
int grabWhen(FilePreviewerScreen& screen, const QString& out, const std::function<bool()>& ready) {
    if (!QTest::qWaitFor(ready, kShotTimeoutMs))
        return 1;
    // The fixed pause processes the events queued by the last state change before the grab.
    QTest::qWait(300);
    return deliver(screen, out);
}

// A LibreOffice stand-in that writes `standardError` and ends with `exitCode`, writing no PDF.
bool writeFailingOffice(const QString& path, int lines, int exitCode) {
    QByteArray script = "#!/bin/sh\n";
    if (lines > 0)
        script += "i=0; while [ $i -lt " + QByteArray::number(lines) +
                  " ]; do echo \"  at com.sun.star.lang.DisposedException: frame $i of the "
                  "import filter\" >&2; i=$((i+1)); done\n";
    script += "exit " + QByteArray::number(exitCode) + "\n";
    // The file ends up with exactly owner read, write and execute. The execute bit lets it be
    // started as a program.
    return write(path, script) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The file `name` with `bytes`, opened from the desktop, shown once it stopped loading.
int cardShot(TempAppDirectories& dirs, const QString& name, const QByteArray& bytes,
             const QString& out) {
    // The file is written under the temporary root with `name` as its file name. No downloadUrl is
    // set, so only the local copy is given to the screen.
    FilePreviewParams params;
    params.title = name;
    params.localPath = dirs.root() + QLatin1Char('/') + name;
    if (!write(params.localPath, bytes))
        return 1;
    FilePreviewerScreen screen(params);
    screen.resize(windowSize());
    screen.show();
    // Ready as soon as loading ends, whatever the previewer settled on: content or a card.
    return grabWhen(screen, out, [&] { return !screen.state().isLoading(); });
}

} // namespace

// Only the prefix is checked, so any "preview-" name passes here; previewShot then returns 2 for
// one it does not know.
bool isPreviewShot(const QString& name) {
    return name.startsWith(QLatin1String("preview-"));
}

int previewShot(const QString& name, const QString& out) {
    // Every file written below lives under dirs.root(), and the directories last only as long as
    // this call.
    TempAppDirectories dirs;
    FilePreviewParams params;
    if (name == QLatin1String("preview-document")) {
        // Converted by the machine's LibreOffice.
        DocumentEngineLayout::setCurrent(DocumentEngineLayout::linux());
        params.title = QStringLiteral("销售周报.rtf");
        params.localPath = dirs.root() + QStringLiteral("/销售周报.rtf");
        if (!write(params.localPath, salesReport()))
            return 1;
        FilePreviewerScreen screen(params);
        screen.resize(windowSize());
        screen.show();
        return grabWhen(screen, out, [&] { return screen.state().pdf() != nullptr; });
    }
    if (name == QLatin1String("preview-engine")) {
        // No LibreOffice anywhere: the engine downloads, a quarter of it arrived.
        DocumentEngineLayout layout = DocumentEngineLayout::macos(dirs.root());
        // With no system candidates, no installed engine is found, which leaves the download as
        // the only way.
        layout.systemCandidates.clear();
        DocumentEngineLayout::setCurrent(layout);
        FakeTenantServer server;
        if (!server.listen())
            return 1;
        FakePublishedFiles files(server);
        // Points the public download base at the fake server, so the published engine package is
        // fetched from it.
        UpdateLinks::setPublicBase(server.baseUrl());
        files.publishEngine("package", QStringLiteral("macos"));
        // The reply announces 314572800 bytes but streams only a quarter of them (78643200) and
        // holds the connection open. Progress therefore stops at that quarter while the shot is
        // taken.
        constexpr qint64 kTotal = 314572800;
        files.publishReply(QStringLiteral("libreoffice-7.6.zip"),
                           FakeResponse::streamed({{0, QByteArray(kTotal / 4, 'z')}},
                                                  FakeStream::End::HoldOpen, 200, "application/zip")
                               .withHeader("Content-Length", QByteArray::number(kTotal)));
        params.title = QStringLiteral("2026 年度预算.xlsx");
        params.localPath = dirs.root() + QStringLiteral("/2026 年度预算.xlsx");
        if (!write(params.localPath, "xlsx"))
            return 1;
        FilePreviewerScreen screen(params);
        screen.resize(windowSize());
        screen.show();
        const int result =
            grabWhen(screen, out, [&] { return screen.state().received() >= kTotal / 4; });
        // Cancels the held-open download while the server and screen still exist. The 100 ms wait
        // lets the cancellation's events run.
        LoInstaller::cancel();
        QTest::qWait(100);
        return result;
    }
    if (name == QLatin1String("preview-image")) {
        params.title = QStringLiteral("季度增长图.png");
        params.localPath = dirs.root() + QStringLiteral("/季度增长图.png");
        if (!chartPicture().save(params.localPath))
            return 1;
        params.downloadUrl = QStringLiteral("https://files.torvane.example/季度增长图.png");
        FilePreviewerScreen screen(params);
        screen.resize(windowSize());
        screen.show();
        return grabWhen(screen, out, [&] { return !screen.state().isLoading(); });
    }
    // The three cards below each write a short word instead of the content their file name
    // promises. Each is shot once loading ends, whatever card results.
    if (name == QLatin1String("preview-unsupported"))
        return cardShot(dirs, QStringLiteral("门店陈列方案.sketch"), "sketch", out);
    if (name == QLatin1String("preview-broken-pdf"))
        return cardShot(dirs, QStringLiteral("合同扫描件.pdf"), "not a pdf", out);
    if (name == QLatin1String("preview-broken-image"))
        return cardShot(dirs, QStringLiteral("现场照片.png"), "not a picture", out);
    if (name == QLatin1String("preview-office-failed") ||
        name == QLatin1String("preview-office-no-pdf")) {
        // The machine's LibreOffice, here a stand-in: it fails with a long trace, or ends well
        // without writing the PDF.
        const bool failed = name == QLatin1String("preview-office-failed");
        const QString office = dirs.root() + QStringLiteral("/soffice");
        // "failed" gives a script that prints 60 trace lines and exits 1. The other case prints
        // nothing and exits 0, so the conversion ends normally without writing any PDF.
        if (!writeFailingOffice(office, failed ? 60 : 0, failed ? 1 : 0))
            return 1;
        DocumentEngineLayout layout = DocumentEngineLayout::macos(dirs.root());
        layout.systemCandidates = {office};
        DocumentEngineLayout::setCurrent(layout);
        return cardShot(dirs, QStringLiteral("第三季度经营分析.docx"), "docx", out);
    }
    if (name == QLatin1String("preview-engine-card")) {
        // No LibreOffice anywhere and none published: the engine card.
        DocumentEngineLayout layout = DocumentEngineLayout::macos(dirs.root());
        layout.systemCandidates.clear();
        DocumentEngineLayout::setCurrent(layout);
        // Unlike preview-engine, nothing is published on this server, so the engine package is not
        // found anywhere.
        FakeTenantServer server;
        if (!server.listen())
            return 1;
        UpdateLinks::setPublicBase(server.baseUrl());
        params.title = QStringLiteral("2026 年度预算.xlsx");
        params.localPath = dirs.root() + QStringLiteral("/2026 年度预算.xlsx");
        params.downloadUrl = QStringLiteral("https://files.torvane.example/budget.xlsx");
        if (!write(params.localPath, "xlsx"))
            return 1;
        FilePreviewerScreen screen(params);
        screen.resize(windowSize());
        screen.show();
        return grabWhen(screen, out, [&] { return !screen.state().isLoading(); });
    }
    if (name == QLatin1String("preview-text")) {
        // A log file: columns that line up only in a fixed font.
        return cardShot(dirs, QStringLiteral("deploy.log"),
                        "12:00:01  INFO   start     worker=1  queue=ingest\n"
                        "12:00:02  WARN   retry     worker=11 queue=mail\n"
                        "12:00:03  ERROR  timeout   worker=7  queue=billing\n"
                        "12:00:04  INFO   done      worker=1  files=1024\n",
                        out);
    }
    if (name == QLatin1String("preview-photo")) {
        // A camera-sized picture: fitted into the view and centred.
        params.title = QStringLiteral("展会现场.jpg");
        params.localPath = dirs.root() + QStringLiteral("/展会现场.jpg");
        // 6000×3750 keeps the chart's 16:10 ratio (960×600), so IgnoreAspectRatio leaves it
        // undistorted. The result is saved as JPEG at quality 85.
        if (!chartPicture()
                 .scaled(6000, 3750, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .save(params.localPath, "JPEG", 85))
            return 1;
        FilePreviewerScreen screen(params);
        screen.resize(windowSize());
        screen.show();
        return grabWhen(screen, out, [&] { return !screen.state().isLoading(); });
    }
    if (name == QLatin1String("preview-protected")) {
        params.title = QStringLiteral("采购合同（加密）.pdf");
        // The title shown and the name on disk differ; the screen is given both.
        params.localPath = dirs.root() + QStringLiteral("/采购合同.pdf");
        if (!write(params.localPath, passwordProtectedPdf()))
            return 1;
        FilePreviewerScreen screen(params);
        screen.resize(windowSize());
        screen.show();
        return grabWhen(screen, out, [&] { return !screen.state().isLoading(); });
    }
    // Unknown names report on stderr and return 2, the same code renderScreen gives for an unknown
    // name.
    std::fprintf(stderr, "unknown screen\n");
    return 2;
}

} // namespace torvane::testing
