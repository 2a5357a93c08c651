#pragma once

#include "support/fake_request.h"
#include "support/fake_response.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace torvane::testing {

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

// The route table: method and path to handler. An exact route wins over a prefix route, a longer
// prefix over a shorter one, and a route for the method over one for any method ("*").
// Registering the same method and path again replaces the handler, so a test can override the
// built-in endpoints.
class FakeRouter {
public:
    void on(const QByteArray& method, const QString& path, FakeHandler handler);
    // Matches `prefix` itself and every path below it, e.g. "/api/sessions/" for ids.
    void onPrefix(const QByteArray& method, const QString& prefix, FakeHandler handler);
    void remove(const QByteArray& method, const QString& path);

    // The handler for a request (a copy, so it may change the table while it runs); empty when
    // no route matches.
    FakeHandler find(const QByteArray& method, const QString& path) const;

private:
    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        FakeHandler handler;
    };

    void add(Route route);

    std::vector<Route> m_routes;
};

} // namespace torvane::testing
