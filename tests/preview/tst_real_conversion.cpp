// Converts real documents with the system's LibreOffice (installed by scripts/install-deps.sh).

#include "preview/engine_layout.h"
#include "preview/office_converter.h"
#include "support/client_environment.h"
#include "support/temp_app_directories.h"
#include "support/test_zip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QTest>
#include <QUrl>

using namespace torvane;
using namespace torvane::testing;

namespace {

const char* const kNamespaces =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
    R"(xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" )";

QByteArray document(const QByteArray& mimeType, const QByteArray& body, bool flat) {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)") +
           (flat ? "<office:document " : "<office:document-content ") + kNamespaces +
           R"(office:version="1.2")" +
           (flat ? R"( office:mimetype=")" + mimeType + R"(")" : QByteArray()) + "><office:body>" +
           body + "</office:body>" + (flat ? "</office:document>" : "</office:document-content>");
}

QByteArray textBody(const QByteArray& marker) {
    return "<office:text><text:p>" + marker + "</text:p></office:text>";
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// LibreOffice itself turns a flat document into an office format.
bool convertWithLibreOffice(const QString& soffice, const QString& source, const QString& format,
                            const QString& outDir, const QString& profile) {
    QProcess process;
    process.start(soffice,
                  {"--headless", "--convert-to", format, "--outdir", outDir,
                   "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toEncoded(), source});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace

class RealConversionTest : public QObject {
    Q_OBJECT
private slots:
    void convertsRealDocuments();
};

void RealConversionTest::convertsRealDocuments() {
    ClientEnvironment environment(1.0);
    DocumentEngineLayout::setCurrent(DocumentEngineLayout::linux());
    const std::optional<QString> soffice = OfficeConverter::systemSoffice();
    if (!soffice)
        QSKIP("no LibreOffice on this machine (scripts/install-deps.sh installs it)");
    TempAppDirectories dirs;
    const QString docs = dirs.root() + "/报告 文件";
    QVERIFY(QDir().mkpath(docs));
    const QString work = dirs.root() + "/made";
    QVERIFY(QDir().mkpath(work));
    const QString profile = OfficeConverter::cacheDir() + "/lo_profile";

    QElapsedTimer clock;
    clock.start();
    QVERIFY(write(work + "/word.fodt", document("application/vnd.oasis.opendocument.text",
                                                textBody("Marker DOCX"), true)));
    QVERIFY(write(work + "/sheet.fods",
                  document("application/vnd.oasis.opendocument.spreadsheet",
                           "<office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
                           "<table:table-cell office:value-type=\"string\"><text:p>Marker XLSX"
                           "</text:p></table:table-cell></table:table-row></table:table>"
                           "</office:spreadsheet>",
                           true)));
    QVERIFY(write(work + "/slides.fodp",
                  document("application/vnd.oasis.opendocument.presentation",
                           "<office:presentation><draw:page draw:name=\"p1\"><draw:frame "
                           "svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"4cm\">"
                           "<draw:text-box><text:p>Marker PPTX</text:p></draw:text-box>"
                           "</draw:frame></draw:page></office:presentation>",
                           true)));
    QVERIFY(convertWithLibreOffice(*soffice, work + "/word.fodt", "docx", docs, profile));
    QVERIFY(convertWithLibreOffice(*soffice, work + "/sheet.fods", "xlsx", work, profile));
    QVERIFY(convertWithLibreOffice(*soffice, work + "/slides.fodp", "pptx", work, profile));
    // An .odt is a ZIP whose first entry names its type.
    QVERIFY(writeZip(work + "/notes.odt",
                     {ZipEntry::file("mimetype", "application/vnd.oasis.opendocument.text"),
                      ZipEntry::file("content.xml", document({}, textBody("Marker ODT"), false)),
                      ZipEntry::file("META-INF/manifest.xml",
                                     R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                     R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:)"
                                     R"(opendocument:xmlns:manifest:1.0" manifest:version="1.2">)"
                                     R"(<manifest:file-entry manifest:full-path="/" manifest:)"
                                     R"(media-type="application/vnd.oasis.opendocument.text"/>)"
                                     R"(<manifest:file-entry manifest:full-path="content.xml" )"
                                     R"(manifest:media-type="text/xml"/></manifest:manifest>)")}));
    QVERIFY(write(work + "/data.csv", "name,value\nMarker CSV,1\n"));
    QVERIFY(write(work + "/readme.txt", "Marker TXT\n第二行\n"));
    qInfo("documents made in %lld ms", clock.elapsed());

    const QList<QPair<QString, QString>> cases = {
        {docs + "/word.docx", "Marker DOCX"},   {work + "/sheet.xlsx", "Marker XLSX"},
        {work + "/slides.pptx", "Marker PPTX"}, {work + "/notes.odt", "Marker ODT"},
        {work + "/data.csv", "Marker CSV"},     {work + "/readme.txt", "Marker TXT"}};
    for (const auto& [path, marker] : cases) {
        clock.restart();
        const QString pdf = QCoro::waitFor(OfficeConverter::convertToPdf(path, {}));
        qInfo("%s converted in %lld ms", qPrintable(QFileInfo(path).fileName()), clock.elapsed());
        QPdfDocument reader;
        QCOMPARE(reader.load(pdf), QPdfDocument::Error::None);
        QVERIFY2(reader.pageCount() >= 1, qPrintable(path));
        QVERIFY2(reader.getAllText(0).text().contains(marker),
                 qPrintable(path + ": " + reader.getAllText(0).text()));
    }
    DocumentEngineLayout::setCurrent({});
}

QTEST_MAIN(RealConversionTest)
#include "tst_real_conversion.moc"
