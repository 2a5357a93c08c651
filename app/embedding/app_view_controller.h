#pragma once

#include "embedding/method_channel.h"

#include <QWidget>

namespace torvane {

// What the host program embeds: creating it starts the UI library (its entry point builds the
// root view inside this widget and installs its channel handlers on `messenger`).
class AppViewController : public QWidget {
    Q_OBJECT
public:
    explicit AppViewController(QWidget* parent = nullptr);
    BinaryMessenger* messenger() { return &messenger_; }

private:
    BinaryMessenger messenger_;
};

} // namespace torvane
