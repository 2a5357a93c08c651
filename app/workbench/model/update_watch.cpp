/*
 * Keeps the workbench's update state current. start() runs one silent check at once and arms a
 * repeating timer that runs it again; each silent check runs detached, awaits
 * UpdateChecker::check, and offers a newer version only if the state is still mounted. checkManual
 * awaits the same check, but also reports an up-to-date result and emits newVersionFound. offer
 * and dismiss write the shared UpdateState and touch the Panels aspect so the views redraw;
 * showsBanner reads that state.
 */
#include "workbench/model/update_watch.h"

#include "platform/timing.h"
#include "update/update_checker.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QPointer>

#include <chrono>

namespace torvane {

namespace {
// The base period; start() passes it through Timing::scaledMs before arming the timer.
constexpr std::chrono::seconds kUpdateCheckEvery{180};
} // namespace

UpdateWatch::UpdateWatch(WorkbenchLink link, UpdateState& update)
    : link_(std::move(link))
    , update_(update) {
    connect(&every_, &QTimer::timeout, this, &UpdateWatch::runSilentCheck);
}

void UpdateWatch::start() {
    runSilentCheck();
    // Every start() runs a check, but a timer that is already running keeps its period instead of
    // being restarted.
    if (every_.isActive())
        return;
    every_.setInterval(Timing::scaledMs(kUpdateCheckEvery));
    every_.start();
}

void UpdateWatch::stop() {
    every_.stop();
}

void UpdateWatch::runSilentCheck() {
    // "暂不提醒" also stops the silent check for this workbench.
    if (!link_.mounted() || update_.dismissed)
        return;
    // Not awaited, so the timer slot returns at once while the request runs.
    startDetached(lcWorkbench, "checking for an update", silentCheck());
}

QCoro::Task<void> UpdateWatch::silentCheck() {
    QPointer<UpdateWatch> self(this);
    const UpdateCheckResult result = co_await UpdateChecker::check(this);
    // The QPointer catches destruction during the await; the mounted test drops answers that
    // arrive after the state stopped being mounted.
    if (!self || !self->link_.mounted())
        co_return;
    if (result.newer && result.info)
        offer(*result.info);
}

QCoro::Task<void> UpdateWatch::checkManual() {
    QPointer<UpdateWatch> self(this);
    const UpdateCheckResult result = co_await UpdateChecker::check(this);
    if (!self || !self->link_.mounted())
        co_return;
    if (!result.newer || !result.info) {
        link_.showError(QStringLiteral("✓ 已是最新版本"));
        co_return;
    }
    offer(*result.info);
    // The signal is emitted even when the banner was dismissed: offer sets available, and
    // showsBanner still hides the banner.
    emit newVersionFound(*result.info);
}

void UpdateWatch::offer(AppVersionInfo info) {
    if (!link_.mounted())
        return;
    update_.available = true;
    update_.info = std::move(info);
    link_.touch(WorkbenchAspect::Panels);
}

bool UpdateWatch::showsBanner() const {
    return update_.available && !update_.dismissed;
}

void UpdateWatch::dismiss() {
    // Repeated dismissals return here without touching the panels again.
    if (!link_.mounted() || update_.dismissed)
        return;
    update_.dismissed = true;
    link_.touch(WorkbenchAspect::Panels);
}

} // namespace torvane
