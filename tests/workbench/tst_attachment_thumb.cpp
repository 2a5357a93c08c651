// Attachment thumbnails: which attachments are pictures, how their address is resolved, the
// tile, the removal controls and the hover preview with its placement.

#include "support/fake_workbench_session.h"
#include "support/open_watch.h"
#include "support/test_images.h"
#include "support/visual_order.h"
#include "workbench/attachments/attachment_thumb.h"
#include "workbench/message_body/remote_image_loader.h"

#include <QEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

using namespace torvane;
using namespace torvane::testing;

// Tests the attachment thumbnail widget and its free helpers. Covered: which name or URL counts as
// a picture, where the hover preview goes, how often a storage key is turned into a link, when the
// preview opens and closes, how often pictures are decoded, the removal controls, and how chip
// names and tooltips are shown. Each test gets a fresh fake session, an emptied RemoteImageLoader
// cache and an exposed 900 × 600 host window. Thumbnails are built through thumbAt as children of
// that window. The window owns them until cleanup, unless a test deletes one itself.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds a bare Attachment with only name, url and key set, so each data row controls exactly the
// fields that decide picture detection and address resolution.
Attachment attachmentOf(std::optional<QString> name, std::optional<QString> url,
                        std::optional<QString> key = std::nullopt) {
    Attachment a;
    a.name = std::move(name);
    a.url = std::move(url);
    a.key = std::move(key);
    return a;
}

// Sends a synthetic enter at local (10, 10), with the matching window and screen positions, so the
// thumbnail reacts as if the pointer arrived without moving the real cursor.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(10, 10), widget->mapTo(widget->window(), QPointF(10, 10)),
                      widget->mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(widget, &enter);
}

// Sends a plain Leave event, which the thumbnail treats as the pointer going away.
void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

// Each test shares the session and host window made in init. Data-driven tests run once per row,
// each with a fresh init and cleanup.
class AttachmentThumbTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void imageTest_data();
    void imageTest();
    void previewPlacement_data();
    void previewPlacement();
    void addressIsResolvedOncePerThumbnail_data();
    void addressIsResolvedOncePerThumbnail();
    void previewFollowsThePointer();
    void previewShowsWhenAPictureCannotBeLoaded();
    void pointerThatLeftBeforeTheAddressOpensNoPreview();
    void svgNamingOutsideFilesStaysThePlaceholder();
    void picturesAreDecodedOncePerSize();
    void removalControls_data();
    void removalControls();
    void fileNameTooltipIsPlainText();
    void fileNamesReadAsTheyAre_data();
    void fileNamesReadAsTheyAre();

private:
    AttachmentThumb* thumbAt(const Attachment& attachment, QPoint at, bool removable = false,
                             std::function<void()> onRemove = {});
    // The fake server's base URL joined with a path, so the thumbnail sees an http address it
    // loads directly without asking for a link.
    QString fileUrl(const QString& path) const { return s_->server.baseUrl() + path; }

    // Fake server, chat API and app; thumbnails use its app->api, so it must outlive every
    // thumbnail.
    std::unique_ptr<WorkbenchSession> s_;
    // Parent of every thumbnail and preview; its size bounds preview placement (900 wide).
    std::unique_ptr<QWidget> window_;
};

void AttachmentThumbTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
    // The loader is a process-wide singleton; clearing it keeps pictures loaded by one test or
    // data row from making the next one skip its requests or decodes.
    RemoteImageLoader::instance().clear();
    // A 400 × 300 PNG served at a fixed path, used by the tests that need a picture that loads.
    s_->server.on("GET", "/pics/photo.png", [](const RecordedRequest&) {
        return FakeResponse::raw(200, pngBytes(400, 300), {{"Content-Type", "image/png"}});
    });
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 600);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// The window goes first so its thumbnails are destroyed while the loader and the session's api
// still exist; the session goes last.
void AttachmentThumbTest::cleanup() {
    window_.reset();
    RemoteImageLoader::instance().clear();
    s_.reset();
}

// Creates a thumbnail parented to window_ (which then owns it), places it at the given window
// position and shows it, so hover and paint events reach it.
AttachmentThumb* AttachmentThumbTest::thumbAt(const Attachment& attachment, QPoint at,
                                              bool removable, std::function<void()> onRemove) {
    auto* thumb = new AttachmentThumb(attachment, s_->app->api, removable, std::move(onRemove),
                                      window_.get());
    thumb->move(at);
    thumb->show();
    return thumb;
}

// Picture detection rules: only the last extension of the name counts, case-insensitive; a present
// name, even empty or without a dot, decides alone and the URL is ignored; the URL is used only
// when there is no name.
void AttachmentThumbTest::imageTest_data() {
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<std::optional<QString>>("url");
    QTest::addColumn<bool>("image");
    const std::optional<QString> none;
    QTest::newRow("upper-case name") << std::optional<QString>("a.PNG") << none << true;
    QTest::newRow("upper-case URL without a name")
        << none << std::optional<QString>("https://h/A.PNG") << true;
    QTest::newRow("name without a dot wins over the URL")
        << std::optional<QString>("report") << std::optional<QString>("x.png") << false;
    QTest::newRow("empty name wins over the URL")
        << std::optional<QString>("") << std::optional<QString>("x.png") << false;
    // The URL's last extension here is "png?sig=1", so a query string stops it from counting as a
    // picture.
    QTest::newRow("URL with a query")
        << none << std::optional<QString>("https://h/a.png?sig=1") << false;
    QTest::newRow("nothing") << none << none << false;
    QTest::newRow("svg") << std::optional<QString>("chart.svg") << none << true;
    QTest::newRow("jpeg") << std::optional<QString>("照片.jpeg") << none << true;
    // The name's last extension WEBP decides, and the pdf URL is not looked at.
    QTest::newRow("webp and bmp") << std::optional<QString>("a.bmp.WEBP")
                                  << std::optional<QString>("x.pdf") << true;
    QTest::newRow("last extension counts") << std::optional<QString>("a.png.zip") << none << false;
    QTest::newRow("spreadsheet") << std::optional<QString>("明细.xlsx") << none << false;
}

// Checks the free function and the widget agree, and that a picture becomes a 40 × 40 tile while
// anything else becomes a chip with a "chipLabel" label.
void AttachmentThumbTest::imageTest() {
    QFETCH(std::optional<QString>, name);
    QFETCH(std::optional<QString>, url);
    QFETCH(bool, image);
    QCOMPARE(isImageAttachment(attachmentOf(name, url)), image);
    AttachmentThumb* thumb = thumbAt(attachmentOf(name, url), {10, 10});
    QCOMPARE(thumb->isImage(), image);
    if (image)
        QCOMPARE(thumb->size(), QSize(40, 40));
    else
        QVERIFY(thumb->findChild<QLabel*>("chipLabel"));
}

// The expected points match a 320-wide, 240-high preview kept 8 px from the tile and the window
// edges. Its x is the tile centre minus 160, clamped into the window. Its y is tile top minus 248,
// or tile bottom plus 8 when that would go above 8.
void AttachmentThumbTest::previewPlacement_data() {
    QTest::addColumn<QRect>("tile");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QPoint>("expected");
    // Centre 520 − 160 = 360; top 400 − 248 = 152.
    QTest::newRow("room above, centred") << QRect(500, 400, 40, 40) << 1000 << QPoint(360, 152);
    // 100 − 248 is negative, so it goes below: 100 + 40 + 8 = 148.
    QTest::newRow("top of window: below") << QRect(500, 100, 40, 40) << 1000 << QPoint(360, 148);
    // 256 − 248 = 8, the smallest top still accepted above the tile.
    QTest::newRow("exactly 8 px above still fits")
        << QRect(500, 256, 40, 40) << 1000 << QPoint(360, 8);
    // Centre 970 − 160 = 810 is past 1000 − 8 − 320 = 672, so it is clamped to 672.
    QTest::newRow("right edge keeps 8 px") << QRect(950, 400, 40, 40) << 1000 << QPoint(672, 152);
    // Centre 20 − 160 = −140 is clamped up to the 8 px margin.
    QTest::newRow("left edge keeps 8 px") << QRect(0, 400, 40, 40) << 1000 << QPoint(8, 152);
    // The right clamp gives 300 − 328 = −28, yet the result is 8: the left margin wins when both
    // cannot hold. Vertically 30 + 40 + 8 = 78, below the tile.
    QTest::newRow("narrow window: the left margin")
        << QRect(200, 30, 40, 40) << 300 << QPoint(8, 78);
}

void AttachmentThumbTest::previewPlacement() {
    QFETCH(QRect, tile);
    QFETCH(int, windowWidth);
    QFETCH(QPoint, expected);
    QCOMPARE(hoverPreviewPosition(tile, windowWidth), expected);
}

// Columns give the attachment url and key, how many link requests are expected after the first
// thumbnail and after a rebuild, and whether a picture is shown.
void AttachmentThumbTest::addressIsResolvedOncePerThumbnail_data() {
    QTest::addColumn<QString>("url"); // "<photo>" for the fake server's picture
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("linkRequests");
    QTest::addColumn<int>("afterRebuild"); // once a new thumbnail of it was built
    QTest::addColumn<bool>("picture");
    // An http URL is used as is; the key is not sent to the link endpoint.
    QTest::newRow("http URL as it is") << "<photo>"
                                       << "k/ignored.png" << 0 << 0 << true;
    // A relative URL falls back to the key; one link request, and the rebuilt thumbnail reuses
    // that link with no second request.
    QTest::newRow("storage key") << "files/relative.png"
                                 << "k/photo.png" << 1 << 1 << true;
    // The key cannot be linked; the failure is not kept, so the rebuilt thumbnail asks again, two
    // in total.
    QTest::newRow("key the server cannot link") << ""
                                                << "k/unknown.png" << 1 << 2 << false;
    // A relative URL with no key leaves nothing to resolve: no requests and no picture.
    QTest::newRow("neither") << "relative/a.png"
                             << "" << 0 << 0 << false;
}

// Counts requests to the link endpoint while hovering, repainting and rebuilding, so resolution
// happens once per thumbnail however many events arrive.
void AttachmentThumbTest::addressIsResolvedOncePerThumbnail() {
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(int, linkRequests);
    QFETCH(int, afterRebuild);
    QFETCH(bool, picture);
    FakeChatApi::Upload stored;
    stored.key = QStringLiteral("k/photo.png");
    stored.fileName = QStringLiteral("photo.png");
    stored.bytes = pngBytes(30, 20);
    // Registers k/photo.png with the fake chat API so that key can be linked; k/unknown.png stays
    // unknown.
    s_->chat->uploads.append(stored);
    Attachment attachment = attachmentOf(QStringLiteral("photo.png"), std::nullopt);
    // "<photo>" is a marker in the data table, replaced here by the served picture's full URL.
    if (url == QLatin1String("<photo>"))
        attachment.url = fileUrl("/pics/photo.png");
    else if (!url.isEmpty())
        attachment.url = url;
    if (!key.isEmpty())
        attachment.key = key;

    AttachmentThumb* thumb = thumbAt(attachment, {100, 300});
    // isResolved turns true after the attempt ends, whether or not it produced an address.
    QTRY_VERIFY(thumb->isResolved());
    if (picture)
        QTRY_VERIFY(thumb->showsPicture());
    // Hovering, repainting and leaving again never resolve a second time.
    for (int i = 0; i < 3; ++i) {
        hover(thumb);
        thumb->repaint();
        unhover(thumb);
    }
    QTest::qWait(50);
    // The short wait above lets any late second request arrive before counting.
    QCOMPARE(s_->server.requestsTo("GET", "/api/chat/attachment-url").size(), linkRequests);
    if (linkRequests)
        QCOMPARE(s_->server.requestsTo("GET", "/api/chat/attachment-url").first().queryValue("key"),
                 key);
    QCOMPARE(thumb->resolvedUrl().has_value(), picture);
    // A failed or impossible resolution keeps the placeholder for good; hovering then creates no
    // preview at all.
    if (!picture) {
        // The placeholder for good, and never a preview.
        QVERIFY(!thumb->showsPicture());
        hover(thumb);
        QVERIFY(!thumb->preview());
        QVERIFY(!window_->findChild<AttachmentPreview*>());
    }
    // A list that builds the bubble again (its row scrolled back into view) asks again only for
    // a key without a link.
    delete thumb;
    // Same attachment, new widget: the request count below shows that links survive in a shared
    // place while failures do not.
    thumb = thumbAt(attachment, {100, 300});
    QTRY_VERIFY(thumb->isResolved());
    QCOMPARE(thumb->resolvedUrl().has_value(), picture);
    QTest::qWait(50);
    QCOMPARE(s_->server.requestsTo("GET", "/api/chat/attachment-url").size(), afterRebuild);
}

// The served picture is an absolute http URL, so the thumbnail is resolved at once and the preview
// opens on the first enter.
void AttachmentThumbTest::previewFollowsThePointer() {
    AttachmentThumb* thumb =
        thumbAt(attachmentOf(std::nullopt, fileUrl("/pics/photo.png")), {850, 60});
    QVERIFY(thumb->isResolved());
    hover(thumb);
    AttachmentPreview* preview = thumb->preview();
    QVERIFY(preview);
    // The preview is a child of the top-level window, not of the thumbnail, so it can extend past
    // the tile; it ignores the mouse so it cannot take hover away from the tile.
    QCOMPARE(preview->parentWidget(), window_.get());
    QVERIFY(preview->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Near the top right: below the tile, 8 px from the right edge.
    QCOMPARE(preview->pos(), QPoint(900 - 328, 60 + 40 + 8));
    QTRY_VERIFY(preview->hasPicture());
    // 400 × 300 scaled by 0.8 fits the 320-wide box.
    QCOMPARE(preview->size(), QSize(320, 240)); // 400 x 300 fitted
    hover(thumb);                               // a second enter opens no second preview
    QCOMPARE(window_->findChildren<AttachmentPreview*>().size(), 1);

    // Leaving deletes the preview at once rather than hiding it.
    unhover(thumb);
    QVERIFY(!thumb->preview());
    QVERIFY(window_->findChildren<AttachmentPreview*>().isEmpty());

    hover(thumb);
    QVERIFY(thumb->preview());
    // Deleting the thumbnail also removes an open preview, since the preview lives under the
    // window.
    delete thumb;
    QVERIFY(window_->findChildren<AttachmentPreview*>().isEmpty());
}

// A URL the fake server has no route for; the preview still opens and switches to its failure
// label.
void AttachmentThumbTest::previewShowsWhenAPictureCannotBeLoaded() {
    AttachmentThumb* thumb =
        thumbAt(attachmentOf(std::nullopt, fileUrl("/pics/missing.png")), {300, 400});
    hover(thumb);
    AttachmentPreview* preview = thumb->preview();
    QVERIFY(preview);
    QTRY_VERIFY(preview->hasFailed());
    auto* failure = preview->findChild<QLabel*>("previewFailure");
    QVERIFY(failure->isVisible());
    QCOMPARE(failure->text(), QStringLiteral("图片加载失败"));
    // The failed preview is only 120 high, while its position still uses the 240 height: centre
    // 320 − 160 = 160, top 400 − 248 = 152.
    QCOMPARE(preview->size(), QSize(320, 120));
    QCOMPARE(preview->pos(), QPoint(320 - 160, 400 - 248));
    QVERIFY(!thumb->showsPicture()); // the tile keeps its placeholder
}

// A slow link request: a pointer that enters and leaves before the address arrives must not get a
// preview when it finally does.
void AttachmentThumbTest::pointerThatLeftBeforeTheAddressOpensNoPreview() {
    FakeChatApi::Upload stored;
    stored.key = QStringLiteral("k/slow.png");
    stored.fileName = QStringLiteral("slow.png");
    stored.bytes = pngBytes(8, 8);
    s_->chat->uploads.append(stored);
    // Every fake response is held back 300 ms, so the hover below happens while resolution is
    // still pending.
    s_->server.setDefaultDelay(300);
    AttachmentThumb* thumb =
        thumbAt(attachmentOf(QStringLiteral("slow.png"), std::nullopt, stored.key), {300, 400});
    hover(thumb);
    QVERIFY(!thumb->isResolved());
    unhover(thumb);
    // The address still resolves after the pointer left; only the preview is skipped.
    QTRY_VERIFY(thumb->isResolved());
    QVERIFY(thumb->resolvedUrl());
    QVERIFY(!thumb->preview());
    QVERIFY(window_->findChildren<AttachmentPreview*>().isEmpty());
    // Still there when the pointer stays.
    thumb = thumbAt(attachmentOf(QStringLiteral("slow.png"), std::nullopt, stored.key), {400, 400});
    hover(thumb);
    QTRY_VERIFY(thumb->preview());
}

// The first SVG draws only its own shapes; the second references a local file through xlink:href.
// The loader marks the latter Failed, and its thumbnail keeps the placeholder.
void AttachmentThumbTest::svgNamingOutsideFilesStaysThePlaceholder() {
    const QByteArray own = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                           R"(<rect width="20" height="20" fill="red"/></svg>)";
    const QByteArray outside =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
        R"(width="20" height="20"><image xlink:href="file:///etc/hostname" width="20" )"
        R"(height="20"/></svg>)";
    s_->server.replyText("GET", "/pics/own.svg", 200, own, "image/svg+xml");
    s_->server.replyText("GET", "/pics/outside.svg", 200, outside, "image/svg+xml");
    AttachmentThumb* good =
        thumbAt(attachmentOf(std::nullopt, fileUrl("/pics/own.svg")), {100, 400});
    AttachmentThumb* bad =
        thumbAt(attachmentOf(std::nullopt, fileUrl("/pics/outside.svg")), {200, 400});
    QTRY_VERIFY(good->showsPicture());
    // Waiting on the loader's state shows the load is finished, so checking the thumbnail
    // afterwards is not racing the download.
    QTRY_COMPARE(RemoteImageLoader::instance().state(fileUrl("/pics/outside.svg")),
                 RemoteImageLoader::State::Failed);
    QVERIFY(!bad->showsPicture());
}

// Picture::decodesRun is a global counter of decodes; the test compares it before and after paints
// to show decoded results are cached per size.
void AttachmentThumbTest::picturesAreDecodedOncePerSize() {
    // An SVG is parsed, and its embedded picture decoded, at every decode.
    s_->server.replyText("GET", "/pics/chart.svg", 200,
                         svgBytes(80, 60, svgEmbedded("image/png", pngBytes(200, 200), 40, 40)),
                         "image/svg+xml");
    AttachmentThumb* thumb =
        thumbAt(attachmentOf(std::nullopt, fileUrl("/pics/chart.svg")), {100, 400});
    QTRY_VERIFY(thumb->showsPicture());
    // The first paint after the picture arrives may decode at tile size, so the baseline is taken
    // after it.
    thumb->repaint();
    qint64 decodes = Picture::decodesRun();
    for (int i = 0; i < 20; ++i)
        thumb->repaint();
    QCOMPARE(Picture::decodesRun(), decodes);
    // The hover preview draws it at its own size: one decode more, however often it paints.
    hover(thumb);
    AttachmentPreview* preview = thumb->preview();
    QVERIFY(preview);
    QTRY_VERIFY(preview->hasPicture());
    preview->repaint();
    // The preview's larger size costs exactly one more decode.
    QCOMPARE(Picture::decodesRun(), decodes + 1);
    for (int i = 0; i < 20; ++i) {
        preview->repaint();
        thumb->repaint();
    }
    QCOMPARE(Picture::decodesRun(), decodes + 1);
    // Another thumbnail of the same picture (its row built again) draws what is decoded.
    unhover(thumb);
    // The thumbnail is gone but its decoded picture stays cached in the loader for a rebuilt one.
    delete thumb;
    decodes = Picture::decodesRun();
    AttachmentThumb* again =
        thumbAt(attachmentOf(std::nullopt, fileUrl("/pics/chart.svg")), {100, 400});
    // Shown without waiting: the rebuilt thumbnail picks up the already loaded picture
    // synchronously.
    QVERIFY(again->showsPicture());
    again->repaint();
    QCOMPARE(Picture::decodesRun(), decodes);
}

// A picture gets a badge named removeBadge on its tile; any other file gets a chip with a
// removeChip button.
void AttachmentThumbTest::removalControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("control");
    QTest::newRow("picture tile") << "a.png"
                                  << "removeBadge";
    QTest::newRow("file chip") << "合同.docx"
                               << "removeChip";
}

void AttachmentThumbTest::removalControls() {
    QFETCH(QString, name);
    QFETCH(QString, control);
    int removed = 0;
    // The callback counts calls through the captured local; it must fire only for the remove
    // button.
    AttachmentThumb* removable =
        thumbAt(attachmentOf(name, std::nullopt), {100, 100}, true, [&] { ++removed; });
    AttachmentThumb* fixed = thumbAt(attachmentOf(name, std::nullopt), {300, 100});
    // A thumbnail built with removable false creates no tool button at all.
    QVERIFY(!fixed->findChild<QToolButton*>());
    auto* button = removable->findChild<QToolButton*>(control);
    QVERIFY(button && button->isVisible());
    if (removable->isImage()) {
        // Over the tile's top-right corner, sticking out by 6 px.
        const QRect tile = removable->tileRect();
        QCOMPARE(tile.size(), QSize(40, 40));
        // The badge's right edge is 6 px past the tile's right edge and its top 6 px above the
        // tile's top.
        QCOMPARE(button->geometry().right(), tile.right() + 6);
        QCOMPARE(button->geometry().top(), tile.top() - 6);
        // The tile itself does nothing when clicked.
        QTest::mouseClick(removable, Qt::LeftButton, {}, tile.center());
    } else {
        QCOMPARE(removable->findChild<QLabel*>("chipLabel")->text(), QStringLiteral("📎 ") + name);
    }
    // Gives a queued removal time to run, so the zero below really means a click on the tile or
    // chip label does not remove.
    QTest::qWait(20);
    QCOMPARE(removed, 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(removed, 1);
    // Without a name the chip says what it is.
    AttachmentThumb* nameless = thumbAt(attachmentOf(std::nullopt, std::nullopt), {500, 100});
    QCOMPARE(nameless->findChild<QLabel*>("chipLabel")->text(), QStringLiteral("📎 附件"));
}

// OpenWatch counts opens of the temporary PNG; the tooltip must show the name without any
// rich-text rendering that would load the img source.
void AttachmentThumbTest::fileNameTooltipIsPlainText() {
    // The name points at a picture on disk; showing the name must not read it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(300, 200));
    file.close();
    const QString name = QStringLiteral("<img src='") + path + QStringLiteral("'>x.pdf");
    OpenWatch watch(path);
    AttachmentThumb* chip = thumbAt(attachmentOf(name, std::nullopt), {100, 100});
    auto* label = chip->findChild<QLabel*>("chipLabel");
    QVERIFY(label);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(label, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString tip = QToolTip::text();
    QToolTip::hideText();
    // Checked before any parsing below, which is only for comparing text and could itself touch
    // the file.
    QCOMPARE(watch.events(), 0);
    QTextDocument shown;
    // Whether the tooltip is escaped HTML or plain text, what a reader sees must equal the name
    // exactly.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), name);
}

// Each row gives a name with bidi control characters and the text expected on screen, left to
// right; embedded overrides and embeddings must not reorder the name.
void AttachmentThumbTest::fileNamesReadAsTheyAre_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("read"); // the chip's text as drawn, left to right
    QTest::newRow("ordinary") << QStringLiteral("报价单.pdf") << QStringLiteral("📎 报价单.pdf");
    // An override would show "报告exe.txt": a program that passes for a text file.
    QTest::newRow("override") << QStringLiteral("报告\u202Etxt.exe")
                              << QStringLiteral("📎 报告txt.exe");
    // The Arabic letters keep their own right-to-left order; only the override's extra reversal of
    // the rest is removed.
    QTest::newRow("override of a right-to-left name")
        << QStringLiteral("\u202Eملف.exe") << QStringLiteral("📎 فلم.exe");
    // A right-to-left embedding with no closing pop must not flip the rest of the chip's text.
    QTest::newRow("embedding left open")
        << QStringLiteral("\u202Bdoc.pdf") << QStringLiteral("📎 doc.pdf");
}

// visualOrder lays the text out with the given font and returns the glyph order; both the chip
// label and its tooltip are checked.
void AttachmentThumbTest::fileNamesReadAsTheyAre() {
    QFETCH(QString, name);
    QFETCH(QString, read);
    AttachmentThumb* chip = thumbAt(attachmentOf(name, std::nullopt), {100, 100});
    auto* label = chip->findChild<QLabel*>("chipLabel");
    QVERIFY(label);
    QCOMPARE(visualOrder(label->text(), label->font()), read);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(label, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString tip = QToolTip::text();
    QToolTip::hideText();
    // The tooltip holds just the name, so the clip prefix is added before comparing with the
    // chip's expected text.
    QCOMPARE(QStringLiteral("📎 ") + visualOrder(tip, QToolTip::font()), read);
}

QTEST_MAIN(AttachmentThumbTest)
#include "tst_attachment_thumb.moc"
