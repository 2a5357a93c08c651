#include "preview/pdf_pager.h"

#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

PdfPager::PdfPager(QPdfDocument* document, QWidget* parent)
    : QWidget(parent)
    , document_(document)
    , view_(new QPdfView(this))
    , previous_(new QToolButton(this))
    , next_(new QToolButton(this))
    , position_(new QLabel(this)) {
    setObjectName(QStringLiteral("pdfPager"));
    setFocusPolicy(Qt::StrongFocus);
    view_->setObjectName(QStringLiteral("pdfView"));
    view_->setPageMode(QPdfView::PageMode::SinglePage);
    view_->setZoomMode(QPdfView::ZoomMode::FitInView);
    view_->setDocument(document_);
    view_->setFocusProxy(this);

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

    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(previous_);
    bar->addWidget(position_);
    bar->addWidget(next_);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);
    layout->addWidget(view_, 1);
    layout->addLayout(bar);

    connect(previous_, &QToolButton::clicked, this, &PdfPager::previousPage);
    connect(next_, &QToolButton::clicked, this, &PdfPager::nextPage);
    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            &PdfPager::showPosition);
    showPosition();
}

int PdfPager::currentPage() const {
    return view_->pageNavigator()->currentPage();
}

int PdfPager::pageCount() const {
    return document_ ? document_->pageCount() : 0;
}

void PdfPager::goToPage(int page) {
    const int last = pageCount() - 1;
    if (last < 0)
        return;
    page = std::clamp(page, 0, last);
    if (page != currentPage())
        view_->pageNavigator()->jump(page, {}, view_->pageNavigator()->currentZoom());
}

void PdfPager::keyPressEvent(QKeyEvent* event) {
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
    position_->setText(QStringLiteral("%1 / %2").arg(count ? currentPage() + 1 : 0).arg(count));
    previous_->setEnabled(currentPage() > 0);
    next_->setEnabled(currentPage() + 1 < count);
}

} // namespace torvane
