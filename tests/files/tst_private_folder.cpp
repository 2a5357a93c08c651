/*
 * Tests ensurePrivateFolder against what may already stand at a nested cache path: nothing, a
 * folder open to everyone, a link to a folder, or a plain file. Each data row names the starting
 * state and whether the call must report the path usable. The test builds that state under a
 * temporary root and then checks the result. A usable result must be a folder that is closed to
 * group and others and writable by its owner; for a refused link, the folder it points to must be
 * left unchanged.
 */
#include "files/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace torvane;

namespace {

// Every group and other permission bit; a usable folder must have none of them set.
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

} // namespace

class PrivateFolderTest : public QObject {
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
};

void PrivateFolderTest::folders_data() {
    QTest::addColumn<QString>("before"); // what stands at the path
    QTest::addColumn<bool>("usable");
    QTest::newRow("missing, with its parents") << "missing" << true;
    QTest::newRow("open to everyone") << "open folder" << true;
    QTest::newRow("a link to a folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
}

void PrivateFolderTest::folders() {
    QFETCH(QString, before);
    QFETCH(bool, usable);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("Caches/Torvane"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    if (before == QLatin1String("open folder")) {
        QVERIFY(QDir().mkpath(path));
        // The folder already exists but is open to everyone, so the call must remove group and
        // other access, not merely create the folder.
        QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7777)));
    } else if (before == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("Caches"))));
        // Only the parent Caches is created, so the link itself takes the final path component.
        QVERIFY(QFile::link(elsewhere, path));
    } else if (before == QLatin1String("file")) {
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("Caches"))));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Only the missing and open-folder rows are usable; a link or a file at the path must be
    // refused.
    QCOMPARE(ensurePrivateFolder(path), usable);
    if (usable) {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(!(QFileInfo(path).permissions() & kOthers));
        QVERIFY(QFileInfo(path).permissions() & QFile::WriteOwner);
    } else if (before == QLatin1String("link")) {
        // The folder the link points to is left as it was.
        QVERIFY(QFileInfo(elsewhere).permissions() & QFile::ReadOther);
    }
}

QTEST_MAIN(PrivateFolderTest)
#include "tst_private_folder.moc"
