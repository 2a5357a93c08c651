#include "api/api_error.h"

#include "util/text_helpers.h"

namespace torvane {

ApiError httpStatusError(int status, const QString& body) {
    return ApiError(QStringLiteral("HTTP %1: %2").arg(status).arg(cutText(body, kErrorBodyChars)));
}

QString failureText(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const ClientFailure& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

} // namespace torvane
