#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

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

} // namespace torvane::testing
