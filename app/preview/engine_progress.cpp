/*
 * Maps each engine stage to a fixed lowercase name.
 */
#include "preview/engine_progress.h"

namespace torvane {

QString engineStageName(EngineStage stage) {
    switch (stage) {
    case EngineStage::Checking:
        return QStringLiteral("checking");
    case EngineStage::Ready:
        return QStringLiteral("ready");
    case EngineStage::Downloading:
        return QStringLiteral("downloading");
    case EngineStage::Verifying:
        return QStringLiteral("verifying");
    case EngineStage::Extracting:
        return QStringLiteral("extracting");
    case EngineStage::Done:
        return QStringLiteral("done");
    }
    // Reached only for a value that matches no enumerator, such as one cast from an integer, and
    // yields an empty string.
    return {};
}

} // namespace torvane
