#pragma once

#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

namespace torvane {

// A PDF shown one page at a time, paged sideways with the arrow keys or the buttons below it.
// The document stays its owner's.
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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPosition();

    QPdfDocument* document_;
    QPdfView* view_;
    QToolButton* previous_;
    QToolButton* next_;
    QLabel* position_;
};

} // namespace torvane
