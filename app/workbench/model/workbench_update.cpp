// The update check of the workbench: silent at start and every 180 s, and on request.
#include "platform/timing.h"
#include "update/update_checker.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/model/workbench_screen_state.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace torvane {

namespace {
constexpr std::chrono::seconds kUpdateCheckEvery{180};
} // namespace

// Each call runs one check at once; the timer is created and connected only on the first call, so
// later calls add no second timer or connection. The timer is a child of this state and goes with
// it.
void WorkbenchScreenState::checkAppUpdate() {
    runSilentUpdateCheck();
    if (updateTimer_)
        return;
    updateTimer_ = new QTimer(this);
    updateTimer_->setInterval(Timing::scaledMs(kUpdateCheckEvery));
    connect(updateTimer_, &QTimer::timeout, this, &WorkbenchScreenState::runSilentUpdateCheck);
    updateTimer_->start();
}

void WorkbenchScreenState::runSilentUpdateCheck() {
    // "暂不提醒" also stops the silent check for this workbench.
    if (!mounted() || update_.dismissed)
        return;
    // The coroutine is started without being awaited here, so this returns before the check ends.
    startDetached(lcWorkbench, "checking for an update", silentUpdateCheck());
}

QCoro::Task<void> WorkbenchScreenState::silentUpdateCheck() {
    // The guard is needed because the state can be destroyed while the check is awaited; after the
    // await only `self` is tested before any member is touched.
    QPointer<WorkbenchScreenState> self(this);
    const UpdateCheckResult result = co_await UpdateChecker::check(this);
    if (!self || !self->mounted())
        co_return;
    // The silent check says nothing when no newer version or no info comes back.
    if (result.newer && result.info)
        offerUpdate(*result.info);
}

QCoro::Task<void> WorkbenchScreenState::checkUpdateManual() {
    QPointer<WorkbenchScreenState> self(this);
    const UpdateCheckResult result = co_await UpdateChecker::check(this);
    if (!self || !self->mounted())
        co_return;
    // Any result without both a newer flag and its info is reported to the user as already up to
    // date.
    if (!result.newer || !result.info) {
        showError(QStringLiteral("✓ 已是最新版本"));
        co_return;
    }
    offerUpdate(*result.info);
    // Only the manual check also emits `newVersionFound`, after the offer.
    emit newVersionFound(*result.info);
}

} // namespace torvane
