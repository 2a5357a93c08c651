#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace torvane {

// The workbench's transient message bar: one line of text near the bottom edge of its parent,
// shown for a while. A newer message replaces the one showing once that one has been up long
// enough to be read (kReadMs); until then it waits its turn, so that two messages that follow
// each other at once (an action's and then its outcome's) are both seen. While a dialog is open
// over the bar's window (the topmost modal one, else the active one) and covers the bar's place,
// a message shows on a bar of that dialog, where the user is looking, and ends with it; a bar whose
// parent hides drops what it holds (a dialog that closes in the same turn of the event loop as it
// spoke gives its messages back to the bar they came to, for the view below).
class MessageBarView : public QWidget {
    Q_OBJECT
public:
    explicit MessageBarView(QWidget* parent);

    // The least time a message shows before a waiting one replaces it.
    static constexpr int kReadMs = 2500;

    void showMessage(const QString& text, int durationMs);
    QString text() const;
    bool isShowing() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Waiting {
        QString text;
        int durationMs;
    };
    // At most this many wait; a burst beyond that drops the oldest waiting ones.
    static constexpr qsizetype kMaxWaiting = 3;

    void showHere(const QString& text, int durationMs);
    void display(const QString& text, int durationMs);
    void showNext();
    void place();
    QRect placeOnScreen() const;
    bool placeCovered() const;

    QLabel* label_;
    QTimer hide_;
    QTimer next_;
    QElapsedTimer shownFor_;
    QList<Waiting> waiting_;
    int shownMs_ = 0; // the time of the message showing
    // On a dialog's bar: the bar the messages came to, and whether the event loop has turned
    // since the last one came (see showMessage).
    QPointer<MessageBarView> handBack_;
    bool fresh_ = false;
};

} // namespace torvane
