/*
 * Implements the update steps by running command-line tools through runTool, which waits up to two
 * minutes, merges standard output and error, and returns the exit code with at most 500 characters
 * of trimmed output. verify first needs codesign's deep, strict check of the new bundle to pass,
 * then compares the team identifiers that teamOf reads from both bundles. Each failure comes back
 * as a message, and success as nullopt. relaunch starts the bundle, and endProcess exits this
 * process a second after it is called.
 */
#include "mac/mac_update_platform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace torvane {

namespace {

constexpr int kToolLimitMs = 120000;

struct ToolRun {
    int exitCode = -1;
    QString output; // standard output and error together
};

ToolRun runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that runs past the limit is killed and reaped, and the run counts as failed with exit
    // code -1.
    if (!process.waitForFinished(kToolLimitMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("%1 did not finish").arg(program)};
    }
    const bool normal = process.exitStatus() == QProcess::NormalExit;
    // A crash also yields -1, so callers that test for 0 see it as failure.
    return {normal ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll()).trimmed().left(500)};
}

// The team identifier of a signed bundle; empty when it has none (ad hoc or unsigned).
QString teamOf(const QString& bundle) {
    const ToolRun run = runTool(QStringLiteral("/usr/bin/codesign"),
                                {QStringLiteral("-dv"), QStringLiteral("--verbose=4"), bundle});
    static const QRegularExpression team(QStringLiteral("^TeamIdentifier=(\\S+)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = team.match(run.output);
    // codesign prints "TeamIdentifier=not set" for a bundle without a team; \S+ then captures
    // "not", which counts as no team.
    if (!match.hasMatch() || match.captured(1) == QLatin1String("not"))
        return {};
    return match.captured(1);
}

} // namespace

std::optional<QString> MacUpdatePlatform::verify(const QString& newBundle,
                                                 const QString& runningBundle) {
    const ToolRun check = runTool(QStringLiteral("/usr/bin/codesign"),
                                  {QStringLiteral("--verify"), QStringLiteral("--deep"),
                                   QStringLiteral("--strict"), newBundle});
    if (check.exitCode != 0)
        return QStringLiteral("新版本签名校验失败：") + check.output;
    // A team on either side must be the same team on the other.
    const QString runningTeam = teamOf(runningBundle);
    const QString newTeam = teamOf(newBundle);
    // Two empty teams are equal, so two unsigned or ad hoc bundles pass, while a signed running
    // bundle refuses an unsigned update and the other way round.
    if (runningTeam != newTeam)
        return QStringLiteral("新版本的开发者签名与当前版本不一致");
    return std::nullopt;
}

void MacUpdatePlatform::clearQuarantine(const QString& bundle) {
    runTool(QStringLiteral("/usr/bin/xattr"), {QStringLiteral("-cr"), bundle});
}

bool MacUpdatePlatform::relaunch(const QString& bundle) {
    // -n asks for a new instance even while one of that bundle runs; a plain open is the fallback.
    if (runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-n"), bundle}).exitCode == 0)
        return true;
    return runTool(QStringLiteral("/usr/bin/open"), {bundle}).exitCode == 0;
}

void MacUpdatePlatform::endProcess() {
    // A moment for the new instance to take over before this one goes.
    QTimer::singleShot(1000, qApp, [] { QCoreApplication::exit(0); });
}

} // namespace torvane
