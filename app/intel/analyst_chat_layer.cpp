/*
 * Builds the floating analyst button and chat window as children of a host widget and keeps both
 * pinned to its bottom-right corner. The constructor creates the model from the API client, then
 * the button, whose clicks toggle the model's chat, then the window that reads the model. An event
 * filter on the host re-places both on every resize or show.
 */
#include "intel/analyst_chat_layer.h"

#include "intel/analyst_chat_model.h"
#include "intel/analyst_chat_window.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>
#include <QWidget>

namespace torvane {

namespace {

// The shadow effect is parented to the button, so it goes with it.
QPushButton* makeButton(QWidget* host) {
    auto* button =
        new QPushButton(icons::get(QStringLiteral("sparkle")), QStringLiteral("代阅读"), host);
    button->setObjectName(QStringLiteral("analystButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(AnalystChatLayer::kButtonHeight);
    button->setIconSize(QSize(18, 18));
    button->setFont(theme::font(14, QFont::DemiBold));
    button->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; border-radius: 20px; padding: 0 "
                       "18px 0 14px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 "
                       "%2, stop:1 %3); }"),
        {theme::analyst::onGradient, theme::analyst::gradientStart, theme::analyst::gradientEnd}));
    auto* shadow = new QGraphicsDropShadowEffect(button);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(theme::analyst::shadow);
    button->setGraphicsEffect(shadow);
    return button;
}

} // namespace

// The initialiser order follows the member order: model_ comes before window_, so the window's
// reference to *model_ is already valid.
AnalystChatLayer::AnalystChatLayer(std::shared_ptr<ApiClient> api, QWidget* host)
    : QObject(host)
    , host_(host)
    , model_(std::make_unique<AnalystChatModel>(std::move(api)))
    , button_(makeButton(host))
    , window_(new AnalystChatWindow(*model_, host)) {
    connect(button_, &QPushButton::clicked, model_.get(), &AnalystChatModel::toggleChat);
    host_->installEventFilter(this);
    place();
}

// The QPointers are null if the host already destroyed these children, and deleting null does
// nothing. The model is released after this body runs.
AnalystChatLayer::~AnalystChatLayer() {
    delete window_;
    delete button_;
}

AnalystChatWindow* AnalystChatLayer::window() const {
    return window_;
}

// Returns the base result, so the host still receives its own resize and show events.
bool AnalystChatLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QObject::eventFilter(watched, event);
}

// With a host of 800 × 600 and a button 120 wide, the button goes to (662, 542). The window goes
// to (422, max(0, 600 − 84 − 520)) = (422, 0), so a short host clamps it to the top. adjustSize
// comes first so the width fits the icon and text.
void AnalystChatLayer::place() {
    button_->adjustSize();
    button_->move(host_->width() - kButtonMargin - button_->width(),
                  host_->height() - kButtonMargin - button_->height());
    window_->move(host_->width() - kButtonMargin - window_->width(),
                  std::max(0, host_->height() - kWindowBottom - window_->height()));
    // Raising keeps both above the host's other children, with the window on top of the button.
    button_->raise();
    window_->raise();
}

} // namespace torvane
