#pragma once

#include "workbench/message_body/image_source.h"
#include "workbench/message_body/markdown_document_builder.h"
#include "workbench/message_body/text_selection.h"

#include <QHash>
#include <QList>
#include <QTextDocument>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace torvane {

class InlineImageHandler;

// Markdown drawn in place: sized to its content (height for width), no scrolling and no link
// handling of its own (links are styled and inert). A "data:" picture still streaming in at the
// end of the text shows its place (streaming_picture.h). Pictures are checked once per source,
// decoded at the size they are drawn when they are painted (PictureCache), drawn at most
// 320 x 300 with rounded corners and 8 px above and below; a click on one opens its full-screen
// preview. Undecodable pictures, failed loads, sources that are not "data:" or fetchable URLs,
// and the pictures after the first kMaxPicturesPerMessage take no space.
//
// Its text is selected with the mouse (a drag, or a double click for a word) and drawn in the
// highlight colours; the view never takes the keyboard (the list around it keeps the arrow
// keys), and its selection is the application's active one (ActiveSelection) for copying.
// A text that grows keeps what is selected.
class MarkdownView : public QWidget, private MarkdownImageRegistry {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr);
    ~MarkdownView() override;

    // Shows `source`; a source that extends the one shown is appended (see
    // MarkdownDocumentBuilder). Raises when the document cannot be built.
    void setSource(const QString& source);
    // Shows `source` as plain text, all of it (MarkdownDocumentBuilder::setPlainSource()); a
    // source that extends the one shown is appended.
    void setPlainSource(const QString& source);
    const QString& source() const { return source_; }
    bool showsPlainText() const { return builder_.isPlain(); }

    QTextDocument* document() const { return document_.get(); }
    const MarkdownDocumentBuilder& builder() const { return builder_; }

    struct Image {
        QString source;
        QSize size; // as drawn, margins excluded; empty when the picture takes no space
    };
    // The pictures of the document in order.
    QList<Image> images() const;
    // The picture drawn at `point` (after the view was painted).
    std::optional<QString> imageAt(const QPoint& point) const;

    // The width the content needs when it may take up to `maxWidth` (short texts need less).
    // While a text grows (each source extends the last, or keeps its settled blocks) it never
    // needs less than it did before.
    int idealWidth(int maxWidth) const;

    // Sizing: the document is laid out at the view's own width only, and the view asks for the
    // height of its content at that width (a fixed height, updated when the width or the content
    // changes). Qt's layouts probe height-for-width at several widths per pass, and each new
    // width would lay out a long reply from scratch; this way a streamed reply is laid out
    // incrementally. heightForWidth() lays the content out at `width` and gives its height.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Before the view has a width of its own, its content is laid out this wide, or as wide as
    // presetLayoutWidth() says: an owner that knows the width the view will get saves a long
    // text a second layout.
    static constexpr int kDefaultLayoutWidth = 600;
    // The content's natural width is measured in a layout this wide (the widest it may want).
    static constexpr int kMeasureWidth = 2000;
    void presetLayoutWidth(int width) { setLayoutWidth(width); }

    const TextSelection& selection() const { return selection_; }
    QString selectedText() const { return selection_.text(); }
    void clearSelection();

signals:
    // A picture was clicked; its preview is opening.
    void imageActivated(const QString& source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class InlineImageHandler;
    struct ImageSlot {
        QString source;
        ImageSourceKind kind = ImageSourceKind::Refused;
        PicturePtr picture;
        QSize place; // of a picture still streaming in
        QSize drawnSize() const;
    };

    int registerImage(const QString& source) override;
    QSizeF objectSize(int id) const;
    void drawImage(QPainter* painter, const QRectF& rect, int position, int id);
    void paintDecorations(QPainter& painter, const QRectF& clip) const;
    // A table's grid lines: the left edge of every column and the right edge of the last,
    // the top of every row and the bottom of the last, in document coordinates.
    struct TableGrid {
        std::vector<qreal> xs;
        std::vector<qreal> ys;
    };
    const TableGrid& tableGrid(int firstPosition) const;
    void paintTableGrid(QPainter& painter, const QRectF& clip, int firstPosition) const;
    void showSource(const QString& source, bool plain);
    // `from`: the first document position that changed.
    void contentChanged(int from = 0);
    void remoteImageFinished(const QString& url);
    void pictureDecoded(quint64 pictureId);

    std::unique_ptr<QTextDocument> document_;
    QString source_;
    MarkdownDocumentBuilder builder_;
    InlineImageHandler* handler_;
    std::vector<ImageSlot> imageSlots_;
    QHash<QString, int> slotBySource_;
    int pictureSlots_ = 0;                     // slots that may show a picture
    mutable QHash<int, QRectF> drawnImages_;   // document position -> picture rect, from painting
    mutable QHash<int, TableGrid> tableGrids_; // by first position; of the current layout
    void setLayoutWidth(int width) const;
    int contentHeight() const;
    int preferredWidth() const;

    mutable int layoutWidth_ = 0;
    mutable int preferredWidth_ = -1; // of the current content; -1: not known yet
    int widthAtLeast_ = 0;            // what earlier versions of a growing text needed
    std::optional<QString> pressedImage_;

    // Selection (the rest is in TextSelection): `before` is the range selected before a change.
    void selectionChanged(int beforeStart, int beforeEnd);
    void keepSelection(bool extended);
    TextSelection selection_;
    bool selecting_ = false; // the left button went down on text and has not come up
};

} // namespace torvane
