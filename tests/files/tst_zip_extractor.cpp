/*
 * Tests ZipExtractor::extract on archives built by the test zip helpers inside temporary folders.
 * A successful run must keep file modes, empty files and links inside the target, replace whatever
 * was at the target, and leave no staging folder beside it. A refused run must throw
 * ZipExtractError with an exact message and leave the target, its parent and any outside folder
 * untouched. tree lists a folder recursively, hidden and system entries included, so any leftover
 * makes a comparison fail.
 */
#include "files/zip_extractor.h"
#include "support/test_zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file simply compares unequal
// to the expected content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every path under `root`, relative to it, sorted.
QStringList tree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    // Sorting makes the list independent of the order in which the iterator walks the disk.
    out.sort();
    return out;
}

} // namespace

class ZipExtractorTest : public QObject {
    Q_OBJECT
private slots:
    void unpacksModesLinksAndEmptyFiles();
    void replacesAnExistingTarget();
    void refusesWhatLeavesTheFolder_data();
    void refusesWhatLeavesTheFolder();
    void refusesADamagedArchive();
    void boundsTheBytesWritten();
};

void ZipExtractorTest::unpacksModesLinksAndEmptyFiles() {
    QTemporaryDir dir;
    const QString zip = dir.filePath("engine.zip");
    QVERIFY(writeZip(zip, {ZipEntry::folder("Contents"),
                           ZipEntry::file("Contents/MacOS/soffice", "#!/bin/sh\n", 0755),
                           ZipEntry::file("Contents/Resources/empty.rc", {}),
                           ZipEntry::file("Contents/Resources/私密.txt", "secret", 0600),
                           ZipEntry::link("Contents/Frameworks/F.framework/Current", "A"),
                           ZipEntry::file("Contents/Frameworks/F.framework/A/lib", "lib"),
                           ZipEntry::link("Contents/bin", "MacOS/soffice")}));
    const QString target = dir.filePath("libreoffice");
    ZipExtractor::extract(zip, target);

    const QFileInfo exe(target + "/Contents/MacOS/soffice");
    QVERIFY(exe.isFile());
    QVERIFY(exe.isExecutable());
    // The 0600 mode stored in the archive must survive exactly, with no execute bit added.
    QCOMPARE(QFile::permissions(target + "/Contents/Resources/私密.txt"),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY(QFileInfo(target + "/Contents/Resources/empty.rc").isFile());
    QCOMPARE(QFileInfo(target + "/Contents/Resources/empty.rc").size(), 0);
    QVERIFY(QFileInfo(target + "/Contents/Frameworks/F.framework/Current").isSymLink());
    // Reading through the links checks where they point. Current resolves to its sibling folder A,
    // and bin resolves from its own folder Contents to MacOS/soffice.
    QCOMPARE(readAll(target + "/Contents/Frameworks/F.framework/Current/lib"), QByteArray("lib"));
    QCOMPARE(readAll(target + "/Contents/bin"), QByteArray("#!/bin/sh\n"));
    // Nothing of the staging folder is left next to the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"engine.zip", "libreoffice"}));
}

void ZipExtractorTest::replacesAnExistingTarget() {
    QTemporaryDir dir;
    const QString target = dir.filePath("libreoffice");
    QVERIFY(QDir().mkpath(target + "/Contents/old"));
    const QString zip = dir.filePath("engine.zip");
    QVERIFY(writeZip(zip, {ZipEntry::file("Contents/new", "n")}));
    ZipExtractor::extract(zip, target);
    // Contents/old is gone, so the old target is replaced as a whole rather than merged with the
    // new one.
    QCOMPARE(tree(target), (QStringList{"Contents", "Contents/new"}));
}

void ZipExtractorTest::refusesWhatLeavesTheFolder_data() {
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("reason");
    // Each row puts a harmless entry first, so a refusal must undo work already done, not just
    // stop before writing.
    const ZipEntry ok = ZipEntry::file("Contents/MacOS/soffice", "x", 0755);
    QTest::newRow("parent component")
        << QList<ZipEntry>{ok, ZipEntry::file("../x", "evil")} << "非法路径：../x";
    QTest::newRow("parent inside a name")
        << QList<ZipEntry>{ok, ZipEntry::file("Contents/../../x", "evil")}
        << "非法路径：Contents/../../x";
    QTest::newRow("backslashes") << QList<ZipEntry>{ok, ZipEntry::file("..\\x", "evil")}
                                 << "非法路径：..\\x";
    QTest::newRow("absolute name")
        << QList<ZipEntry>{ok, ZipEntry::file("/OUTSIDE/x", "evil")} << "非法路径：/OUTSIDE/x";
    QTest::newRow("link out of the folder")
        << QList<ZipEntry>{ok, ZipEntry::link("Contents/out", "../../x")}
        << "链接指向目标目录之外：Contents/out -> ../../x";
    QTest::newRow("absolute link")
        << QList<ZipEntry>{ok, ZipEntry::link("Contents/out", "/OUTSIDE")}
        << "链接指向目标目录之外：Contents/out -> /OUTSIDE";
    // Each link alone stays inside; followed together they leave.
    QTest::newRow("chain of links")
        << QList<ZipEntry>{ok, ZipEntry::link("d/a", ".."), ZipEntry::link("c", "d/a/..")}
        << "链接指向目标目录之外：c -> d/a/..";
    // A file written through a link of the archive would land where the link points.
    QTest::newRow("file through a link")
        << QList<ZipEntry>{ZipEntry::link("Contents", "."), ZipEntry::file("Contents/x", "x")}
        << "无法创建链接：Contents";
}

// In the chain-of-links row, d/a points at the target root, so c's d/a/.. resolves to the root's
// parent, outside the target, even though as text it reads as d. In the last row, Contents is a
// link to the root itself, so Contents/x would be written through it.
void ZipExtractorTest::refusesWhatLeavesTheFolder() {
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString outside = dir.filePath("OUTSIDE");
    QVERIFY(QDir().mkpath(outside));
    for (ZipEntry& entry : entries) {
        // The rows write the outside folder as /OUTSIDE. It is rewritten here in entry names, link
        // targets and the expected message to a real folder inside the temporary directory.
        entry.name.replace("/OUTSIDE", outside);
        entry.bytes.replace("/OUTSIDE", outside.toUtf8());
    }
    reason.replace("/OUTSIDE", outside);
    const QString zip = dir.filePath("engine.zip");
    QVERIFY(writeZip(zip, entries));
    const QString target = dir.filePath("work/libreoffice");
    QVERIFY(QDir().mkpath(target));
    // An empty archive named kept serves as existing content that the refusal must leave in place.
    QVERIFY(writeZip(target + "/kept", {}));

    // message stays empty if extract returns without throwing, so the comparison below also fails
    // when nothing is refused.
    QString message;
    try {
        ZipExtractor::extract(zip, target);
    } catch (const ZipExtractError& error) {
        message = error.message();
    }
    QCOMPARE(message, reason);
    // The target is as it was; nothing landed next to it or outside.
    QCOMPARE(tree(target), QStringList{"kept"});
    // Listing the parent work catches staging folders or escaped files left beside the target.
    QCOMPARE(tree(dir.filePath("work")), (QStringList{"libreoffice", "libreoffice/kept"}));
    QCOMPARE(tree(outside), QStringList{});
    QVERIFY(!QFileInfo::exists(dir.filePath("x")));
}

void ZipExtractorTest::refusesADamagedArchive() {
    QTemporaryDir dir;
    const QString zip = dir.filePath("engine.zip");
    QByteArray bytes = buildZip({ZipEntry::file("Contents/a", QByteArray(4000, 'a'))});
    // Cutting the bytes in half drops the end of the archive, where the zip format keeps its
    // central directory.
    bytes.truncate(bytes.size() / 2);
    QFile file(zip);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY_THROWS_EXCEPTION(ZipExtractError, ZipExtractor::extract(zip, dir.filePath("t")));
    // A failed extraction must not create the target.
    QVERIFY(!QFileInfo::exists(dir.filePath("t")));
}

void ZipExtractorTest::boundsTheBytesWritten() {
    QTemporaryDir dir;
    const QString zip = dir.filePath("engine.zip");
    QVERIFY(writeZip(zip, {ZipEntry::file("a", QByteArray(600, 'a')),
                           ZipEntry::file("b", QByteArray(600, 'b'))}));
    ZipExtractor::Limits limits;
    // Two entries of 600 bytes make 1200, which is over the 1000-byte limit even though each entry
    // alone fits.
    limits.maxTotalBytes = 1000;
    QVERIFY_THROWS_EXCEPTION(ZipExtractError,
                             ZipExtractor::extract(zip, dir.filePath("t"), limits));
    // Now the 1200 bytes fit under 1 << 20 (1048576), but two entries exceed maxEntries of 1.
    limits.maxEntries = 1;
    limits.maxTotalBytes = 1 << 20;
    QVERIFY_THROWS_EXCEPTION(ZipExtractError,
                             ZipExtractor::extract(zip, dir.filePath("t"), limits));
    // Neither refused run leaves t behind.
    QVERIFY(!QFileInfo::exists(dir.filePath("t")));
}

QTEST_GUILESS_MAIN(ZipExtractorTest)
#include "tst_zip_extractor.moc"
