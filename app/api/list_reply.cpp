/*
 * Builds what list replies raise or log: the failure for a body that is not JSON, the refusal a
 * reply states, and the warning for a list cut to its cap.
 */
#include "api/list_reply.h"

#include "api/json_read.h"
#include "util/log_categories.h"

namespace torvane {

ApiError notAListError() {
    return ApiError(QStringLiteral("服务器回复不是列表数据"));
}

void raiseRefusal(const Json& reply) {
    // The error member is checked first, so its text wins over a false ok.
    const Json& error = valueAt(reply, "error");
    if (!error.is_null())
        throw ApiError(textOf(error));
    const Json& ok = valueAt(reply, "ok");
    if (ok.is_boolean() && !ok.get<bool>())
        throw ApiError(QStringLiteral("未知错误"));
}

void logCappedList(const QString& path, qsizetype rows, qsizetype cap) {
    qCWarning(lcApi) << "the list of" << path << "holds" << rows << "rows; the first" << cap
                     << "are kept";
}

} // namespace torvane
