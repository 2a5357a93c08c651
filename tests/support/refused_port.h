#pragma once

#include "support/fake_tenant_server.h"

namespace torvane::testing {

// A loopback port on which nothing listens: connections to it are refused.
inline quint16 refusedPort() {
    FakeTenantServer probe;
    probe.listen();
    const quint16 port = probe.port();
    probe.close();
    return port;
}

} // namespace torvane::testing
