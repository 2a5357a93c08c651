/*
 * Maps a user's role key to the top bar's label, and a teacher's name to a subject key by
 * substring search. Both are pure functions of their argument and share no state.
 */
#include "workbench/top_bar_texts.h"

#include <utility>

namespace torvane {

QString topBarRoleLabel(const QString& role) {
    if (role == QLatin1String("admin"))
        return QStringLiteral("管理员");
    if (role == QLatin1String("finance"))
        return QStringLiteral("财务");
    // Any other role, the empty one included, is shown as it stands.
    return role;
}

QString subjectOfTeacher(const QString& name) {
    // Tested in this order: "思想政治" is found by "政治".
    static const std::pair<QString, QString> words[] = {
        {QStringLiteral("语文"), QStringLiteral("chinese")},
        {QStringLiteral("数学"), QStringLiteral("math")},
        {QStringLiteral("英语"), QStringLiteral("english")},
        {QStringLiteral("物理"), QStringLiteral("physics")},
        {QStringLiteral("化学"), QStringLiteral("chemistry")},
        {QStringLiteral("生物"), QStringLiteral("biology")},
        {QStringLiteral("政治"), QStringLiteral("politics")},
        {QStringLiteral("道法"), QStringLiteral("politics")},
        {QStringLiteral("思想政治"), QStringLiteral("politics")},
        {QStringLiteral("历史"), QStringLiteral("history")},
        {QStringLiteral("地理"), QStringLiteral("geography")},
    };
    // The first listed word found wins, so a name holding "数学" and "物理" gives "math".
    for (const auto& [word, subject] : words) {
        if (name.contains(word))
            return subject;
    }
    return {};
}

} // namespace torvane
