#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace torvane {

// The gear of a replying digital employee: one turn every 1400 ms while it is visible.
class SpinningGear : public QWidget {
    Q_OBJECT
public:
    explicit SpinningGear(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

    // The flat colour the gear sits on. Given one, the gear paints it itself, so that a frame
    // repaints these few pixels only, not the row and the lists and panels behind it (a pass
    // through all of them on every frame cost more than the gear); without one the gear is
    // drawn over whatever is behind it.
    void setBackground(const QColor& background);

    static constexpr int kTurnMs = 1400;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    QColor background_;
};

} // namespace torvane
