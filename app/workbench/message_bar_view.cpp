#include "workbench/message_bar_view.h"

#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace torvane {

MessageBarView::MessageBarView(QWidget* parent)
    : QWidget(parent)
    , label_(new QLabel(this)) {
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        theme::styleSheet(QStringLiteral("#messageBar { background: %1; border-radius: 8px; }"
                                         "#messageBar QLabel { color: white; }"),
                          {theme::toastBackground}));
    label_->setTextFormat(Qt::PlainText); // error texts carry server text
    label_->setWordWrap(true);
    label_->setFont(theme::font(14));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(label_);
    hide_.setSingleShot(true);
    connect(&hide_, &QTimer::timeout, this, &MessageBarView::showNext);
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &MessageBarView::showNext);
    parent->installEventFilter(this);
    hide();
}

void MessageBarView::showMessage(const QString& text, int durationMs) {
    const qint64 shown = isVisible() ? shownFor_.elapsed() : kReadMs;
    if (waiting_.isEmpty() && shown >= kReadMs) {
        display(text, durationMs);
        return;
    }
    if (waiting_.size() == kMaxWaiting)
        waiting_.removeFirst();
    waiting_.append({text, durationMs});
    if (!next_.isActive())
        next_.start(static_cast<int>(kReadMs - qMin<qint64>(shown, kReadMs)));
}

void MessageBarView::display(const QString& text, int durationMs) {
    label_->setText(text);
    place();
    show();
    raise();
    shownFor_.start();
    hide_.start(durationMs);
}

// The message showing has had its time, or its reading time while another waits.
void MessageBarView::showNext() {
    if (waiting_.isEmpty()) {
        if (!hide_.isActive())
            hide();
        return;
    }
    next_.stop();
    const Waiting next = waiting_.takeFirst();
    display(next.text, next.durationMs);
    if (!waiting_.isEmpty())
        next_.start(kReadMs);
}

QString MessageBarView::text() const {
    return label_->text();
}

bool MessageBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void MessageBarView::place() {
    const QWidget* host = parentWidget();
    const int width = qMin(560, host->width() - 48);
    label_->setFixedWidth(qMax(120, width - 32));
    adjustSize();
    move((host->width() - this->width()) / 2, host->height() - height() - 24);
}

} // namespace torvane
