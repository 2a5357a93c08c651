/*
 * Maps the server's subject, question-type and difficulty keys to Chinese display names through
 * three fixed tables.
 */
#include "education/education_labels.h"

#include <QHash>

namespace torvane {

namespace {

// value(key, key) gives the key itself when the table has no entry, so an unknown key such as
// "art" is shown unchanged.
QString lookUp(const QHash<QString, QString>& table, const QString& key) {
    return table.value(key, key);
}

} // namespace

QString subjLabel(const QString& key) {
    // Each table is built once, on the first call of its function; later calls only look up.
    static const QHash<QString, QString> table{
        {QStringLiteral("chinese"), QStringLiteral("语文")},
        {QStringLiteral("math"), QStringLiteral("数学")},
        {QStringLiteral("english"), QStringLiteral("英语")},
        {QStringLiteral("physics"), QStringLiteral("物理")},
        {QStringLiteral("chemistry"), QStringLiteral("化学")},
        {QStringLiteral("biology"), QStringLiteral("生物")},
        {QStringLiteral("politics"), QStringLiteral("政治")},
        {QStringLiteral("history"), QStringLiteral("历史")},
        {QStringLiteral("geography"), QStringLiteral("地理")},
    };
    return lookUp(table, key);
}

QString typeLabel(const QString& key) {
    static const QHash<QString, QString> table{
        {QStringLiteral("single"), QStringLiteral("单选")},
        {QStringLiteral("multiple"), QStringLiteral("多选")},
        {QStringLiteral("fill"), QStringLiteral("填空")},
        {QStringLiteral("judge"), QStringLiteral("判断")},
        {QStringLiteral("short"), QStringLiteral("简答")},
        {QStringLiteral("steps"), QStringLiteral("解答")},
    };
    return lookUp(table, key);
}

QString diffLabel(const QString& key) {
    static const QHash<QString, QString> table{
        {QStringLiteral("easy"), QStringLiteral("简单")},
        {QStringLiteral("medium"), QStringLiteral("中等")},
        {QStringLiteral("hard"), QStringLiteral("困难")},
    };
    return lookUp(table, key);
}

} // namespace torvane
