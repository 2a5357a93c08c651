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
    // The smallest the view, and so the window around it, goes: every screen shows whole from
    // this size up.
    static constexpr QSize kMinimumSize{1024, 680};
    BinaryMessenger* messenger() { return &messenger_; }

private:
    BinaryMessenger messenger_;
};

} // namespace torvane
