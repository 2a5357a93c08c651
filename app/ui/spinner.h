#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace torvane {

// A small circular progress indicator: an arc turning while the widget is visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 20, qreal stroke = 2, QColor color = {},
                     QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    qreal stroke_;
    QColor color_;
    int angle_ = 0;
    QTimer timer_;
};

} // namespace torvane
