/*
 * Keeps routes in registration order in a vector. on() and onPrefix() both go through add(), which
 * replaces the handler of a route with the same method, path and kind. find() scans every route
 * and keeps the best-ranked match.
 */
#include "support/fake_router.h"

#include <algorithm>
#include <tuple>

namespace torvane::testing {

void FakeRouter::on(const QByteArray& method, const QString& path, FakeHandler handler) {
    add({method, path, false, std::move(handler)});
}

void FakeRouter::onPrefix(const QByteArray& method, const QString& prefix, FakeHandler handler) {
    add({method, prefix, true, std::move(handler)});
}

void FakeRouter::remove(const QByteArray& method, const QString& path) {
    // The prefix flag is not compared, so this drops both the exact and the prefix route for this
    // method and path.
    std::erase_if(m_routes,
                  [&](const Route& route) { return route.method == method && route.path == path; });
}

void FakeRouter::add(Route route) {
    for (Route& existing : m_routes) {
        if (existing.method == route.method && existing.path == route.path &&
            existing.prefix == route.prefix) {
            existing.handler = std::move(route.handler);
            return;
        }
    }
    m_routes.push_back(std::move(route));
}

FakeHandler FakeRouter::find(const QByteArray& method, const QString& path) const {
    const Route* best = nullptr;
    // Higher is better: exact over prefix, then longer prefix, then a named method over "*".
    auto rank = [](const Route& route) {
        // Tuples compare field by field. For "/api/sessions/7", an exact route (1, …) beats the
        // prefix "/api/sessions/" (0, 14, …), which beats the prefix "/api/" (0, 5, …).
        return std::tuple(route.prefix ? 0 : 1, route.path.size(), route.method == "*" ? 0 : 1);
    };
    for (const Route& route : m_routes) {
        if (route.method != method && route.method != "*")
            continue;
        const bool matches = route.prefix ? path.startsWith(route.path) : path == route.path;
        if (matches && (!best || rank(route) > rank(*best)))
            best = &route;
    }
    // A default-constructed std::function signals that no route matched.
    return best ? best->handler : FakeHandler{};
}

} // namespace torvane::testing
