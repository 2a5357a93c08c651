#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

namespace torvane {

// A request of the server to run something on this computer, from a "local_tool_invoke" event
// of the device channel. Nothing of it runs before the user approves it.
struct LocalToolInvoke {
    QString toolCallId;                       // empty: the request is run but never reported
    QString action = QStringLiteral("shell"); // "clean_disk" runs the built-in clean-up
    std::optional<QString> command;
    std::optional<QString> display;
    std::optional<QString> rationale;

    // Each value in its text form; a value that is not an object reads as an empty request.
    static LocalToolInvoke fromJson(const Json& data);
    // The display, else "执行命令：" and the command, else "本机操作".
    QString title() const;
    bool isCleanDisk() const { return action == QLatin1String("clean_disk"); }
};

} // namespace torvane
