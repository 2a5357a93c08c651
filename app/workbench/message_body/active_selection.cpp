#include "workbench/message_body/active_selection.h"

#include "platform/native_services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

namespace torvane {

namespace {

// Makes a selectable label's selection the active one when the label is pressed.
class LabelFollower : public QObject {
public:
    explicit LabelFollower(QLabel* label)
        : QObject(label)
        , label_(label) {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && (event->type() == QEvent::MouseButtonPress ||
                                  event->type() == QEvent::MouseButtonDblClick)) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                QLabel* label = label_;
                ActiveSelection::take(label, {[label] { return label->selectedText(); },
                                              [label] { label->setSelection(0, 0); }});
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* label_;
};

} // namespace

ActiveSelection& ActiveSelection::instance() {
    static ActiveSelection* selection = new ActiveSelection; // lives as long as the process
    return *selection;
}

void ActiveSelection::take(QWidget* view, Holder holder) {
    ActiveSelection& self = instance();
    if (self.view_ && self.view_ != view && self.holder_.clear) {
        // Taken first: clearing may repaint, which must not find the old view still holding it.
        const Holder previous = std::exchange(self.holder_, {});
        self.view_ = nullptr;
        previous.clear();
    }
    self.view_ = view;
    self.holder_ = std::move(holder);
    self.watchPresses(true);
}

void ActiveSelection::release(QWidget* view) {
    ActiveSelection& self = instance();
    if (self.view_ != view)
        return;
    self.view_ = nullptr;
    self.holder_ = {};
    self.watchPresses(false);
}

void ActiveSelection::clear() {
    ActiveSelection& self = instance();
    const Holder holder = std::exchange(self.holder_, {});
    const bool alive = !self.view_.isNull();
    self.view_ = nullptr;
    self.watchPresses(false);
    if (alive && holder.clear)
        holder.clear();
}

QWidget* ActiveSelection::view() {
    return instance().view_;
}

QString ActiveSelection::text() {
    const ActiveSelection& self = instance();
    if (!self.view_ || !self.holder_.text)
        return {};
    return self.holder_.text();
}

bool ActiveSelection::copy(const QWidget* within) {
    const QWidget* holder = view();
    if (!holder || !within || (holder != within && !within->isAncestorOf(holder)))
        return false;
    const QString selected = text();
    if (selected.isEmpty())
        return false;
    NativeServices::clipboard().setText(selected);
    return true;
}

void ActiveSelection::follow(QLabel* label) {
    new LabelFollower(label);
}

void ActiveSelection::watchPresses(bool on) {
    if (on == watching_ || !QCoreApplication::instance())
        return;
    watching_ = on;
    // Only while a selection is held: every event of the application passes through here.
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool ActiveSelection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (!view_) {
        clear(); // the view went without saying so
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target == view_ || view_->isAncestorOf(target) ||
        qobject_cast<QScrollBar*>(target))
        return false;
    // A press the view passed on to the widgets around it (a right click that opens the menu
    // of its bubble) stays inside it.
    const QPoint at =
        view_->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    if (target->isAncestorOf(view_) && view_->rect().contains(at))
        return false;
    clear();
    return false;
}

} // namespace torvane
