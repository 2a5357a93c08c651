#include "ui/outside_click_cover.h"

#include "ui/theme.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace torvane {

namespace {

// A layer over a window while a dialog shows: it follows the window's size, stays over what the
// window adds later, shades the window when dimmed and goes with the dialog.
class WindowCover : public QWidget {
public:
    WindowCover(QDialog* dialog, QWidget* window, Backdrop backdrop)
        : QWidget(window)
        , dialog_(dialog)
        , backdrop_(backdrop) {
        setGeometry(window->rect());
        window->installEventFilter(this);
        QObject::connect(dialog, &QDialog::finished, this, &WindowCover::release);
        QObject::connect(dialog, &QObject::destroyed, this, &WindowCover::release);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded)
                raise(); // a widget added to the window later stays under the cover
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        if (backdrop_ == Backdrop::dimmed)
            QPainter(this).fillRect(rect(), theme::sheetBackdrop);
    }
    virtual void released() {}
    QDialog* dialog() const { return dialog_; }

private:
    void release() {
        if (released_)
            return;
        released_ = true;
        hide();
        released();
        deleteLater();
    }

    QPointer<QDialog> dialog_;
    Backdrop backdrop_;
    bool released_ = false;
};

// Takes the window's pointer, keys and focus; a press on it rejects the dialog.
class OutsideCover final : public WindowCover {
public:
    OutsideCover(QDialog* dialog, QWidget* window, Backdrop backdrop)
        : WindowCover(dialog, window, backdrop)
        , previousFocus_(window->focusWidget()) {
        setObjectName(QStringLiteral("outsidePressCover"));
        setFocusPolicy(Qt::StrongFocus);
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (dialog())
            dialog()->reject();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    // Tab would move the focus on to the window's fields.
    bool focusNextPrevChild(bool) override { return false; }
    void released() override {
        if (previousFocus_ && previousFocus_->isEnabled())
            previousFocus_->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> previousFocus_;
};

} // namespace

void openClosingOnOutsidePress(QDialog* dialog, Backdrop backdrop) {
    QWidget* parent = dialog->parentWidget();
    if (!parent) {
        dialog->open();
        return;
    }
    new OutsideCover(dialog, parent->window(), backdrop);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void dimWindowBehind(QDialog* dialog) {
    QWidget* parent = dialog->parentWidget();
    if (!parent)
        return;
    auto* shade = new WindowCover(dialog, parent->window(), Backdrop::dimmed);
    shade->setObjectName(QStringLiteral("windowShade"));
    // The dialog is modal: the window's input is blocked without the shade taking it.
    shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    shade->show();
    shade->raise();
}

} // namespace torvane
