#pragma once

#include "support/client_environment.h"
#include "support/fake_server_thread.h"
#include "support/gui_step_monitor.h"
#include "support/hostile_messages.h"
#include "support/resident_memory.h"

#include <QString>

#include <memory>
#include <optional>

namespace torvane {
class AppState;
class ChatRowView;
class MarkdownView;
class WorkbenchScreen;
} // namespace torvane

namespace torvane::testing {

// One hostile message received by a client: the fake server (on a thread of its own) has it as
// the reply of digital employee 2; the workbench is signed in, shown and has that conversation
// open. receive() sends a message and takes the reply, measuring the client from then on: its
// longest step (a watchdog ends the process when one lasts `stallLimit`) and how much its
// resident memory grew at the peak.
class HostileRun {
public:
    explicit HostileRun(HostileMessage message,
                        std::chrono::milliseconds stallLimit = std::chrono::seconds(30));
    ~HostileRun();
    HostileRun(const HostileRun&) = delete;
    HostileRun& operator=(const HostileRun&) = delete;

    // Each gives false, with failure() saying why, when it could not be done.
    // Starts the server and the workbench and opens the conversation.
    bool open();
    // Sends a message and waits until the reply ended (one that never ends: until the client
    // took all of it, or gave it up), then until what it shows is painted, pictures decoded.
    bool receive();
    // Scrolls the reply from its top to its end, each screenful painted and its pictures
    // decoded (once the list has stopped following the reply's end).
    bool readThrough();
    // Paints the screen once its pictures are decoded.
    bool show();

    const HostileMessage& message() const { return message_; }
    QString failure() const { return failure_; }
    qint64 longestStepMs() const { return steps_ ? steps_->longestStepMs() : 0; }
    qint64 longestStepCpuMs() const { return steps_ ? steps_->longestStepCpuMs() : 0; }
    qint64 peakGrowth() const { return memory_ ? memory_->peakGrowth() : 0; }
    // Pictures decoded since receive() began.
    qint64 decodes() const;
    // "<name>: longest step N ms (C ms of CPU), M MB more at the peak, K pictures decoded".
    QString summary() const;

    WorkbenchScreen& screen() const { return *screen_; }
    ChatRowView* replyRow() const;
    // The view of the reply's text (of its plain text when that shows).
    MarkdownView* replyView() const;

private:
    bool fail(const QString& why);

    HostileMessage message_;
    std::chrono::milliseconds stallLimit_;
    ClientEnvironment env_{1.0};
    std::unique_ptr<FakeServerThread> server_;
    std::unique_ptr<AppState> session_;
    std::unique_ptr<WorkbenchScreen> screen_;
    std::optional<ResidentMemory> memory_;
    std::optional<GuiStepMonitor> steps_;
    qint64 decodesAtStart_ = 0;
    QString failure_;
};

} // namespace torvane::testing
