/*
 * Shows a QPdfDocument one page at a time in a QPdfView, with a bar of paging and zoom buttons
 * below it. Buttons, keys and Ctrl+wheel all lead to goToPage, zoomBy, fitToWidth or fitPage,
 * which act on the view's page navigator and zoom mode. In a fit mode the zoom factor is set by
 * QPdfView itself, so effectiveZoom recomputes it from the page size and viewport. showPosition
 * and showZoom use it to refresh the labels and button states whenever the page, zoom, mode or
 * view size changes.
 */
#include "preview/pdf_pager.h"

#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace torvane {

namespace {

// Each zoom step multiplies or divides the zoom by this factor: 100% becomes 125% or 80%.
constexpr double kZoomStep = 1.25;

// Makes the zoom and fit buttons: icon-only look, 20-pixel icons, and no focus, so keystrokes stay
// with the pager.
QToolButton* barButton(QWidget* parent, const QString& name, const QString& icon,
                       const QString& text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icons::get(icon));
    button->setToolTip(text);
    button->setAccessibleName(text);
    controls::setLook(button, controls::ButtonLook::icon);
    button->setIconSize({20, 20});
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Points to logical pixels, as QPdfView lays its pages out.
double screenResolution() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 96 logical dots per inch gives 96 / 72 ≈ 1.333; with no screen the factor is 1.
    return screen ? screen->logicalDotsPerInch() / 72.0 : 1.0;
}

} // namespace

PdfPager::PdfPager(QPdfDocument* document, QWidget* parent)
    : QWidget(parent)
    , document_(document)
    , view_(new QPdfView(this))
    , previous_(new QToolButton(this))
    , next_(new QToolButton(this))
    , position_(new QLabel(this))
    , zoomOut_(barButton(this, QStringLiteral("zoomOut"), QStringLiteral("zoom_out"),
                         QStringLiteral("缩小")))
    , zoomText_(new QLabel(this))
    , zoomIn_(barButton(this, QStringLiteral("zoomIn"), QStringLiteral("zoom_in"),
                        QStringLiteral("放大")))
    , fitWidth_(barButton(this, QStringLiteral("fitWidth"), QStringLiteral("fit_width"),
                          QStringLiteral("适合宽度")))
    , fitPage_(barButton(this, QStringLiteral("fitPage"), QStringLiteral("fit_page"),
                         QStringLiteral("适合页面"))) {
    setObjectName(QStringLiteral("pdfPager"));
    setFocusPolicy(Qt::StrongFocus);
    view_->setObjectName(QStringLiteral("pdfView"));
    view_->setPageMode(QPdfView::PageMode::SinglePage);
    // QPdfView 6.4 fits a page into the view's height less the page spacing only, and then
    // puts the top and bottom margins around it: the page would reach past the view by them.
    // Without them a fitted page fills the view's height but for the spacing under it.
    const QMargins margins = view_->documentMargins();
    view_->setDocumentMargins(QMargins(margins.left(), 0, margins.right(), 0));
    view_->setZoomMode(QPdfView::ZoomMode::FitInView);
    view_->setDocument(document_);
    // Clicking the view focuses the pager, whose keyPressEvent does the paging. The filter sits on
    // the viewport because wheel and resize events arrive there, not at the view.
    view_->setFocusProxy(this);
    view_->viewport()->installEventFilter(this);

    previous_->setObjectName(QStringLiteral("previousPage"));
    previous_->setIcon(icons::get(QStringLiteral("chevron_left")));
    previous_->setToolTip(QStringLiteral("上一页"));
    next_->setObjectName(QStringLiteral("nextPage"));
    next_->setIcon(icons::get(QStringLiteral("chevron_right")));
    next_->setToolTip(QStringLiteral("下一页"));
    for (QToolButton* button : {previous_, next_}) {
        controls::setLook(button, controls::ButtonLook::icon);
        button->setIconSize({20, 20});
        button->setFocusPolicy(Qt::NoFocus);
    }
    position_->setObjectName(QStringLiteral("pagePosition"));
    position_->setFont(theme::font(13));
    position_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::textSecondary}));

    zoomText_->setObjectName(QStringLiteral("zoomText"));
    zoomText_->setFont(theme::font(13));
    zoomText_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::textSecondary}));
    // Wide enough for the widest text at kMaxZoom, so the bar does not shift as the zoom changes.
    zoomText_->setMinimumWidth(zoomText_->fontMetrics().horizontalAdvance(QStringLiteral("800%")));
    zoomText_->setAlignment(Qt::AlignCenter);

    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(previous_);
    bar->addWidget(position_);
    bar->addWidget(next_);
    bar->addSpacing(24);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{zoomOut_, zoomText_, zoomIn_, fitWidth_, fitPage_})
        bar->addWidget(widget);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);
    layout->addWidget(view_, 1);
    layout->addLayout(bar);

    connect(previous_, &QToolButton::clicked, this, &PdfPager::previousPage);
    connect(next_, &QToolButton::clicked, this, &PdfPager::nextPage);
    // Every page change, whether from the buttons, the keys or the view itself, refreshes the
    // position text and the paging buttons.
    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            &PdfPager::showPosition);
    connect(zoomOut_, &QToolButton::clicked, this, [this] { zoomBy(1 / kZoomStep); });
    connect(zoomIn_, &QToolButton::clicked, this, [this] { zoomBy(kZoomStep); });
    connect(fitWidth_, &QToolButton::clicked, this, &PdfPager::fitToWidth);
    connect(fitPage_, &QToolButton::clicked, this, &PdfPager::fitPage);
    // Any change of factor or mode refreshes the zoom text, including changes the view makes
    // itself.
    connect(view_, &QPdfView::zoomFactorChanged, this, &PdfPager::showZoom);
    connect(view_, &QPdfView::zoomModeChanged, this, &PdfPager::showZoom);
    showPosition();
}

double PdfPager::effectiveZoom() const {
    // In Custom mode the view's factor is the zoom, and with no pages there is no page size to
    // fit.
    if (view_->zoomMode() == QPdfView::ZoomMode::Custom || pageCount() == 0)
        return view_->zoomFactor();
    // Example: an A4 page of 595 × 842 points at 96 dpi is 793.3 × 1122.7 pixels. In a 900 × 700
    // viewport with, say, 6-pixel side margins and a page spacing of 3, width gives 888 / 793.3 ≈
    // 1.12 and height 697 / 1122.7 ≈ 0.62, so FitInView shows 62% and FitToWidth 112%.
    const QSizeF page = document_->pagePointSize(currentPage()) * screenResolution();
    if (page.isEmpty())
        return view_->zoomFactor();
    const QMargins margins = view_->documentMargins();
    const QSize viewport = view_->viewport()->size();
    const double width = (viewport.width() - margins.left() - margins.right()) / page.width();
    if (view_->zoomMode() == QPdfView::ZoomMode::FitToWidth)
        return width;
    // As QPdfView 6.4 fits a page in: the width less the side margins, the height less the
    // page spacing.
    const double height = (viewport.height() - view_->pageSpacing()) / page.height();
    return std::min(width, height);
}

void PdfPager::zoomBy(double factor) {
    // Starts from the zoom on screen, so leaving a fitted mode zooms from what is shown: 62%
    // becomes 78%. At the top end, 7.0 × 1.25 is clamped to 8.0.
    const double next = std::clamp(effectiveZoom() * factor, kMinZoom, kMaxZoom);
    // In Custom mode, effectiveZoom reads back exactly the factor set next.
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    view_->setZoomFactor(next);
    showZoom();
}

void PdfPager::fitToWidth() {
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    showZoom();
}

void PdfPager::fitPage() {
    view_->setZoomMode(QPdfView::ZoomMode::FitInView);
    showZoom();
}

void PdfPager::showZoom() {
    const double zoom = effectiveZoom();
    zoomText_->setText(QString::number(std::lround(zoom * 100)) + QLatin1Char('%'));
    // A 0.1% tolerance, so a zoom clamped to the limit, or one a hair off it from rounding, still
    // disables its button.
    zoomOut_->setEnabled(zoom > kMinZoom * 1.001);
    zoomIn_->setEnabled(zoom < kMaxZoom * 0.999);
    // The active fit's button is disabled; in Custom mode both fit buttons are enabled.
    fitWidth_->setEnabled(view_->zoomMode() != QPdfView::ZoomMode::FitToWidth);
    fitPage_->setEnabled(view_->zoomMode() != QPdfView::ZoomMode::FitInView);
}

bool PdfPager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // One notch is 120 units: 240 gives 2 steps and a factor of 1.25² = 1.5625, while
                // −120 gives 0.8. A Ctrl+wheel with no vertical delta is still consumed; without
                // Ctrl the wheel reaches the view and scrolls.
                const double steps = wheel->angleDelta().y() / 120.0;
                if (steps != 0)
                    zoomBy(std::pow(kZoomStep, steps));
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            // A fitted page changes its zoom with the view.
            QMetaObject::invokeMethod(this, &PdfPager::showZoom, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

int PdfPager::currentPage() const {
    return view_->pageNavigator()->currentPage();
}

int PdfPager::pageCount() const {
    // With no document there are no pages, and effectiveZoom and goToPage treat it as empty.
    return document_ ? document_->pageCount() : 0;
}

void PdfPager::goToPage(int page) {
    const int last = pageCount() - 1;
    if (last < 0)
        return;
    // Example: 12 in a 10-page document goes to 9, and −1 goes to 0.
    page = std::clamp(page, 0, last);
    if (page != currentPage())
        view_->pageNavigator()->jump(page, {}, view_->pageNavigator()->currentZoom());
}

void PdfPager::keyPressEvent(QKeyEvent* event) {
    // Ctrl combinations are handled first; any other Ctrl key, such as Ctrl+Left, falls through to
    // the paging keys below.
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomBy(kZoomStep);
            return;
        case Qt::Key_Minus:
            zoomBy(1 / kZoomStep);
            return;
        case Qt::Key_0:
            fitPage();
            return;
        default:
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        previousPage();
        return;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        nextPage();
        return;
    case Qt::Key_Home:
        goToPage(0);
        return;
    case Qt::Key_End:
        goToPage(pageCount() - 1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PdfPager::showPosition() {
    const int count = pageCount();
    // Shown 1-based: page index 2 of 10 shows "3 / 10", and an empty document shows "0 / 0".
    position_->setText(QStringLiteral("%1 / %2").arg(count ? currentPage() + 1 : 0).arg(count));
    previous_->setEnabled(currentPage() > 0);
    next_->setEnabled(currentPage() + 1 < count);
    showZoom(); // a fitted page's zoom depends on its size
}

} // namespace torvane
