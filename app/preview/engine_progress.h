#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace torvane {

// The steps of getting the document engine, in order.
enum class EngineStage { Checking, Ready, Downloading, Verifying, Extracting, Done };

// "checking", "ready", "downloading", "verifying", "extracting", "done".
QString engineStageName(EngineStage stage);

// What the engine's caller is told while it waits. Either may be empty.
struct EngineProgress {
    // Bytes of the package received so far; bytes announced (0: none announced).
    std::function<void(qint64 received, qint64 total)> progress;
    std::function<void(EngineStage stage)> stage;

    void report(qint64 received, qint64 total) const {
        if (progress)
            progress(received, total);
    }
    void report(EngineStage value) const {
        if (stage)
            stage(value);
    }
};

} // namespace torvane
