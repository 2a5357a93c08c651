#pragma once

#include <QColor>
#include <QWidget>

namespace torvane {

// A box filled with one colour, its corners rounded, painted rather than styled: a style sheet
// on a box reaches every widget inside it, and each of them then lays out and draws through the
// style sheet machinery (the login card's start paid for that).
class RoundedBox : public QWidget {
public:
    RoundedBox(const QColor& fill, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    int radius_;
};

} // namespace torvane
