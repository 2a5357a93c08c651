#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace torvane {

// Three 7 px dots, 5 px apart, that bob in turn: one cycle every 1200 ms for as long as the
// widget exists (the row that streams creates it and drops it when the reply ends).
class TypingDots : public QWidget {
    Q_OBJECT
public:
    explicit TypingDots(QColor color, QWidget* parent = nullptr);

    // Dot `index` (0 to 2) at cycle position `t` (0 to 1): how far it is raised, in pixels (down
    // when negative), and its opacity.
    struct Pose {
        double raise;
        double opacity;
    };
    static Pose pose(double t, int index);

    QSize sizeHint() const override;
    QColor color() const { return color_; }
    bool isAnimating() const;

    static constexpr int kCycleMs = 1200;
    static constexpr int kDot = 7;
    static constexpr int kGap = 5;
    static constexpr int kLift = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QVariantAnimation* animation_;
};

} // namespace torvane
