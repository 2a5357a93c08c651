#pragma once

#include <QTimer>
#include <QWidget>

namespace torvane {

// The gear of a replying digital employee: one turn every 1400 ms while it is visible.
class SpinningGear : public QWidget {
    Q_OBJECT
public:
    explicit SpinningGear(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

    static constexpr int kTurnMs = 1400;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
};

} // namespace torvane
