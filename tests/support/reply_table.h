#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QTest>

#include <memory>

namespace torvane {
class ApiClient;
} // namespace torvane

namespace torvane::testing {

// A data table of endpoint calls against canned replies: the test's name of the call, the
// route answered with `status` and `body`, the outcome the test's dispatcher words ("!" and
// the failure's text for a failure) and how often the session-expired hook ran.
inline void addReplyColumns() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("hooks");
}

inline void addReplyRow(const char* name, const char* call, const char* method,
                        const QString& route, int status, const QByteArray& body,
                        const QString& outcome, int hooks = 0) {
    QTest::newRow(name) << QString::fromUtf8(call) << QByteArray(method) << route << status << body
                        << outcome << hooks;
}

// One endpoint call with fixed arguments; gives a short text of its result.
using EndpointCall = QCoro::Task<QString> (*)(std::shared_ptr<ApiClient>);

// Runs the call named `name` of `calls` to its end: its result text, or "!" followed by its
// failure's text (failureText). A name the table lacks ends the test program.
QString resultOfCall(const QMap<QString, EndpointCall>& calls, const QString& name,
                     std::shared_ptr<ApiClient> client);

} // namespace torvane::testing
