#include "api/list_reply.h"

#include "util/log_categories.h"

namespace torvane {

ApiError notAListError() {
    return ApiError(QStringLiteral("服务器回复不是列表数据"));
}

void logCappedList(const QString& path, qsizetype rows, qsizetype cap) {
    qCWarning(lcApi) << "the list of" << path << "holds" << rows << "rows; the first" << cap
                     << "are kept";
}

} // namespace torvane
