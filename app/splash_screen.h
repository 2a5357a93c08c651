#pragma once

#include <QWidget>

namespace torvane {

// Shown until start-up has run once.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
};

} // namespace torvane
