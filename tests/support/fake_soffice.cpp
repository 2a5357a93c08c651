/*
 * Generates a bash script at path_ that appends each run's arguments, its SAL_USE_VCLPLUGIN value,
 * begin and end events and process ids to log files named path_ plus a suffix. The reader methods
 * split those logs back into lists. setBehaviour rewrites only the script, so the logs keep
 * growing across behaviour changes.
 */
#include "support/fake_soffice.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace torvane::testing {

namespace {

QString quoted(const QString& text) {
    QString out = text;
    // Standard shell single-quote escaping: each ' becomes '\'' (close the quote, add an escaped
    // quote, reopen). O'Neil becomes 'O'\''Neil' and reaches the script as one literal word.
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QStringList lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline. A missing or unreadable log
    // reads as no entries.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

FakeSoffice::FakeSoffice(QString path, QString templatePdf, const Behaviour& behaviour)
    : path_(std::move(path))
    , templatePdf_(std::move(templatePdf)) {
    setBehaviour(behaviour);
}

void FakeSoffice::setBehaviour(const Behaviour& behaviour) {
    QString output;
    if (behaviour.outputName == QLatin1String("-"))
        output = QString();
    else if (behaviour.outputName.isEmpty())
        output = QStringLiteral("name=$(basename \"$doc\"); cp %1 \"$outdir/${name%.*}.pdf\"\n")
                     .arg(quoted(templatePdf_));
    else
        output = QStringLiteral("cp %1 \"$outdir\"/%2\n")
                     .arg(quoted(templatePdf_), quoted(behaviour.outputName));
    // Each .arg call fills the lowest-numbered placeholders still left. The chain maps %1 and %2
    // to the .runs and .env logs, %3 to the sleep time, %4 and %5 to the copy line and the stderr
    // text, %6 to the exit code, and %7 and %8 to the events log and the extra shell line. The
    // script treats its fifth argument as the output folder and its last argument as the document.
    const QString script =
        QStringLiteral(
            "#!/bin/bash\n"
            "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\n'; } >> %1\n"
            "printf '%s\\n' \"$SAL_USE_VCLPLUGIN\" >> %2\n"
            "echo begin >> %7\n"
            "echo $$ >> %7.pids\n"
            // In the background, as LibreOffice's launcher starts its office process.
            "sleep %3 & echo $! >> %7.pids; wait\n"
            "%8\n"
            "outdir=\"$5\"; doc=\"${!#}\"\n"
            "%4"
            "printf '%s' %5 >&2\n"
            "echo end >> %7\n"
            "exit %6\n")
            .arg(quoted(path_ + QStringLiteral(".runs")), quoted(path_ + QStringLiteral(".env")))
            .arg(behaviour.sleepSeconds)
            .arg(output, quoted(behaviour.standardError))
            .arg(behaviour.exitCode)
            .arg(quoted(path_ + QStringLiteral(".events")), behaviour.alsoRun);
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(script.toUtf8());
    file.close();
    // Owner read, write and execute, so the script can be launched directly as a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<QStringList> FakeSoffice::runs() const {
    QList<QStringList> out;
    for (const QString& line : lines(path_ + QStringLiteral(".runs"))) {
        QStringList arguments = line.split(QChar(0x1f));
        // Every argument is followed by the 0x1f separator, so splitting leaves one empty trailing
        // piece: "a␟b␟" becomes a, b and an empty string, and the empty string is dropped.
        arguments.removeLast(); // after the last separator
        out.append(arguments);
    }
    return out;
}

QStringList FakeSoffice::events() const {
    return lines(path_ + QStringLiteral(".events"));
}

QList<qint64> FakeSoffice::processIds() const {
    QList<qint64> out;
    for (const QString& line : lines(path_ + QStringLiteral(".events.pids")))
        out.append(line.toLongLong());
    return out;
}

QStringList FakeSoffice::vclPlugins() const {
    return lines(path_ + QStringLiteral(".env"));
}

bool writeTestPdf(const QString& path, int pages, const QString& text) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // At 72 dpi one unit is one point, so the text sits 40 pt from the left and 60 pt from the top
    // of each A5 page.
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(40, 60), QStringLiteral("%1 %2").arg(text).arg(page));
    }
    // end() reports whether the painter finished the document successfully.
    return painter.end();
}

} // namespace torvane::testing
