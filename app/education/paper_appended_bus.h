#pragma once

#include "util/json.h"

#include <QObject>

namespace torvane {

// The application-wide broadcast of "paper_appended" events of the chat stream: every paper
// view that is showing listens and takes the exercises added to its paper. Created on first
// use, never closed; an event published while no view listens is lost. Delivery is
// asynchronous: listeners hear an event from the event loop, after publish() returned.
class PaperAppendedBus : public QObject {
    Q_OBJECT
public:
    static PaperAppendedBus& instance();
    static void publish(const Json& event);

signals:
    void appended(const torvane::Json& event);

private:
    PaperAppendedBus() = default;
};

} // namespace torvane
