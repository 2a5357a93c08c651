#include "engine_fixture.h"

#include "platform/native_services.h"
#include "preview/file_previewer_screen.h"
#include "preview/lo_installer.h"
#include "preview/office_converter.h"
#include "preview/pdf_pager.h"
#include "preview/zoomable_image_view.h"
#include "support/fixed_advances.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFontInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace torvane;
using namespace torvane::testing;

namespace {

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray pngBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A previewer shown the way the navigator shows it, with recorders for what it opens outside.
struct Previewer {
    explicit Previewer(FilePreviewParams params) {
        auto opener = std::make_unique<RecordingFileOpener>();
        files = opener.get();
        NativeServices::setFileOpener(std::move(opener));
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        urls = launcher.get();
        NativeServices::setUrlLauncher(std::move(launcher));
        screen = std::make_unique<FilePreviewerScreen>(std::move(params));
        screen->resize(900, 700);
        screen->show();
    }
    ~Previewer() {
        screen.reset();
        // The PDF view's scroller and render thread go with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NativeServices::setFileOpener(nullptr);
        NativeServices::setUrlLauncher(nullptr);
    }

    // The widget of that name in the body now shown (old bodies go later).
    template <typename T = QWidget> T* shown(const char* name) const {
        for (T* widget : screen->findChildren<T*>(QString::fromLatin1(name)))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    QString message() const {
        auto* label = shown<QLabel>("previewMessage");
        return label ? label->text() : QString();
    }
    bool loaded() const { return !screen->state().isLoading(); }

    std::unique_ptr<FilePreviewerScreen> screen;
    RecordingFileOpener* files = nullptr;
    RecordingUrlLauncher* urls = nullptr;
};

FilePreviewParams local(const QString& path) {
    FilePreviewParams params;
    params.title = QFileInfo(path).fileName();
    params.localPath = path;
    return params;
}

} // namespace

class FilePreviewerTest : public QObject {
    Q_OBJECT
private slots:
    void pdfPagesSideways();
    void officeWithoutEngineShowsTheEngineCard();
    void downloadAndPreviewInstallsAndShows();
    void progressLine_data();
    void progressLine();
    void engineDownloadShowsProgressAndCancels();
    void textKinds_data();
    void textKinds();
    void remoteFailureNamesTheStatus();
    void remotePictureGetsASafeName();
    void unsupportedKind_data();
    void unsupportedKind();
    void closingDuringAConversion();
};

void FilePreviewerTest::pdfPagesSideways() {
    EngineFixture f;
    Previewer p(local(f.templatePdf()));
    QTRY_VERIFY(p.shown<PdfPager>("pdfPager"));
    auto* pager = p.shown<PdfPager>("pdfPager");
    QCOMPARE(pager->pageCount(), 3);
    QCOMPARE(pager->view()->pageMode(), QPdfView::PageMode::SinglePage);
    QCOMPARE(p.shown<QLabel>("pagePosition")->text(), "1 / 3");
    QTest::keyClick(pager, Qt::Key_Right);
    QCOMPARE(pager->currentPage(), 1);
    QTest::mouseClick(p.shown<QToolButton>("nextPage"), Qt::LeftButton);
    QCOMPARE(pager->currentPage(), 2);
    QVERIFY(!p.shown<QToolButton>("nextPage")->isEnabled());
    QTest::keyClick(pager, Qt::Key_Right); // the last page stays
    QCOMPARE(pager->currentPage(), 2);
    QTest::keyClick(pager, Qt::Key_Left);
    QCOMPARE(p.shown<QLabel>("pagePosition")->text(), "2 / 3");
    // Opening externally works on the local file; no engine buttons.
    QVERIFY(p.shown<QToolButton>("openExternally")->isEnabled());
    QVERIFY(!p.shown<QToolButton>("retryEngine"));
    QVERIFY(!p.shown<QToolButton>("downloadOriginal"));
}

void FilePreviewerTest::officeWithoutEngineShowsTheEngineCard() {
    EngineFixture f; // no LibreOffice anywhere, no manifest published
    Previewer p(local(writeFile(f.dirs.root() + "/报告.docx", "docx")));
    QTRY_VERIFY(p.shown("engineCard"));
    QCOMPARE(p.message(), "需要下载文档引擎才能预览");
    // The failure's own text is not on this card.
    QCOMPARE(p.shown<QLabel>("previewCardNote")->text(),
             "首次预览 Office 附件需下载 LibreOffice 引擎：约 "
             "300MB，只下一次；之后已转档的文档会缓存复用。");
    QVERIFY(p.shown<QPushButton>("downloadAndPreview"));
    QVERIFY(p.shown<QPushButton>("engineCardOpenExternally"));
    QVERIFY(p.shown<QToolButton>("retryEngine"));
    QVERIFY(!p.shown<QToolButton>("openExternally"));
    QCOMPARE(p.screen->state().errorText(),
             "未找到文档引擎（LibreOffice），且无法下载。可改用其他应用打开。");
    QTest::mouseClick(p.shown<QPushButton>("engineCardOpenExternally"), Qt::LeftButton);
    QCOMPARE(p.files->opened, QStringList{f.dirs.root() + "/报告.docx"});
}

void FilePreviewerTest::downloadAndPreviewInstallsAndShows() {
    EngineFixture f;
    Previewer p(local(writeFile(f.dirs.root() + "/a.docx", "docx")));
    QTRY_VERIFY(p.shown("engineCard"));
    f.files.publishEngine(f.enginePackage(), "macos");
    QTest::mouseClick(p.shown<QPushButton>("downloadAndPreview"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(p.shown<PdfPager>("pdfPager"), 10000);
    QCOMPARE(p.shown<PdfPager>("pdfPager")->pageCount(), 3);
    QVERIFY(!p.screen->state().stage());
    QVERIFY(LoInstaller::installedPath());
}

void FilePreviewerTest::progressLine_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("line");
    QTest::newRow("a quarter") << qint64(78643200) << qint64(314572800) << "25%  75.0 / 300.0 MB";
    QTest::newRow("rounded up") << qint64(2) << qint64(3) << "67%  0.0 / 0.0 MB";
    QTest::newRow("rounded down") << qint64(1) << qint64(3) << "33%  0.0 / 0.0 MB";
    QTest::newRow("all") << qint64(1572864) << qint64(1572864) << "100%  1.5 / 1.5 MB";
    QTest::newRow("no length") << qint64(5000) << qint64(0) << "";
}

void FilePreviewerTest::progressLine() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, line);
    QCOMPARE(FilePreviewState::progressLine(received, total), line);
}

void FilePreviewerTest::engineDownloadShowsProgressAndCancels() {
    EngineFixture f(1.0); // the stalled download ends only by the cancel
    const QByteArray zip = f.enginePackage();
    f.files.publishEngine(zip, "macos");
    f.files.publishReply("libreoffice-7.6.zip",
                         FakeResponse::streamed({{0, zip.left(100)}}, FakeStream::End::HoldOpen,
                                                200, "application/zip")
                             .withHeader("Content-Length", QByteArray::number(zip.size())));
    Previewer p(local(writeFile(f.dirs.root() + "/a.txt", "text")));
    QTRY_VERIFY(p.screen->state().received() == 100);
    QTRY_COMPARE(p.shown<QLabel>("previewProgress")->text(),
                 FilePreviewState::progressLine(100, zip.size()));
    QCOMPARE(p.shown<QLabel>("previewNote")->text(),
             "首次使用需下载文档引擎（约 300MB，只下一次）");
    QTest::mouseClick(p.shown<QToolButton>("cancelDownload"), Qt::LeftButton);
    QVERIFY(!p.shown<QToolButton>("cancelDownload"));
    QTRY_VERIFY_WITH_TIMEOUT(p.shown("engineCard"), 3000);
}

void FilePreviewerTest::textKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("markdown") << "notes.md" << QByteArray("# 标题\n\n正文 **粗体**");
    QTest::newRow("html as text") << "page.html" << QByteArray("<b>bold</b><img src='/dev/zero'>");
    QTest::newRow("log") << "run.LOG" << QByteArray("line 1\nline 2");
}

void FilePreviewerTest::textKinds() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    EngineFixture f;
    Previewer p(local(writeFile(f.dirs.root() + "/" + name, bytes)));
    QTRY_VERIFY(p.shown<QPlainTextEdit>("textView"));
    auto* view = p.shown<QPlainTextEdit>("textView");
    QCOMPARE(view->toPlainText(), QString::fromUtf8(bytes));
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->font().pixelSize(), 13);
    QVERIFY2(drawsFixedAdvances(view->font()), qPrintable(QFontInfo(view->font()).family()));
}

void FilePreviewerTest::remoteFailureNamesTheStatus() {
    EngineFixture f;
    FilePreviewParams params;
    params.title = "报告.pdf";
    params.url = f.files.url("missing.pdf");
    Previewer p(params);
    QTRY_VERIFY(p.loaded());
    QCOMPARE(p.message(), "预览失败：下载失败 HTTP 404");
    QVERIFY(!p.shown<QPushButton>("openWithDefaultApp"));
    QVERIFY(!p.shown<QToolButton>("openExternally")->isEnabled());
    QCOMPARE(QDir(f.dirs.tempDir()).entryList(QDir::Files), QStringList{});
}

void FilePreviewerTest::remotePictureGetsASafeName() {
    EngineFixture f;
    FilePreviewParams params;
    params.title = "截图.png";
    params.url = f.files.publish("shot.png", pngBytes()) + "?token=guest-secret";
    params.downloadUrl = params.url;
    Previewer p(params);
    QTRY_VERIFY(p.shown<ZoomableImageView>("imageView"));
    QCOMPARE(p.shown<ZoomableImageView>("imageView")->pictureSize(), QSize(40, 30));
    const QString path = p.screen->state().resolvedPath();
    QCOMPARE(QFileInfo(path).path(), f.dirs.tempDir());
    QVERIFY2(QRegularExpression("^\\d{16,}___\\.png$").match(QFileInfo(path).fileName()).hasMatch(),
             qPrintable(path));
    QCOMPARE(QFile::permissions(path),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QTest::mouseClick(p.shown<QToolButton>("downloadOriginal"), Qt::LeftButton);
    QCOMPARE(p.urls->opened, QList<QUrl>{QUrl(params.downloadUrl)});
    QCOMPARE(FilePreviewState::downloadName(12, "a.b-c_d 1/../x"), "12_a.b-c_d_1_.._x");
}

void FilePreviewerTest::unsupportedKind_data() {
    QTest::addColumn<bool>("fromChat");
    QTest::newRow("opened from the desktop") << false;
    QTest::newRow("attachment with a link") << true;
}

void FilePreviewerTest::unsupportedKind() {
    QFETCH(bool, fromChat);
    EngineFixture f;
    FilePreviewParams params = local(writeFile(f.dirs.root() + "/tool.bin", "bin"));
    if (fromChat)
        params.downloadUrl = "https://files.example/tool.bin";
    Previewer p(params);
    QTRY_VERIFY(p.loaded());
    QCOMPARE(p.message(), "该文件类型暂不支持应用内预览");
    QCOMPARE(p.shown<QPushButton>("openWithDefaultApp") != nullptr, fromChat);
    QCOMPARE(p.shown<QToolButton>("downloadOriginal") != nullptr, fromChat);
    if (fromChat) {
        QTest::mouseClick(p.shown<QPushButton>("openWithDefaultApp"), Qt::LeftButton);
        QCOMPARE(p.files->opened, QStringList{params.localPath});
    }
}

void FilePreviewerTest::closingDuringAConversion() {
    EngineFixture f;
    FakeSoffice::Behaviour slow;
    slow.sleepSeconds = 0.5;
    const FakeSoffice soffice = f.installSystemSoffice(slow);
    auto p = std::make_unique<Previewer>(local(writeFile(f.dirs.root() + "/a.csv", "a,b")));
    QTRY_COMPARE(soffice.events(), QStringList{"begin"});
    QPointer<FilePreviewState> state = &p->screen->state();
    p.reset();
    QVERIFY(!state);
    // The conversion finishes on its own and touches nothing of the closed screen.
    QTRY_COMPARE_WITH_TIMEOUT(soffice.events(), (QStringList{"begin", "end"}), 5000);
    QTRY_VERIFY(QDir(OfficeConverter::cacheDir()).entryList({"a.csv-*.pdf"}).size() == 1);
    QTest::qWait(50);
}

QTEST_MAIN(FilePreviewerTest)
#include "tst_file_previewer.moc"
