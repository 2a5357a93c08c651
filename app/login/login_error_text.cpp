/*
 * Turns a failed sign-in into the form's text. A server error shows its own message, host lookup
 * and plain connection failures get fixed advice, and anything else shows the prefix with the
 * exception's what().
 */
#include "login/login_error_text.h"

#include "api/api_error.h"

namespace torvane {

QString loginErrorText(const std::exception& failure) {
    const QString prefix = QStringLiteral("登录失败：");
    // The server's message is shown as it is, without the prefix.
    if (const auto* api = dynamic_cast<const ApiError*>(&failure))
        return api->message();
    if (const auto* net = dynamic_cast<const NetworkError*>(&failure)) {
        switch (net->kind()) {
        case NetworkError::Kind::HostLookup:
            return prefix +
                   QStringLiteral("无法解析服务器地址，请检查网络连接与服务器地址是否正确");
        case NetworkError::Kind::Connect:
        case NetworkError::Kind::Timeout:
        case NetworkError::Kind::Transfer:
        case NetworkError::Kind::Cancelled:
            return prefix + QStringLiteral("网络连接失败，请检查网络后重试");
        case NetworkError::Kind::Tls:
        case NetworkError::Kind::Certificate:
        case NetworkError::Kind::Other:
            // TLS, certificate and other kinds fall through to the exception's own text below.
            break; // not a plain connection failure: say what went wrong
        }
    }
    return prefix + QString::fromUtf8(failure.what());
}

} // namespace torvane
