#include "workbench/message_bar_view.h"

#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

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

namespace {

bool isOver(const QWidget* dialog, const QWidget* window) {
    if (!dialog || dialog == window)
        return false;
    for (const QWidget* below = dialog->parentWidget(); below; below = below->parentWidget()) {
        if (below->window() == window)
            return true;
    }
    return false;
}

// The dialog in front of `window`, opened over it directly or over the dialogs stacked on it:
// the topmost modal one, else the active one (a dialog that a press outside closes is not
// modal); null when there is none, or the one in front belongs to another window.
QWidget* dialogOver(const QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal)
        return isOver(modal, window) ? modal : nullptr;
    QWidget* active = QApplication::activeWindow();
    // A dialog that has just closed may still be the active window for a moment.
    return qobject_cast<QDialog*>(active) && active->isVisible() && isOver(active, window)
               ? active
               : nullptr;
}

} // namespace

// Where this bar shows on its host, in global coordinates (one line of text).
QRect MessageBarView::placeOnScreen() const {
    const QWidget* host = parentWidget();
    const int width = qMin(560, host->width() - 48);
    const int height = sizeHint().height();
    const QPoint topLeft((host->width() - width) / 2, host->height() - height - 24);
    return QRect(host->mapToGlobal(topLeft), QSize(width, height));
}

// Whether a dialog open over this bar's window covers its place: the one in front, or one
// under it in a stack (a review over the dashboard).
bool MessageBarView::placeCovered() const {
    const QRect place = placeOnScreen();
    const QWidget* own = window();
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&](const QWidget* w) {
        return qobject_cast<const QDialog*>(w) && w->isVisible() && isOver(w, own) &&
               w->frameGeometry().intersects(place);
    });
}

void MessageBarView::showMessage(const QString& text, int durationMs) {
    // A dialog over this bar's place would cover it until it closes: the message shows on the
    // dialog in front instead, and goes with it. A small dialog that leaves the place in sight
    // (the profile) keeps its own buttons clear.
    QWidget* dialog = dialogOver(window());
    if (dialog && placeCovered()) {
        auto* bar = dialog->findChild<MessageBarView*>(QString(), Qt::FindDirectChildrenOnly);
        if (!bar)
            bar = new MessageBarView(dialog);
        bar->handBack_ = this;
        bar->showHere(text, durationMs);
        // A dialog often says what it did and closes at once: until the event loop turns, what
        // it shows goes back to this bar if it closes (the message is for the view below).
        bar->fresh_ = true;
        QTimer::singleShot(0, bar, [bar] { bar->fresh_ = false; });
        return;
    }
    showHere(text, durationMs);
}

void MessageBarView::showHere(const QString& text, int durationMs) {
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
    shownMs_ = durationMs;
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
    // What was said on a view that closes is not said later anywhere else, unless it closed
    // before what it said could be seen.
    if (watched == parentWidget() && event->type() == QEvent::Hide && !event->spontaneous()) {
        QList<Waiting> unseen;
        if (fresh_ && handBack_) {
            if (isVisible())
                unseen.append({label_->text(), shownMs_});
            unseen.append(waiting_);
        }
        fresh_ = false;
        waiting_.clear();
        next_.stop();
        hide_.stop();
        hide();
        for (const Waiting& message : unseen)
            handBack_->showMessage(message.text, message.durationMs);
    }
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
