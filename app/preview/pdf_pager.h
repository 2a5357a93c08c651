#pragma once

#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

namespace torvane {

// A PDF shown one page at a time, paged sideways with the arrow keys or the buttons below it,
// fitted into the view at first and zoomed with Ctrl+wheel, Ctrl+plus/minus, the zoom buttons
// or "fit to width" (Ctrl+0 fits the page again). The document stays its owner's.
class PdfPager : public QWidget {
    Q_OBJECT
public:
    explicit PdfPager(QPdfDocument* document, QWidget* parent = nullptr);

    int currentPage() const; // from 0
    int pageCount() const;
    void goToPage(int page); // clamped
    void nextPage() { goToPage(currentPage() + 1); }
    void previousPage() { goToPage(currentPage() - 1); }
    QPdfView* view() const { return view_; }

    // The page's size on screen relative to its size at the screen's resolution, whatever
    // the zoom mode.
    double effectiveZoom() const;
    void zoomBy(double factor);
    void fitToWidth();
    void fitPage();

    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 8.0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPosition();
    void showZoom();

    QPdfDocument* document_;
    QPdfView* view_;
    QToolButton* previous_;
    QToolButton* next_;
    QLabel* position_;
    QToolButton* zoomOut_;
    QLabel* zoomText_;
    QToolButton* zoomIn_;
    QToolButton* fitWidth_;
    QToolButton* fitPage_;
};

} // namespace torvane
