#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace torvane {

// The one text selection of the application: the view in which the user starts selecting
// takes it over (the view that held it before clears its own), and a press anywhere else clears
// it; a press on a scroll bar scrolls and keeps it. The views keep their selections themselves;
// this knows which one counts, for copying with the keyboard.
class ActiveSelection : public QObject {
    Q_OBJECT
public:
    struct Holder {
        std::function<QString()> text; // the selected text (empty: nothing selected)
        std::function<void()> clear;   // clears the view's selection and repaints it
    };
    // `view` holds the selection from now on.
    static void take(QWidget* view, Holder holder);
    // The selection of `view` has ended on its own (it is empty, or the view goes): nothing is
    // cleared.
    static void release(QWidget* view);
    // Clears the selection, wherever it is.
    static void clear();

    // The view that holds the selection, or null.
    static QWidget* view();
    // The selected text; empty when nothing is selected.
    static QString text();
    // Copies the selected text to the clipboard when `within` holds the view that holds it and
    // something is selected; returns whether it did.
    static bool copy(const QWidget* within);

    // A label whose text the user selects (Qt::TextSelectableByMouse) takes the selection when
    // pressed.
    static void follow(QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ActiveSelection() = default;
    static ActiveSelection& instance();
    void watchPresses(bool on);

    QPointer<QWidget> view_;
    Holder holder_;
    bool watching_ = false;
};

} // namespace torvane
