// Selecting the text of a message view with the mouse: a drag or a double click selects, the
// selection is drawn in the highlight colours, a press elsewhere ends it, a text that grows
// keeps it, and what is copied reads as the text does.

#include "support/fake_clipboard.h"
#include "support/test_images.h"
#include "support/text_mouse.h"
#include "workbench/message_body/active_selection.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace torvane;
using namespace torvane::testing;

namespace {

// How many pixels of the view are drawn in its highlight colour.
int highlighted(MarkdownView* view) {
    // The grab is converted to RGB32 and the palette colour is taken with rgb(), so both sides
    // carry full alpha and an exact match is possible. Pixels that antialiasing blends with the
    // background do not match, so callers compare the count with 0 or with a lower bound, never
    // with a fixed figure.
    const QImage drawn = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb highlight = view->palette().color(QPalette::Highlight).rgb();
    int count = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            count += drawn.pixel(x, y) == highlight ? 1 : 0;
    }
    return count;
}

} // namespace

// Each test builds its own window, through show() or a local widget. cleanup() destroys that
// window, so the shared ActiveSelection is checked to be empty between tests.
class TextSelectionTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void dragSelectsAndDrawsTheSelection();
    void doubleClickSelectsAWord();
    void selectedTextReadsAsTheText_data();
    void selectedTextReadsAsTheText();
    void pressesElsewhereEndTheSelection_data();
    void pressesElsewhereEndTheSelection();
    void oneSelectionAtATime();
    void growingTextKeepsTheSelection();
    void selectedLabelTextIsCopied();

private:
    // A window with a message body of `source` over a button and a scroll bar.
    void show(const QString& source);
    // Valid only after show() has verified that body_->markdown() is non-null. It is the widget
    // whose selection, painting and document every test inspects.
    MarkdownView* view() const { return body_->markdown()->markdownView(); }
    const QTextDocument& document() const { return *view()->document(); }

    // Owns the whole window. The body, button and bar become its children through the layout, so
    // resetting this pointer deletes them and the raw pointers below dangle until the next show().
    std::unique_ptr<QWidget> window_;
    MessageBody* body_ = nullptr;
    QPushButton* button_ = nullptr;
    QScrollBar* bar_ = nullptr;
};

// Runs after every test function. The window must go first so that the assertion checks that
// destroying the selecting view releases the shared selection.
void TextSelectionTest::cleanup() {
    window_.reset();
    QCOMPARE(ActiveSelection::view(), nullptr); // a view that goes ends its selection
}

void TextSelectionTest::show(const QString& source) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    body_ = new MessageBody(source);
    button_ = new QPushButton(QStringLiteral("elsewhere"));
    bar_ = new QScrollBar(Qt::Horizontal);
    layout->addWidget(body_);
    layout->addWidget(button_);
    layout->addWidget(bar_);
    // The stretch keeps the body, button and bar at their natural heights at the top of the
    // 420x400 window, so each can be hit by a click.
    layout->addStretch();
    window_->resize(420, 400);
    window_->show();
    // Mouse events and grab() act on a painted widget only after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(body_->markdown() && view());
}

void TextSelectionTest::dragSelectsAndDrawsTheSelection() {
    // Two paragraphs that mix CJK and Latin words. The expected text below shows that the end
    // point, asked for with true, lies after "gamma" and so includes it.
    show(QStringLiteral("第一段 alpha beta\n\n第二段 gamma delta"));
    QCOMPARE(highlighted(view()), 0);
    dragLeft(view(), pointAtText(document(), QStringLiteral("alpha")),
             pointAtText(document(), QStringLiteral("gamma"), true));
    // The blank line between the paragraphs is read back as one newline. The first paragraph's
    // leading CJK word is left out because the drag starts at "alpha".
    QCOMPARE(view()->selectedText(), QStringLiteral("alpha beta\n第二段 gamma"));
    QCOMPARE(ActiveSelection::view(), view());
    QCOMPARE(ActiveSelection::text(), view()->selectedText());
    // More than 200 pixels in the highlight colour shows that the selection is painted across both
    // lines, not only recorded.
    QVERIFY(highlighted(view()) > 200);
    // The view never takes the keyboard.
    QVERIFY(!view()->hasFocus());

    // Dragged back before its start, the selection runs the other way.
    dragLeft(view(), pointAtText(document(), QStringLiteral("beta"), true),
             pointAtText(document(), QStringLiteral("alpha")));
    // Dragging from the end of "beta" back to the start of "alpha" selects the same words as a
    // forward drag would.
    QCOMPARE(view()->selectedText(), QStringLiteral("alpha beta"));
    // A click (no drag) leaves nothing selected.
    QTest::mouseClick(view(), Qt::LeftButton, {}, pointAtText(document(), QStringLiteral("delta")));
    // Press and release at one point clear the text, the shared selection and the painting
    // together.
    QCOMPARE(view()->selectedText(), QString());
    QCOMPARE(ActiveSelection::view(), nullptr);
    QCOMPARE(highlighted(view()), 0);
}

void TextSelectionTest::doubleClickSelectsAWord() {
    show(QStringLiteral("alpha **beta** gamma"));
    // The 4-pixel shift puts the double click inside the bold word rather than on its boundary
    // with the space before it.
    const QPoint beta = pointAtText(document(), QStringLiteral("beta")) + QPoint(4, 0);
    QTest::mouseDClick(view(), Qt::LeftButton, {}, beta);
    // The bold markers of the source are not part of the selected word.
    QCOMPARE(view()->selectedText(), QStringLiteral("beta"));
    QCOMPARE(ActiveSelection::view(), view());
    QVERIFY(highlighted(view()) > 0);
}

// Each row gives a markdown source, the word where the drag starts, the word after which it ends,
// and the exact string selectedText() must return.
void TextSelectionTest::selectedTextReadsAsTheText_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("selected");
    QTest::newRow("paragraphs") << "one two\n\nthree four"
                                << "two"
                                << "three"
                                << "two\nthree";
    // Cells of one table row are joined by a tab and the rows by newlines. The paragraphs before
    // and after the table join with newlines as well.
    QTest::newRow("table cells") << "before\n\n| a1 | b1 |\n|---|---|\n| a2 | b2 |\n\nafter"
                                 << "before"
                                 << "after"
                                 << "before\na1\tb1\na2\tb2\nafter";
    QTest::newRow("list items") << "- first\n- second\n\nend"
                                << "first"
                                << "end"
                                << "first\nsecond\nend";
    // Fenced code keeps its own line break. The drag ends after "return", so the remainder of that
    // line is excluded.
    QTest::newRow("code") << "```\nint x;\nreturn x;\n```"
                          << "int"
                          << "return"
                          << "int x;\nreturn";
    // A 40x20 inline image between two words adds no characters. The two spaces around it both
    // survive, which gives two spaces in the result.
    QTest::newRow("a picture between") << "left ![](" + pngDataUri(40, 20) + ") right"
                                       << "left"
                                       << "right"
                                       << "left  right";
}

void TextSelectionTest::selectedTextReadsAsTheText() {
    QFETCH(QString, source);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, selected);
    show(source);
    // As in the other tests, the end point is asked for with true, so the last word is included.
    dragLeft(view(), pointAtText(document(), from), pointAtText(document(), to, true));
    QCOMPARE(view()->selectedText(), selected);
}

// "ends" says whether the press clears the selection. A left press on another widget or on the
// text does, while a press on the scroll bar or a right click on the text keeps it.
void TextSelectionTest::pressesElsewhereEndTheSelection_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("ends");
    QTest::newRow("another widget") << "button" << true;
    QTest::newRow("a scroll bar") << "scroll bar" << false;
    QTest::newRow("the right button on the text") << "right" << false;
    QTest::newRow("the text itself") << "text" << true;
}

void TextSelectionTest::pressesElsewhereEndTheSelection() {
    QFETCH(QString, where);
    QFETCH(bool, ends);
    show(QStringLiteral("alpha beta gamma"));
    dragLeft(view(), pointAtText(document(), QStringLiteral("alpha")),
             pointAtText(document(), QStringLiteral("beta"), true));
    QCOMPARE(view()->selectedText(), QStringLiteral("alpha beta"));
    if (where == QLatin1String("button"))
        QTest::mouseClick(button_, Qt::LeftButton);
    else if (where == QLatin1String("scroll bar"))
        QTest::mouseClick(bar_, Qt::LeftButton, {}, QPoint(bar_->width() - 5, bar_->height() / 2));
    else if (where == QLatin1String("right"))
        QTest::mouseClick(view(), Qt::RightButton, {}, pointAtText(document(), "beta"));
    else
        QTest::mouseClick(view(), Qt::LeftButton, {}, pointAtText(document(), "gamma"));
    // The same outcome is checked three ways: the view's selection is empty, the shared selection
    // is released, and nothing is painted in the highlight colour.
    QCOMPARE(view()->selection().isEmpty(), ends);
    QCOMPARE(ActiveSelection::view() == view(), !ends);
    QCOMPARE(highlighted(view()) == 0, ends);
}

void TextSelectionTest::oneSelectionAtATime() {
    show(QStringLiteral("alpha beta"));
    MarkdownView* first = view();
    // A second top-level view outside the window. Selecting in it must clear the first view's
    // selection, because the shared selection holds one view at a time.
    MarkdownView second;
    second.setSource(QStringLiteral("gamma delta"));
    // heightForWidth gives a height that fits the text at 300 px, so the point found for "delta"
    // lies inside the widget.
    second.resize(300, second.heightForWidth(300));
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    dragLeft(first, pointAtText(document(), "alpha"), pointAtText(document(), "beta", true));
    QCOMPARE(ActiveSelection::view(), first);
    QTest::mouseDClick(&second, Qt::LeftButton, {},
                       pointAtText(*second.document(), "delta") + QPoint(4, 0));
    QCOMPARE(second.selectedText(), QStringLiteral("delta"));
    QCOMPARE(ActiveSelection::view(), &second);
    // The first view loses both its selection and its painting once the second takes over.
    QVERIFY(first->selection().isEmpty());
    QCOMPARE(highlighted(first), 0);
}

void TextSelectionTest::growingTextKeepsTheSelection() {
    const QString start = QStringLiteral("第一段 alpha beta\n\n第二段 gamma");
    show(start);
    dragLeft(view(), pointAtText(document(), QStringLiteral("alpha")),
             pointAtText(document(), QStringLiteral("gamma"), true));
    const QString selected = QStringLiteral("alpha beta\n第二段 gamma");
    QCOMPARE(view()->selectedText(), selected);
    // The pixel count of the painted selection before the text grows. It must come back unchanged
    // after all six steps.
    const int drawn = highlighted(view());
    // A reply that streams on: its last paragraph grows, new blocks follow.
    QString text = start;
    // Steps 0, 2 and 4 append words to whichever paragraph is last. Steps 1, 3 and 5 start a new
    // paragraph numbered with the step.
    for (int step = 0; step < 6; ++step) {
        text += step % 2 ? QStringLiteral("\n\n新的一段 %1").arg(step) : QStringLiteral(" 更多");
        body_->streamText(text);
        // flush() runs after each streamText() so the view shows the new source before the checks
        // below.
        body_->flush();
        QCOMPARE(view()->source(), text);
        // The selection covers only the original text, so text added after it leaves the selected
        // string unchanged.
        QCOMPARE(view()->selectedText(), selected);
    }
    QCOMPARE(highlighted(view()), drawn);
    QCOMPARE(ActiveSelection::view(), view());
    // Another text ends it.
    body_->setText(QStringLiteral("完全不同的内容"));
    QVERIFY(view()->selection().isEmpty());
    QCOMPARE(ActiveSelection::view(), nullptr);
}

void TextSelectionTest::selectedLabelTextIsCopied() {
    // Lives for this test only. Its texts list records each copy made through it.
    FakeClipboardInstallation clipboard;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("plain words here"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // follow() registers the label with the shared selection, so a mouse-selectable QLabel is
    // tracked the same way a markdown view is.
    ActiveSelection::follow(label);
    auto* other = new QPushButton(QStringLiteral("elsewhere"));
    layout->addWidget(label);
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The drag runs from 1 px inside the left edge to 1 px inside the right edge at mid height,
    // which covers the whole text.
    dragLeft(label, QPoint(1, label->height() / 2),
             QPoint(label->width() - 1, label->height() / 2));
    QCOMPARE(label->selectedText(), QStringLiteral("plain words here"));
    QCOMPARE(ActiveSelection::view(), label);
    // Copying through the window that holds the label succeeds and puts the label's text on the
    // clipboard once.
    QVERIFY(ActiveSelection::copy(&window));
    QCOMPARE(clipboard->texts, QStringList{"plain words here"});
    // Not copied for a part of the window that does not hold it.
    QVERIFY(!ActiveSelection::copy(other));
    QTest::mouseClick(other, Qt::LeftButton);
    // A press on the button clears the label's selection. After that no copy succeeds, and the
    // clipboard still holds only the earlier text.
    QCOMPARE(label->selectedText(), QString());
    QCOMPARE(ActiveSelection::view(), nullptr);
    QVERIFY(!ActiveSelection::copy(&window));
    QCOMPARE(clipboard->texts.size(), 1);
}

QTEST_MAIN(TextSelectionTest)
#include "tst_text_selection.moc"
