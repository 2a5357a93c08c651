/*
 * Reads a request to run a local tool from event data, and picks the title the user sees for it.
 */
#include "api/local_tool.h"

#include "api/json_read.h"

namespace torvane {

LocalToolInvoke LocalToolInvoke::fromJson(const Json& data) {
    LocalToolInvoke invoke;
    if (!data.is_object())
        return invoke;
    invoke.toolCallId = optText(data, {"toolCallId"}).value_or(QString());
    // A missing or null action falls back to "shell", the same as the field's default.
    invoke.action = optText(data, {"action"}).value_or(QStringLiteral("shell"));
    invoke.command = optText(data, {"command"});
    invoke.display = optText(data, {"display"});
    invoke.rationale = optText(data, {"rationale"});
    return invoke;
}

QString LocalToolInvoke::title() const {
    if (display && !display->isEmpty())
        return *display;
    if (command && !command->isEmpty())
        return QStringLiteral("执行命令：") + *command;
    return QStringLiteral("本机操作");
}

} // namespace torvane
