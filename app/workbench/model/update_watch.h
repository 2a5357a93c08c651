#pragma once

#include "update/app_version_info.h"
#include "workbench/model/workbench_link.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

namespace torvane {

struct UpdateState;

// The workbench's watch for a newer version: a silent check at start() and every 180 s
// (scaled with Timing) that only offers what it finds (UpdateState: the banner and the menu's
// dot), and the manual check, which also says when the version is current and emits
// newVersionFound. "暂不提醒" (dismiss) keeps the banner away and ends the silent checks for
// this workbench. A check's answer after the state stopped being mounted changes nothing.
class UpdateWatch : public QObject {
    Q_OBJECT
public:
    // `update` belongs to the state and outlives this object.
    UpdateWatch(WorkbenchLink link, UpdateState& update);

    // The first silent check, then the periodic ones.
    void start();
    // Ends the periodic checks (disposal).
    void stop();
    // A newer version was found: the banner shows (unless dismissed) and "更多" carries a dot.
    void offer(AppVersionInfo info);
    void dismiss();
    QCoro::Task<void> checkManual();
    // Whether the banner shows: a version is offered and the banner was not dismissed.
    bool showsBanner() const;

signals:
    // The manual check found a newer version: ask whether to download it.
    void newVersionFound(const torvane::AppVersionInfo& info);

private:
    void runSilentCheck();
    QCoro::Task<void> silentCheck();

    WorkbenchLink link_;
    UpdateState& update_;
    QTimer every_;
};

} // namespace torvane
