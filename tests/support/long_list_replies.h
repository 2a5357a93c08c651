#pragma once

// Replies of a tenant whose lists are far longer than anyone reads, served as fixed bytes (the
// fake server then spends nothing on building them), and a route that serves one of them.

#include "support/fake_tenant_server.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>

namespace torvane::testing {

// The digital employees' list of `rows` employees with ids 1..rows in that order, about 35
// bytes each; `version` goes into every name, so that two versions differ in every row.
inline QByteArray employeeListReply(int rows, int version) {
    QByteArray body;
    body.reserve(qsizetype(rows) * 40 + 2);
    body += '[';
    const QByteArray tag = QByteArray::number(version);
    for (int id = 1; id <= rows; ++id) {
        if (id > 1)
            body += ',';
        const QByteArray number = QByteArray::number(id);
        body += R"({"id":)" + number + R"(,"name":"员工)" + number + '.' + tag + R"(","role":"r"})";
    }
    body += ']';
    return body;
}

// The body one route answers with, changed by the test from its own thread while the server
// answers from its.
class ServedBody {
public:
    void set(QByteArray body) {
        const QMutexLocker lock(&mutex_);
        body_ = std::move(body);
    }
    QByteArray get() const {
        const QMutexLocker lock(&mutex_);
        return body_;
    }
    int served() const {
        const QMutexLocker lock(&mutex_);
        return served_;
    }
    // Answers GET `path` of `server` with the body set at the time of each request.
    static void serve(const std::shared_ptr<ServedBody>& body, FakeTenantServer& server,
                      const QString& path) {
        server.on("GET", path, [body](const RecordedRequest&) {
            QByteArray bytes;
            {
                const QMutexLocker lock(&body->mutex_);
                bytes = body->body_;
                ++body->served_;
            }
            return FakeResponse::raw(200, bytes, {{"Content-Type", "application/json"}});
        });
    }

private:
    mutable QMutex mutex_;
    QByteArray body_;
    int served_ = 0;
};

} // namespace torvane::testing
