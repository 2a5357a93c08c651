#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace torvane {

// Three 7 px dots, 5 px apart, that bob in turn: one cycle every 1200 ms for as long as the
// widget exists (the row that streams creates it and drops it when the reply ends).
class TypingDots : public QWidget {
    Q_OBJECT
public:
    // `background`: the flat fill the dots sit on. The widget paints it itself, so that a
    // frame of the animation repaints these few pixels only, not the bubble and list behind.
    TypingDots(QColor color, QColor background, QWidget* parent = nullptr);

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
    // Frames drawn per cycle (20 a second, one every 50 ms): the dots move 8 px in all, at most
    // about a pixel from one frame to the next, and every repaint of a widget has a fixed
    // cost that a 60 Hz animation would pay for frames that show nothing new. At 50 ms the
    // ticks also fall in with the other coarse timers of a streamed reply.
    static constexpr int kFramesPerCycle = kCycleMs * 20 / 1000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    // The cycle's frames, drawn once for this look (the reply streams for seconds to minutes).
    const QPixmap& frame(int index, qreal ratio);

    QColor color_;
    QColor background_;
    QTimer ticker_;
    QElapsedTimer sinceStart_;
    int frame_ = 0; // of kFramesPerCycle, the one shown
    std::vector<QPixmap> frames_;
};

} // namespace torvane
