#include "education/paper_appended_bus.h"

namespace torvane {

PaperAppendedBus& PaperAppendedBus::instance() {
    static PaperAppendedBus* bus = new PaperAppendedBus; // lives as long as the process
    return *bus;
}

void PaperAppendedBus::publish(const Json& event) {
    PaperAppendedBus& bus = instance();
    QMetaObject::invokeMethod(
        &bus, [&bus, event] { emit bus.appended(event); }, Qt::QueuedConnection);
}

} // namespace torvane
