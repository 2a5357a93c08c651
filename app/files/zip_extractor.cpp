/*
 * Unpacks a ZIP archive with QuaZip into a temporary staging folder next to the target, then swaps
 * it in by renaming. Unpacker walks the entries once: each name is reduced to safe components,
 * folders are created and their modes recorded, file data is copied under the entry and byte
 * limits, and links are only collected. After the last entry, makeLinks creates the links and
 * checks that each one resolves inside the staging root, and applyFolderModes sets folder modes
 * last. Any error raises ZipExtractError, and the QTemporaryDir then removes the staging folder.
 */
#include "files/zip_extractor.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace torvane {

namespace {

// Caps the links followed in one resolution, so a loop of links ends as a refusal.
constexpr int kMaxLinkHops = 40;
// Serves both as the longest link target accepted from an entry and as the readlink buffer size.
constexpr qint64 kMaxLinkTargetBytes = 4096;
// The value of versionCreated's upper byte that marks a Unix-made entry. Only then are
// externalAttr's upper 16 bits read as a mode.
constexpr quint16 kMadeOnUnix = 3;

struct PendingLink {
    QString name; // relative to the root
    QString target;
};

// The entry's name as relative path components, or empty when it is not allowed.
QStringList safeComponents(QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes count as separators before the checks, so "a\..\b" is refused for its "..".
    // "C:x" is refused as a drive prefix.
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return {};
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        // "." and empty parts are dropped, so "./a//b" becomes ["a","b"].
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts;
}

// Whether `relative` (inside `root`) resolves inside `root` when every link met on the way is
// followed as it lies on disk; components that do not exist are taken as they are written.
bool resolvesInside(const QString& root, const QStringList& relative) {
    QStringList pending = relative;
    QStringList resolved;
    int hops = 0;
    // Each link met is replaced in place by its written target. Example: for ["d","x"] with d a
    // link to "../e", pending becomes ["..","e","x"] with resolved empty, and the ".." then
    // returns false.
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
        const QFileInfo info(root + QLatin1Char('/') + resolved.join(QLatin1Char('/')));
        if (!info.isSymLink())
            continue;
        if (++hops > kMaxLinkHops)
            return false;
        // The link as written is what must stay inside, not the absolute path Qt would give.
        QByteArray raw(static_cast<qsizetype>(kMaxLinkTargetBytes), Qt::Uninitialized);
        const ssize_t got = ::readlink(QFile::encodeName(info.filePath()).constData(), raw.data(),
                                       static_cast<size_t>(raw.size()));
        // A result that fills the buffer may be truncated, so it is refused rather than trusted.
        if (got <= 0 || got >= raw.size())
            return false;
        const QString written = QFile::decodeName(raw.left(static_cast<qsizetype>(got)));
        if (written.startsWith(QLatin1Char('/')))
            return false;
        resolved.removeLast();
        pending = written.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return true;
}

QFile::Permissions permissionsOf(uint mode) {
    // Owner bits also set the matching User flags. Set-id and sticky bits have no flag here and
    // are dropped.
    QFile::Permissions out;
    if (mode & S_IRUSR)
        out |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR)
        out |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IXUSR)
        out |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & S_IRGRP)
        out |= QFile::ReadGroup;
    if (mode & S_IWGRP)
        out |= QFile::WriteGroup;
    if (mode & S_IXGRP)
        out |= QFile::ExeGroup;
    if (mode & S_IROTH)
        out |= QFile::ReadOther;
    if (mode & S_IWOTH)
        out |= QFile::WriteOther;
    if (mode & S_IXOTH)
        out |= QFile::ExeOther;
    return out;
}

class Unpacker {
public:
    Unpacker(QString root, ZipExtractor::Limits limits)
        : root_(std::move(root))
        , limits_(limits) {}

    void run(const QString& zipPath) {
        QuaZip zip(zipPath);
        if (!zip.open(QuaZip::mdUnzip))
            throw ZipExtractError(
                QStringLiteral("无法打开压缩包（错误 %1）").arg(zip.getZipError()));
        qint64 entries = 0;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            // The entry one past maxEntries is refused before its information is read.
            if (++entries > limits_.maxEntries)
                throw ZipExtractError(QStringLiteral("条目超过 %1 个").arg(limits_.maxEntries));
            QuaZipFileInfo64 info;
            if (!zip.getCurrentFileInfo(&info))
                throw ZipExtractError(QStringLiteral("压缩包目录已损坏"));
            entry(zip, info);
        }
        // goToNextFile gives false both at the end and on an error, and the error code tells them
        // apart.
        if (zip.getZipError() != 0)
            throw ZipExtractError(QStringLiteral("压缩包已损坏（错误 %1）").arg(zip.getZipError()));
        // Links are created only after all file data is written, and folder modes are set after
        // that.
        makeLinks();
        applyFolderModes();
    }

private:
    void entry(QuaZip& zip, const QuaZipFileInfo64& info) {
        const QStringList parts = safeComponents(info.name);
        if (parts.isEmpty()) {
            // A name made only of "." parts, like "./", gives no components. Appending "/x"
            // separates these from refused names: "./" yields ["x"], while "../" or "/" still
            // yield nothing and throw.
            if (safeComponents(info.name + QStringLiteral("/x")).isEmpty())
                throw ZipExtractError(QStringLiteral("非法路径：") + info.name);
            return; // "./" and the like name the root itself
        }
        const QString relative = parts.join(QLatin1Char('/'));
        const QString path = root_ + QLatin1Char('/') + relative;
        const bool unixMode = (info.versionCreated >> 8) == kMadeOnUnix;
        // Archives from other systems give mode 0, so only a trailing slash marks a folder and no
        // permissions are applied.
        const uint mode = unixMode ? (info.externalAttr >> 16) : 0;
        if (info.name.endsWith(QLatin1Char('/')) || S_ISDIR(mode)) {
            if (!QDir().mkpath(path))
                throw ZipExtractError(QStringLiteral("无法创建目录：") + relative);
            // Folder modes are recorded rather than applied now, since a read-only folder would
            // block writing its later entries.
            if (unixMode && (mode & 0777))
                folderModes_.push_back({path, mode});
            return;
        }
        // Parent folders are created even when the archive does not list them.
        if (!QDir().mkpath(QFileInfo(path).path()))
            throw ZipExtractError(QStringLiteral("无法创建目录：") + relative);
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            throw ZipExtractError(QStringLiteral("无法读取条目：") + relative);
        if (unixMode && S_ISLNK(mode)) {
            // Reading one byte past the cap separates an oversized target from one that fits
            // exactly.
            const QByteArray target = in.read(kMaxLinkTargetBytes + 1);
            if (target.isEmpty() || target.size() > kMaxLinkTargetBytes)
                throw ZipExtractError(QStringLiteral("链接无效：") + relative);
            links_.push_back({relative, QFile::decodeName(target)});
            return;
        }
        QFile out(path);
        // New only: a name given twice, or one that met a link, is refused.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw ZipExtractError(QStringLiteral("无法写入：") + relative);
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0)
                throw ZipExtractError(QStringLiteral("条目已损坏：") + relative);
            if (got == 0)
                break;
            // written_ adds up across all entries and is checked before the chunk is written, so
            // the bytes on disk never exceed maxTotalBytes. The default 8 GiB is reported as 8192
            // MB.
            written_ += got;
            if (written_ > limits_.maxTotalBytes)
                throw ZipExtractError(
                    QStringLiteral("解压后超过 %1 MB").arg(limits_.maxTotalBytes >> 20));
            if (out.write(buffer.constData(), got) != got)
                throw ZipExtractError(QStringLiteral("写入失败：") + relative +
                                      QStringLiteral("（") + out.errorString() +
                                      QStringLiteral("）"));
        }
        in.close();
        // The error is read after close, which ends reading the entry. A failure here discards the
        // data already written, together with the staging folder.
        if (in.getZipError() != 0)
            throw ZipExtractError(QStringLiteral("条目校验失败：") + relative);
        out.close();
        if (unixMode && (mode & 0777))
            out.setPermissions(permissionsOf(mode & 0777));
    }

    // Links come last, so that no file of the archive is written through one; then every link
    // is followed as it lies on disk, which also catches a chain of links that only leaves the
    // folder together.
    void makeLinks() {
        for (const PendingLink& link : links_) {
            // Absolute targets are refused before anything is created. Relative ones are checked
            // only after every link exists, so chains are seen whole.
            if (link.target.startsWith(QLatin1Char('/')))
                throw ZipExtractError(QStringLiteral("链接指向目标目录之外：") + link.name +
                                      QStringLiteral(" -> ") + link.target);
            const QByteArray from = QFile::encodeName(root_ + QLatin1Char('/') + link.name);
            if (::symlink(QFile::encodeName(link.target).constData(), from.constData()) != 0)
                throw ZipExtractError(QStringLiteral("无法创建链接：") + link.name);
        }
        for (const PendingLink& link : links_) {
            // Starts from the link's own folder and appends its target: link "a/b/l" to "../c"
            // gives ["a","b","..","c"].
            QStringList through = link.name.split(QLatin1Char('/'));
            through.removeLast();
            through += link.target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!resolvesInside(root_, through))
                throw ZipExtractError(QStringLiteral("链接指向目标目录之外：") + link.name +
                                      QStringLiteral(" -> ") + link.target);
        }
    }

    // Deepest first, and the owner keeps full access, so that the folder can still be filled,
    // replaced and removed.
    void applyFolderModes() {
        // A child path is longer than its parent's, so every folder is restricted only after the
        // folders inside it.
        std::sort(folderModes_.begin(), folderModes_.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [path, mode] : folderModes_)
            QFile::setPermissions(path, permissionsOf((mode & 0777) | 0700));
    }

    QString root_;
    ZipExtractor::Limits limits_;
    qint64 written_ = 0;
    std::vector<PendingLink> links_;
    std::vector<std::pair<QString, uint>> folderModes_;
};

} // namespace

void ZipExtractor::extract(const QString& zipPath, const QString& targetDir, Limits limits) {
    // The path is made absolute and clean, because the staging and ".replaced" names are formed
    // beside it.
    const QString target = QDir::cleanPath(QFileInfo(targetDir).absoluteFilePath());
    const QString parent = QFileInfo(target).path();
    if (!QDir().mkpath(parent))
        throw ZipExtractError(QStringLiteral("无法创建目录：") + parent);
    // The staging folder sits next to the target so the final rename stays on the same file
    // system.
    QTemporaryDir staging(target + QStringLiteral(".staging-XXXXXX"));
    if (!staging.isValid())
        throw ZipExtractError(QStringLiteral("无法创建临时目录：") + staging.errorString());
    // A throw here leaves the target untouched, and QTemporaryDir removes the staging folder.
    Unpacker(staging.path(), limits).run(zipPath);

    // The old folder steps aside first, so that the target is never half old and half new.
    QString old;
    // A dangling link at the target makes exists() false, so links are checked separately and also
    // moved aside.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        old = staging.path() + QStringLiteral(".replaced");
        if (!QDir().rename(target, old))
            throw ZipExtractError(QStringLiteral("无法替换目录：") + target);
    }
    if (!QDir().rename(staging.path(), target)) {
        if (!old.isEmpty())
            QDir().rename(old, target);
        throw ZipExtractError(QStringLiteral("无法移入目录：") + target);
    }
    // The staging path is now the target, so automatic removal would delete the result.
    staging.setAutoRemove(false);
    if (!old.isEmpty()) {
        // A replaced link is removed itself; recursing would delete what it points to.
        if (QFileInfo(old).isSymLink())
            QFile::remove(old);
        else
            QDir(old).removeRecursively();
    }
}

} // namespace torvane
