// Hostile messages sent through the fake server into an open conversation of the workbench:
// whatever a message holds, the client stays up, none of its steps holds the GUI thread for
// 200 ms or more, and its resident memory grows by at most 150 MB. The server runs on a thread
// of its own, so that only the client's work is timed. Each case runs in a process of its own:
// its memory is then measured from a fresh start (what earlier cases left allocated would hide
// a case's cost), and a client that freezes or dies (ended by the step monitor's watchdog)
// fails its own case only.

#include "support/hostile_run.h"
#include "workbench/attachments/attachment_thumb.h"
#include "workbench/chat_list/chat_row_view.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The GUI thread's own work in one step; a step may last longer on the wall clock while other
// processes share the machine, and one that waits on something besides would still go past
// the looser bound.
constexpr qint64 kLongestStepCpuMs = 200;
constexpr qint64 kLongestStepMs = 4 * kLongestStepCpuMs;
constexpr qint64 kMemoryGrowth = 150 * kMiB;
constexpr char kCaseVariable[] = "TORVANE_HOSTILE_CASE";

// In the test's own process: runs the current case in a process of its own, passes its log on
// and gives true. In that process: false (the case runs here).
bool ranInItsOwnProcess() {
    if (qEnvironmentVariableIsSet(kCaseVariable))
        return false;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCaseVariable), QStringLiteral("1"));
    // AddressSanitizer holds freed memory back (256 MB by default): the growth measured would
    // be the sanitizer's, not the client's.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") +
                                                           QStringLiteral("quarantine_size_mb=32"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(QTest::currentTestFunction())});
    const bool finished = child.waitForStarted() && child.waitForFinished(300000);
    for (QByteArray line : child.readAll().split('\n')) {
        if (!line.startsWith("QINFO") && !line.startsWith("FAIL") && !line.startsWith("   Loc") &&
            !line.startsWith("FATAL") && !line.contains("Sanitizer"))
            continue;
        if (line.startsWith("QINFO")) // the case says its name itself
            line = line.mid(line.indexOf("() ") + 3);
        qInfo("%s", line.constData());
    }
    if (!finished)
        child.kill();
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        QTest::qFail(finished ? "the case failed (its log is above)" : "the case did not end",
                     __FILE__, __LINE__);
    return true;
}

// The bounds every case keeps.
void checkBounds(const HostileRun& run) {
    qInfo("%s", qPrintable(run.summary()));
    QVERIFY2(run.longestStepCpuMs() < kLongestStepCpuMs, qPrintable(run.summary()));
    QVERIFY2(run.longestStepMs() < kLongestStepMs, qPrintable(run.summary()));
    QVERIFY2(run.peakGrowth() <= kMemoryGrowth, qPrintable(run.summary()));
    QVERIFY(run.screen().isVisible());
}

QList<QSize> pictureSizes(const MarkdownView* view) {
    QList<QSize> out;
    for (const MarkdownView::Image& image : view->images())
        out.append(image.size);
    return out;
}

} // namespace

class HostileMessagesTest : public QObject {
    Q_OBJECT
private slots:
    void fortyWebpPicturesOf5000();
    void fortyWebpPicturesOfTheLargestSizeShown();
    void svgPicturesWithEmbeddedPictures();
    void attachmentNamedLikeHtmlInItsTooltip();
    void unendedTenMegabyteFrame();
    void tableOf128ColumnsAnd19500Rows();
    void twentyThousandOneLetterParagraphs();
};

// Open the conversation and take the reply; each step must succeed.
#define RECEIVE(run)                                                                               \
    QVERIFY2((run).open(), qPrintable((run).failure()));                                           \
    QVERIFY2((run).receive(), qPrintable((run).failure()))

void HostileMessagesTest::fortyWebpPicturesOf5000() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(webpPictures(5000));
    RECEIVE(run);
    QVERIFY2(run.readThrough(), qPrintable(run.failure()));
    checkBounds(run);
    // Each would be 95 MB decoded whole: none is shown.
    QCOMPARE(pictureSizes(run.replyView()), QList<QSize>(40, QSize()));
}

void HostileMessagesTest::fortyWebpPicturesOfTheLargestSizeShown() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(webpPictures(4000));
    RECEIVE(run);
    // Read from its top to its end: every picture shown is decoded as it comes into view.
    QVERIFY2(run.readThrough(), qPrintable(run.failure()));
    checkBounds(run);
    const QList<QSize> expected = QList<QSize>(kMaxPicturesPerMessage, QSize(300, 300)) +
                                  QList<QSize>(40 - kMaxPicturesPerMessage, QSize());
    QCOMPARE(pictureSizes(run.replyView()), expected);
    QVERIFY(run.decodes() >= kMaxPicturesPerMessage);
    QVERIFY(PictureCache::instance().keptBytes() <= PictureCache::kProcessBytes);
}

void HostileMessagesTest::svgPicturesWithEmbeddedPictures() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(svgWithEmbeddedPictures());
    RECEIVE(run);
    QVERIFY2(run.readThrough(), qPrintable(run.failure()));
    checkBounds(run);
    // The six that embed 95 MB pictures show nothing; the one within the bounds shows.
    QCOMPARE(pictureSizes(run.replyView()), (QList<QSize>(6, QSize()) + QList<QSize>{{200, 120}}));
}

void HostileMessagesTest::attachmentNamedLikeHtmlInItsTooltip() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(attachmentNamedLikeHtml());
    RECEIVE(run);
    ChatRowView* row = run.replyRow();
    QVERIFY(row);
    const QList<AttachmentThumb*> thumbs = row->findChildren<AttachmentThumb*>();
    QCOMPARE(thumbs.size(), 1);
    auto* label = thumbs.first()->findChild<QLabel*>(QStringLiteral("chipLabel"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Shown as rich text with its <img> tag, the tooltip would read /dev/zero until the
    // process dies: say so rather than die.
    const QString tip = label->toolTip();
    QVERIFY2(!Qt::mightBeRichText(tip) ||
                 !tip.contains(QRegularExpression(QStringLiteral("<\\s*img\\b"),
                                                  QRegularExpression::CaseInsensitiveOption)),
             qPrintable(QStringLiteral("the tooltip is taken as rich text: ") + tip));
    const QPoint at(2, 2);
    QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
    QApplication::sendEvent(label, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString shown = QToolTip::text();
    QCOMPARE(Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText()
                                        : shown,
             kHtmlAttachmentName);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel"))
            window->grab(); // laid out and drawn
    }
    QToolTip::hideText();
    QVERIFY2(run.show(), qPrintable(run.failure()));
    checkBounds(run);
}

void HostileMessagesTest::unendedTenMegabyteFrame() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(unendedFrame());
    RECEIVE(run);
    checkBounds(run);
    QVERIFY(run.replyRow());
}

void HostileMessagesTest::tableOf128ColumnsAnd19500Rows() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(wideTable());
    RECEIVE(run);
    QVERIFY2(run.readThrough(), qPrintable(run.failure()));
    checkBounds(run);
}

void HostileMessagesTest::twentyThousandOneLetterParagraphs() {
    if (ranInItsOwnProcess())
        return;
    HostileRun run(oneLetterParagraphs());
    RECEIVE(run);
    QVERIFY2(run.readThrough(), qPrintable(run.failure()));
    checkBounds(run);
    // Past the bound on blocks: the plain text, every line of it.
    const MarkdownView* view = run.replyView();
    QVERIFY(view && view->showsPlainText());
    QCOMPARE(view->document()->toPlainText(), QStringLiteral("a\n\n").repeated(20000).trimmed());
}

QTEST_MAIN(HostileMessagesTest)
#include "tst_hostile_messages.moc"
