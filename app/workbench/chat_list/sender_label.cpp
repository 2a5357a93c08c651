/*
 * Picks the label shown above a bubble in a group conversation from the workbench screen state,
 * falling back step by step from the most specific name to a generic one; outside group
 * conversations it returns no label.
 */
#include "workbench/chat_list/sender_label.h"

#include "session/app_state.h"
#include "workbench/model/workbench_screen_state.h"

namespace torvane {

std::optional<QString> groupSenderLabel(const WorkbenchScreenState& state, const Message& message) {
    if (state.conversation().kind != ConvKind::group)
        return std::nullopt;
    if (state.isMine(message)) {
        const AppState* app = state.app();
        // A missing app or signed-out user gives an empty name, which falls back to 我.
        const QString name = app && app->user ? app->user->displayName : QString();
        return name.isEmpty() ? QStringLiteral("我") : name;
    }
    const QString senderName = message.senderName.value_or(QString());
    if (message.role == QLatin1String("assistant")) {
        const QList<DigitalEmployee>& des = state.lists().des;
        if (message.senderId) {
            // A match by sender id wins over a match by name; a sender name that matches no
            // employee is still returned as it is.
            for (const DigitalEmployee& de : des) {
                if (de.id == *message.senderId)
                    return de.name;
            }
        }
        if (!senderName.isEmpty()) {
            for (const DigitalEmployee& de : des) {
                if (de.name == senderName)
                    return de.name;
            }
            return senderName;
        }
        return QStringLiteral("数字员工");
    }
    if (!senderName.isEmpty())
        return senderName;
    if (message.senderId)
        return QStringLiteral("同事 #") + QString::number(*message.senderId);
    return QStringLiteral("同事");
}

} // namespace torvane
