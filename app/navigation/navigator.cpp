/*
 * Keeps screens in a list of guarded pointers mirrored by a stacked layout; each change shows the
 * new top and emits topChanged. The application-wide navigator lives in a function-local static
 * QPointer, so it reads null again once that navigator is destroyed.
 */
#include "navigation/navigator.h"

#include <QStackedLayout>

namespace torvane {

namespace {
QPointer<Navigator>& applicationNavigator() {
    static QPointer<Navigator> navigator;
    return navigator;
}
} // namespace

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
    , layout_(new QStackedLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
}

void Navigator::push(QWidget* screen) {
    screens_.append(screen);
    layout_->addWidget(screen);
    layout_->setCurrentWidget(screen);
    emit topChanged(screen);
}

void Navigator::replaceTop(QWidget* screen) {
    // The old top leaves the list before push, so depth is unchanged: with [login],
    // replaceTop(workbench) leaves [workbench].
    QPointer<QWidget> old = screens_.isEmpty() ? nullptr : screens_.takeLast();
    push(screen);
    if (old) {
        layout_->removeWidget(old);
        old->deleteLater(); // it may be the caller of this very function
    }
}

void Navigator::pop() {
    // The bottom screen is never popped: at depth 0 or 1 nothing changes and no signal fires.
    if (screens_.size() <= 1)
        return;
    QPointer<QWidget> old = screens_.takeLast();
    if (old) {
        layout_->removeWidget(old);
        old->deleteLater();
    }
    if (QWidget* now = top()) {
        layout_->setCurrentWidget(now);
        emit topChanged(now);
    }
}

QWidget* Navigator::top() const {
    return screens_.isEmpty() ? nullptr : screens_.last().data();
}

Navigator* Navigator::application() {
    return applicationNavigator().data();
}

void Navigator::setApplication(Navigator* navigator) {
    applicationNavigator() = navigator;
}

} // namespace torvane
