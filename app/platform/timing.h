#pragma once

#include <chrono>

namespace torvane {

// Every wait of the client's own (retry pauses, call limits, stall limits, reconnects, polls)
// goes through here so that tests can run them faster. What curl times itself (the connect
// limit, TCP keep-alive probes) is not scaled.
class Timing {
public:
    static std::chrono::milliseconds scaled(std::chrono::milliseconds wait);
    static int scaledMs(std::chrono::milliseconds wait) {
        return static_cast<int>(scaled(wait).count());
    }
    static double scale();
    static void setScale(double factor); // 1.0 in production; 0.01 runs a 1 s wait in 10 ms
};

} // namespace torvane
