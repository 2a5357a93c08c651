/*
 * Decides whether the hosted service published a newer version. check() builds the version file
 * address from UpdateLinks and fetches it with one bounded, non-retrying request. It parses the
 * JSON into an AppVersionInfo and compares its version with the running one through isNewer, which
 * in turn calls parse. Every failure ends in an empty result. openDownload picks the first web
 * address among the info's links, with the fixed download page as the fallback.
 */
#include "update/update_checker.h"

#include "api/http_stack.h"
#include "api/url_path.h"
#include "platform/native_services.h"
#include "update/update_links.h"
#include "util/json.h"
#include "util/log_categories.h"

#include <QRegularExpression>

#include <chrono>
#include <exception>

namespace torvane {

namespace {

constexpr std::chrono::seconds kCheckLimit{8};
constexpr qint64 kMaxVersionFileBytes = 64 * 1024;

// The first of the candidates that is a web address; the fixed page when none is.
QUrl downloadTarget(const AppVersionInfo& info) {
    // The package address is tried before the page; a missing or blank candidate, or one that is
    // not a web address, is skipped.
    for (const std::optional<QString>& candidate : {info.downloadUrl, info.downloadPage}) {
        if (!candidate || candidate->trimmed().isEmpty())
            continue;
        const QUrl url(candidate->trimmed());
        if (isWebUrl(url))
            return url;
    }
    return UpdateLinks::downloadPage();
}

} // namespace

QUrl UpdateChecker::versionFileUrl() {
    return QUrl(UpdateLinks::publicBase() + QStringLiteral("/torvane/public/app_version.json"));
}

QCoro::Task<UpdateCheckResult> UpdateChecker::check(QPointer<QObject> owner) {
    const QUrl url = versionFileUrl();
    // Guards against a base set through UpdateLinks::setPublicBase that does not give a web
    // address.
    if (!isWebUrl(url))
        co_return UpdateCheckResult{};
    HttpRequest request;
    request.url = url;
    // A failed check only means no banner, so it is not retried.
    request.retryTransient = false;
    request.callLimit = kCheckLimit;
    request.maxBodyBytes = kMaxVersionFileBytes;
    HttpStack stack;
    // Lives in this frame: the connection ends with the check.
    QObject scope;
    if (owner)
        QObject::connect(owner, &QObject::destroyed, &scope, [&stack] { stack.cancelAll(); });
    try {
        const HttpResponse response = co_await stack.send(std::move(request));
        if (response.status != 200)
            co_return UpdateCheckResult{};
        const std::optional<Json> parsed = parseJson(response.body);
        if (!parsed || !parsed->is_object())
            co_return UpdateCheckResult{};
        AppVersionInfo info = AppVersionInfo::fromJson(*parsed);
        // A record without a version cannot be compared, so it offers nothing.
        if (info.version.trimmed().isEmpty())
            co_return UpdateCheckResult{};
        const QString running = NativeServices::version().version();
        // An unknown running version counts as not older.
        if (running.trimmed().isEmpty() || !isNewer(running, info.version))
            co_return UpdateCheckResult{};
        co_return UpdateCheckResult{true, std::move(info)};
    } catch (const std::exception&) {
        logDroppedFailure(lcApi, QStringLiteral("the version file was not read; no update"));
        co_return UpdateCheckResult{};
    }
}

void UpdateChecker::openDownload(const AppVersionInfo& info) {
    NativeServices::urlLauncher().openUrl(downloadTarget(info));
}

void UpdateChecker::openDownloadPage() {
    UpdateLinks::openDownloadPage();
}

// Splits on '.' and '+', skips empty parts and fills at most three numbers, zero-padded;
// "1.10.3+42" gives [1, 10, 3], "2.0" gives [2, 0, 0], and "1.x.3" gives [1, 0, 3].
std::array<qint64, 3> UpdateChecker::parse(const QString& version) {
    static const QRegularExpression separators(QStringLiteral("[.+]"));
    std::array<qint64, 3> numbers{0, 0, 0};
    std::size_t filled = 0;
    for (const QString& part : version.split(separators, Qt::SkipEmptyParts)) {
        if (filled == numbers.size())
            break;
        bool ok = false;
        const qint64 value = part.trimmed().toLongLong(&ok);
        numbers[filled++] = ok ? value : 0;
    }
    return numbers;
}

bool UpdateChecker::isNewer(const QString& local, const QString& remote) {
    const std::array<qint64, 3> mine = parse(local);
    const std::array<qint64, 3> theirs = parse(remote);
    // The first field that differs decides. Local "1.9.0" against remote "1.10.0" compares 9 with
    // 10, so the remote is newer, where a text comparison would say otherwise. Equal versions give
    // false.
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] != theirs[i])
            return theirs[i] > mine[i];
    }
    return false;
}

} // namespace torvane
