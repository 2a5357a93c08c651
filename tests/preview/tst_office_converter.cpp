/*
 * Tests the conversion of office documents to PDF by running a fake soffice. It covers which names
 * count as office documents, the exact command line, and caching of the PDF under a key made of
 * name, size and modification time. It also covers finding the output under another spelling,
 * falling back to a second engine, killing a converter at its time limit, running one conversion
 * at a time, and the failure when no engine exists. Each test builds an EngineFixture for its
 * directories and installs a FakeSoffice, whose recorded runs, events and process ids it then
 * checks.
 */
#include "engine_fixture.h"

#include "preview/lo_installer.h"
#include "preview/office_converter.h"

#include <QFileInfo>

#include <csignal>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Creates the parent folders first and returns the path even when the write fails; the default
// bytes give every document a nonzero size, which enters its cache key.
QString writeDocument(const QString& path, const QByteArray& bytes = "document") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Whether the process exists and is no zombie.
bool processRuns(qint64 pid) {
    // Linux keeps a process's state as the field right after its command name in parentheses; a
    // missing stat file means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name may itself hold ')', so the last one is used. For "123 (soffice) S …" the
    // ')' is at 12, the space at 13 and the state 'S' at 14.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// Gives an empty string when the conversion succeeds, so a test can compare a success with
// QString().
QString conversionFailure(const QString& document) {
    return failureText(failureOf(OfficeConverter::convertToPdf(document, {})));
}

} // namespace

class OfficeConverterTest : public QObject {
    Q_OBJECT
private slots:
    void officeExtensions_data();
    void officeExtensions();
    void convertsWithTheSevenArgumentsOnce();
    void convertsAgainWhenTheDocumentChanges();
    void findsTheOutputUnderAnotherSpelling_data();
    void findsTheOutputUnderAnotherSpelling();
    void triesASecondEngineLikeTheFirst_data();
    void triesASecondEngineLikeTheFirst();
    void stopsAConverterAtTheLimit();
    void runsOneConversionAtATime();
    void noEngineIsUnavailable();
};

void OfficeConverterTest::officeExtensions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("office");
    QTest::newRow("docx") << "a.docx" << true;
    QTest::newRow("upper case") << "Report.DOCX" << true;
    // Plain text and CSV count as office documents as well.
    QTest::newRow("txt") << "notes.txt" << true;
    QTest::newRow("csv") << "/x/data.csv" << true;
    QTest::newRow("odp") << "slides.odp" << true;
    QTest::newRow("md") << "notes.md" << false;
    QTest::newRow("pdf") << "a.pdf" << false;
    // Only a suffix after a dot counts: a bare "docx" is no document.
    QTest::newRow("no extension") << "docx" << false;
    // Only the file's own name is judged, not a folder in its path.
    QTest::newRow("folder looks like one") << "/x.docx/readme" << false;
}

void OfficeConverterTest::officeExtensions() {
    QFETCH(QString, name);
    QFETCH(bool, office);
    QCOMPARE(OfficeConverter::isOffice(name), office);
}

void OfficeConverterTest::convertsWithTheSevenArgumentsOnce() {
    EngineFixture f;
    const FakeSoffice soffice = f.installSystemSoffice();
    // A name with CJK characters, a space and two dots: the cache key keeps the whole "a.b.docx",
    // while soffice names its output after everything before the last dot.
    const QString document = writeDocument(f.dirs.root() + "/报告 文件/a.b.docx");
    const QString pdf = QCoro::waitFor(OfficeConverter::convertToPdf(document, {}));
    const QString cache = f.dirs.supportDir() + "/office_preview_cache";
    QCOMPARE(pdf, cache + "/" + OfficeConverter::cacheKey(document) + ".pdf");
    const QFileInfo info(document);
    // Key = file name, size in bytes, modification time in ms; the 8-byte default document gives
    // "a.b.docx-8-<ms>".
    QCOMPARE(
        OfficeConverter::cacheKey(document),
        QString("a.b.docx-%1-%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    QVERIFY(QFileInfo(pdf).isFile());
    // The output named after the document went to the cache name.
    QVERIFY(!QFileInfo::exists(cache + "/a.b.pdf"));
    QCOMPARE(soffice.runs().size(), 1);
    // Seven arguments, with the document last; the user profile is a file URL inside the cache
    // directory.
    QCOMPARE(soffice.runs().first(),
             (QStringList{"--headless", "--convert-to", "pdf", "--outdir", cache,
                          "-env:UserInstallation=" +
                              QUrl::fromLocalFile(cache + "/lo_profile").toEncoded(),
                          document}));
    // The profile lies under "Application Support": the space is encoded.
    QVERIFY(soffice.runs().first().at(5).contains("Application%20Support"));
    QCOMPARE(soffice.vclPlugins(), QStringList{"svp"});

    // Seen before: the cached PDF, without a run.
    QCOMPARE(QCoro::waitFor(OfficeConverter::convertToPdf(document, {})), pdf);
    QCOMPARE(soffice.runs().size(), 1);
    // A missing file takes size 0 and time 0 in its key.
    QCOMPARE(OfficeConverter::cacheKey(f.dirs.root() + "/missing.docx"), "missing.docx-0-0");
}

void OfficeConverterTest::convertsAgainWhenTheDocumentChanges() {
    EngineFixture f;
    const FakeSoffice soffice = f.installSystemSoffice();
    const QString document = writeDocument(f.dirs.root() + "/a.docx");
    const QString first = QCoro::waitFor(OfficeConverter::convertToPdf(document, {}));
    QFile file(document);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moving the modification time 5 s ahead changes the key, so a second run writes a second PDF
    // and the first stays.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                             QFileDevice::FileModificationTime));
    file.close();
    const QString second = QCoro::waitFor(OfficeConverter::convertToPdf(document, {}));
    QVERIFY(second != first);
    QVERIFY(QFileInfo(first).isFile() && QFileInfo(second).isFile());
    QCOMPARE(soffice.runs().size(), 2);
}

void OfficeConverterTest::findsTheOutputUnderAnotherSpelling_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("output"); // what the converter writes; "-": nothing
    QTest::addColumn<bool>("found");
    // The output is matched by name despite a different Unicode composition or letter case, but a
    // different base name is not taken.
    const QString composed = QString::fromUtf8("caf\xc3\xa9");    // é as one code point
    const QString decomposed = QString::fromUtf8("cafe\xcc\x81"); // e and a combining accent
    QTest::newRow("decomposed name") << composed + ".docx" << decomposed + ".pdf" << true;
    QTest::newRow("other case") << "Report.DOCX"
                                << "report.PDF" << true;
    QTest::newRow("other name") << "a.docx"
                                << "b.pdf" << false;
    QTest::newRow("nothing") << "a.docx"
                             << "-" << false;
}

void OfficeConverterTest::findsTheOutputUnderAnotherSpelling() {
    QFETCH(QString, document);
    QFETCH(QString, output);
    QFETCH(bool, found);
    EngineFixture f;
    FakeSoffice::Behaviour behaviour;
    behaviour.outputName = output;
    f.installSystemSoffice(behaviour);
    const QString path = writeDocument(f.dirs.root() + "/" + document);
    const std::exception_ptr failure = failureOf(OfficeConverter::convertToPdf(path, {}));
    // An output that cannot be found fails with kNotOpenedText, and nothing is left at the cache
    // name.
    QCOMPARE(failureText(failure), found ? QString() : OfficeConverter::kNotOpenedText);
    const QString target =
        OfficeConverter::cacheDir() + "/" + OfficeConverter::cacheKey(path) + ".pdf";
    QCOMPARE(QFileInfo(target).isFile(), found);
}

void OfficeConverterTest::triesASecondEngineLikeTheFirst_data() {
    QTest::addColumn<int>("secondExit");
    QTest::addColumn<QString>("secondOutput");
    QTest::addColumn<QString>("failure");
    QTest::newRow("second converts") << 0 << ""
                                     << "";
    // Exit 0 is not enough: the second run's PDF must be there too.
    QTest::newRow("second writes nothing") << 0 << "-" << OfficeConverter::kNotOpenedText;
    // When both engines fail, the text names the first one's exit code 1 and its stderr, not the
    // second's exit 3.
    QTest::newRow("second fails too") << 3 << ""
                                      << "LibreOffice 转 PDF 失败（退出码 1）：first broke";
}

void OfficeConverterTest::triesASecondEngineLikeTheFirst() {
    QFETCH(int, secondExit);
    QFETCH(QString, secondOutput);
    QFETCH(QString, failure);
    EngineFixture f;
    // The first (system) engine fails; meanwhile an engine got installed, which is tried next.
    const QString installed = f.engineRoot() + "/Contents/MacOS/soffice";
    QDir().mkpath(QFileInfo(installed).path());
    FakeSoffice::Behaviour secondBehaviour;
    secondBehaviour.exitCode = secondExit;
    secondBehaviour.outputName = secondOutput;
    const FakeSoffice second(f.dirs.root() + "/second-soffice", f.templatePdf(), secondBehaviour);
    FakeSoffice::Behaviour firstBehaviour;
    firstBehaviour.exitCode = 1;
    firstBehaviour.outputName = "-";
    firstBehaviour.standardError = "first broke";
    firstBehaviour.alsoRun = QString("cp '%1' '%2'").arg(second.path(), installed);
    const FakeSoffice first = f.installSystemSoffice(firstBehaviour);

    const QString document = writeDocument(f.dirs.root() + "/a.docx");
    QCOMPARE(conversionFailure(document), failure);
    QCOMPARE(first.runs().size(), 1);
    QCOMPARE(second.runs().size(), 1);
}

void OfficeConverterTest::stopsAConverterAtTheLimit() {
    // The time limit is scaled: 90 s × 0.005 = 0.45 s, while the message still says 90 seconds.
    EngineFixture f(0.005); // 90 s become 0.45 s
    FakeSoffice::Behaviour behaviour;
    behaviour.sleepSeconds = 30;
    const FakeSoffice soffice = f.installSystemSoffice(behaviour);
    const QString document = writeDocument(f.dirs.root() + "/a.docx");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(conversionFailure(document), "LibreOffice 转 PDF 超时（90 秒）");
    // Far below the fake's 30 s sleep: the converter was stopped, not waited for.
    QVERIFY(clock.elapsed() < 10000);
    // Only "begin" was recorded, so the fake was killed before it could finish.
    QCOMPARE(soffice.events(), QStringList{"begin"});
    // Killed with the office process it started, not left holding the profile.
    QCOMPARE(soffice.processIds().size(), 2);
    for (const qint64 pid : soffice.processIds())
        QTRY_VERIFY2(!processRuns(pid), qPrintable(QString::number(pid)));
    // The next conversion is not blocked by a converter left running.
    FakeSoffice::Behaviour quick;
    // Installing a quick fake over the slow one; the conversion that follows must succeed.
    f.installSystemSoffice(quick);
    QCOMPARE(conversionFailure(document), QString());
}

void OfficeConverterTest::runsOneConversionAtATime() {
    EngineFixture f;
    FakeSoffice::Behaviour behaviour;
    // Each run lasts 0.3 s, so overlapping conversions would show as interleaved begin and end
    // events.
    behaviour.sleepSeconds = 0.3;
    const FakeSoffice soffice = f.installSystemSoffice(behaviour);
    // Both documents produce "a.pdf": run together, one could take the other's output.
    const QString docx = writeDocument(f.dirs.root() + "/a.docx", "word");
    const QString xlsx = writeDocument(f.dirs.root() + "/a.xlsx", "sheet");
    const auto one = startTracked(OfficeConverter::convertToPdf(docx, {}));
    const auto two = startTracked(OfficeConverter::convertToPdf(xlsx, {}));
    QTRY_VERIFY_WITH_TIMEOUT(one->done && two->done, 10000);
    QVERIFY(!one->error && !two->error);
    // Strict alternation shows the second run began only after the first ended; the runs' last
    // arguments show they kept the order in which they were requested.
    QCOMPARE(soffice.events(), (QStringList{"begin", "end", "begin", "end"}));
    QCOMPARE(soffice.runs().at(0).last(), docx);
    QCOMPARE(soffice.runs().at(1).last(), xlsx);
}

void OfficeConverterTest::noEngineIsUnavailable() {
    EngineFixture f;
    const QString document = writeDocument(f.dirs.root() + "/a.docx");
    const std::exception_ptr failure = failureOf(OfficeConverter::convertToPdf(document, {}));
    // With no system soffice and no installed engine, the failure is a LoUnavailable whose text
    // suggests another application.
    QVERIFY(failsWith<LoUnavailable>(failure));
    QCOMPARE(failureText(failure),
             "未找到文档引擎（LibreOffice），且无法下载。可改用其他应用打开。");
}

QTEST_MAIN(OfficeConverterTest)
#include "tst_office_converter.moc"
