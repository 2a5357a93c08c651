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

class OutsideCover final : public QWidget {
public:
    OutsideCover(QDialog* dialog, QWidget* window, Backdrop backdrop)
        : QWidget(window)
        , dialog_(dialog)
        , previousFocus_(window->focusWidget())
        , backdrop_(backdrop) {
        setObjectName(QStringLiteral("outsidePressCover"));
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(window->rect());
        window->installEventFilter(this);
        QObject::connect(dialog, &QDialog::finished, this, &OutsideCover::release);
        QObject::connect(dialog, &QObject::destroyed, this, &OutsideCover::release);
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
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
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (dialog_)
            dialog_->reject();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    // Tab would move the focus on to the window's fields.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void release() {
        if (released_)
            return;
        released_ = true;
        hide();
        if (previousFocus_ && previousFocus_->isEnabled())
            previousFocus_->setFocus(Qt::OtherFocusReason);
        deleteLater();
    }

    QPointer<QDialog> dialog_;
    QPointer<QWidget> previousFocus_;
    Backdrop backdrop_;
    bool released_ = false;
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

} // namespace torvane
