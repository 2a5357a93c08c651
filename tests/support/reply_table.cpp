/*
 * Looks up a named endpoint call, runs it to its end and words its outcome as one text, so a table
 * row can compare successes and failures alike.
 */
#include "support/reply_table.h"

#include "api/api_client.h"
#include "api/api_error.h"
#include "support/client_environment.h"

namespace torvane::testing {

QString resultOfCall(const QMap<QString, EndpointCall>& calls, const QString& name,
                     std::shared_ptr<ApiClient> client) {
    const EndpointCall call = calls.value(name);
    if (!call)
        qFatal("no call %s", qPrintable(name));
    QString result;
    auto run = [](EndpointCall call, std::shared_ptr<ApiClient> client,
                  QString* out) -> QCoro::Task<void> { *out = co_await call(std::move(client)); };
    // The result text is returned only when the call finished without a failure; otherwise it
    // becomes "!" followed by failureText.
    const std::exception_ptr failure = failureOf(run(call, std::move(client), &result));
    if (!failure)
        return result;
    return QLatin1Char('!') + failureText(failure);
}

} // namespace torvane::testing
