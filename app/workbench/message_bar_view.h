#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace torvane {

// The workbench's transient message bar: one line of text near the bottom edge of its parent,
// shown for a while. A newer message replaces the one showing.
class MessageBarView : public QWidget {
    Q_OBJECT
public:
    explicit MessageBarView(QWidget* parent);

    void showMessage(const QString& text, int durationMs);
    QString text() const;
    bool isShowing() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* label_;
    QTimer hide_;
};

} // namespace torvane
