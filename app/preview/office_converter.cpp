/*
 * Converts office documents to PDF by running LibreOffice headless, one conversion at a time
 * through a shared gate. convertToPdf first gets an engine through ensureEngine: the installed
 * one, the system's, or a downloaded one. It then waits its turn and returns a cached PDF when one
 * exists for the document's name, size and modification time; otherwise it runs the converter into
 * the cache folder. takeOutput moves LibreOffice's output, which is named after the document, to
 * the cache key's name. A failed run is retried once with a newly found engine before the first
 * run's error is raised.
 */
#include "preview/office_converter.h"

#include "platform/native_services.h"
#include "platform/timing.h"
#include "preview/engine_layout.h"
#include "preview/lo_installer.h"
#include "util/log_categories.h"
#include "util/one_at_a_time.h"

#include <QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <unistd.h>

namespace torvane {

namespace {

// Standard error kept in a failure message is cut to this many characters.
constexpr qsizetype kMaxErrorChars = 2000;
// How long to wait for the killed converter to end before the time-out is raised.
constexpr auto kKillWait = std::chrono::seconds(5);

// Made on first use and shared by every conversion in the process.
OneAtATime& conversions() {
    static OneAtATime gate;
    return gate;
}

struct RunResult {
    int exitCode = 0;
    QString standardError;
};

// Composed Unicode form, then case folded: a decomposed "é" and a composed one give the same key,
// as do "Report" and "REPORT".
QString nameKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QCoro::Task<RunResult> runConverter(QString soffice, QString cacheDir, QString documentPath) {
    QString profile = cacheDir + QStringLiteral("/lo_profile");
    // Backslashes become slashes before the path is turned into a file URL.
    profile.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Percent-encoded: LibreOffice takes a profile URL with a raw space (macOS's "Application
    // Support") for a broken one and hangs.
    const QString profileUrl = QString::fromLatin1(QUrl::fromLocalFile(profile).toEncoded());
    const QStringList arguments = {QStringLiteral("--headless"),
                                   QStringLiteral("--convert-to"),
                                   QStringLiteral("pdf"),
                                   QStringLiteral("--outdir"),
                                   cacheDir,
                                   QStringLiteral("-env:UserInstallation=") + profileUrl,
                                   documentPath};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));

    QProcess process;
    // Its own process group: soffice is a launcher whose office process would outlive a kill
    // of the launcher alone and keep the profile locked.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProcessEnvironment(environment);
    process.setProgram(soffice);
    process.setArguments(arguments);
    qCDebug(lcPreview).noquote() << "converting with" << soffice;
    const bool started = co_await qCoro(process).start();
    if (!started)
        throw OfficeConversionError(QStringLiteral("无法启动 LibreOffice：") +
                                    process.errorString());
    // The wait uses the scaled limit, but the time-out message quotes the unscaled
    // kConversionLimit.
    const auto limit = Timing::scaled(OfficeConverter::kConversionLimit);
    const bool finished = co_await qCoro(process).waitForFinished(limit);
    if (!finished) {
        // A converter left running holds the profile's lock: every later conversion would fail.
        if (process.processId() > 0)
            ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        process.kill();
        co_await qCoro(process).waitForFinished(kKillWait);
        throw OfficeConversionError(QStringLiteral("LibreOffice 转 PDF 超时（%1 秒）")
                                        .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                                 OfficeConverter::kConversionLimit)
                                                 .count()));
    }
    RunResult result;
    // A crash counts as exit code -1, so it takes the same retry and failure path as a nonzero
    // exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError =
        QString::fromLocal8Bit(process.readAllStandardError()).left(kMaxErrorChars);
    co_return result;
}

// Moves the converted document to its cache name. LibreOffice names its output after the
// document; where the file system spells that name differently (another Unicode form, another
// case), the newest PDF written during this run with an equal name stands in for it.
QString takeOutput(const QString& cacheDir, const QString& documentPath, const QString& target,
                   const QDateTime& runStart) {
    const QString stem = QFileInfo(documentPath).completeBaseName();
    QString output = cacheDir + QLatin1Char('/') + stem + QStringLiteral(".pdf");
    if (!QFileInfo(output).isFile()) {
        output.clear();
        QDateTime newest;
        const QFileInfoList files = QDir(cacheDir).entryInfoList(QDir::Files, QDir::Time);
        for (const QFileInfo& file : files) {
            // Skipped: suffixes other than "pdf" in any case, files modified before runStart
            // (older conversions still in the cache), and names whose key differs from the
            // document's stem.
            if (file.suffix().toLower() != QLatin1String("pdf") || file.lastModified() < runStart ||
                nameKey(file.completeBaseName()) != nameKey(stem))
                continue;
            // The newest match wins; the first match is always taken, whatever its time.
            if (output.isEmpty() || file.lastModified() > newest) {
                output = file.filePath();
                newest = file.lastModified();
            }
        }
        // LibreOffice ends like this, exit code 0 and no PDF, for a document it cannot open:
        // one protected by a password above all, or a damaged one.
        if (output.isEmpty())
            throw OfficeConversionError(OfficeConverter::kNotOpenedText);
    }
    if (output != target) {
        // QFile::rename does not overwrite, so a file already at the target is removed first.
        QFile::remove(target);
        if (!QFile::rename(output, target))
            throw OfficeConversionError(QStringLiteral("无法保存转换结果：") + target);
    }
    return target;
}

} // namespace

bool OfficeConverter::isOffice(const QString& path) {
    static const QSet<QString> kOfficeExtensions = {
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
        QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("odp"),
        QStringLiteral("rtf"),  QStringLiteral("csv"),  QStringLiteral("txt")};
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the text after the last dot counts: "notes.backup.DOCX" gives "docx" and is accepted,
    // while a name with no dot is not.
    return dot >= 0 && kOfficeExtensions.contains(name.mid(dot + 1).toLower());
}

std::optional<QString> OfficeConverter::sofficePath() {
    if (std::optional<QString> installed = LoInstaller::installedPath())
        return installed;
    return systemSoffice();
}

std::optional<QString> OfficeConverter::systemSoffice() {
    const DocumentEngineLayout& layout = DocumentEngineLayout::current();
    // Candidates are tried in the layout's order, and a candidate must be an executable regular
    // file.
    for (const QString& candidate : layout.systemCandidates)
        if (QFileInfo(candidate).isExecutable() && QFileInfo(candidate).isFile())
            return candidate;
    // The PATH search runs only where the layout asks for it, and only after every fixed candidate
    // has failed.
    if (layout.searchPath) {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> OfficeConverter::ensureEngine(EngineProgress progress) {
    if (std::optional<QString> found = sofficePath()) {
        // Nothing is downloaded in this case; the installer is consulted only when no engine is
        // found.
        progress.report(EngineStage::Ready);
        co_return found;
    }
    std::optional<QString> installed = co_await LoInstaller::ensure(progress);
    co_return installed;
}

QString OfficeConverter::cacheDir() {
    const QString dir = NativeServices::directories().applicationSupport() +
                        QStringLiteral("/office_preview_cache");
    QDir().mkpath(dir);
    return dir;
}

QString OfficeConverter::cacheKey(const QString& documentPath) {
    const QFileInfo info(documentPath);
    const bool exists = info.exists();
    const qint64 size = exists ? info.size() : 0;
    const qint64 mtime = exists ? info.lastModified().toMSecsSinceEpoch() : 0;
    // Example: "plan.docx" of 1024 bytes with modification time 5000 ms gives
    // "plan.docx-1024-5000". Any change of size or time makes a new key, so an edited document is
    // converted again.
    return info.fileName() + QStringLiteral("-%1-%2").arg(size).arg(mtime);
}

QCoro::Task<QString> OfficeConverter::convertToPdf(QString documentPath, EngineProgress progress) {
    const std::optional<QString> engine = co_await ensureEngine(progress);
    if (!engine)
        throw LoUnavailable(
            QStringLiteral("未找到文档引擎（LibreOffice），且无法下载。可改用其他应用打开。"));
    // The cache is checked only after the wait, so a request that queued behind a conversion of
    // the same version finds the PDF that conversion wrote.
    const OneAtATime::Turn turn = co_await conversions().acquire();

    const QString dir = cacheDir();
    const QString target = dir + QLatin1Char('/') + cacheKey(documentPath) + QStringLiteral(".pdf");
    if (QFileInfo(target).isFile())
        co_return target;

    // Whole seconds: some file systems keep modification times no finer.
    const QDateTime runStart = QDateTime::currentDateTime().addSecs(-2);
    const RunResult first = co_await runConverter(*engine, dir, documentPath);
    if (first.exitCode == 0)
        co_return takeOutput(dir, documentPath, target, runStart);

    // The engine is looked up again, and a retry runs only when it now names another executable.
    // The retry uses the same runStart, so its output qualifies too.
    const std::optional<QString> second = sofficePath();
    if (second && *second != *engine) {
        const RunResult retry = co_await runConverter(*second, dir, documentPath);
        if (retry.exitCode == 0)
            co_return takeOutput(dir, documentPath, target, runStart);
    }
    // The error reports the first run's exit code and standard error, not the retry's.
    throw OfficeConversionError(
        QStringLiteral("LibreOffice 转 PDF 失败（退出码 %1）：").arg(first.exitCode) +
        first.standardError);
}

} // namespace torvane
