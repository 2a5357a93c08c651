#pragma once

#include <QColor>
#include <QWidget>

namespace torvane {

// The colour of a mastery m (0 to 1): orange below 0.6, amber below 0.75, green otherwise.
QColor masteryColour(double m);

// A thin rounded bar filled to a mastery (clamped to 0..1) in its colour.
class MasteryBar : public QWidget {
    Q_OBJECT
public:
    explicit MasteryBar(double mastery, QWidget* parent = nullptr);
    double fill() const { return fill_; }
    QSize sizeHint() const override { return {120, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fill_;
    QColor colour_;
};

} // namespace torvane
