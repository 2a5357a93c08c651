/*
 * Numbers each load so only the newest reply lands: beginLoad hands out the number, endLoad drops
 * stale replies and replies after close, and showLoadState lets redraw put the spinner or the
 * failure first.
 */
#include "panels/list_panel_dialog.h"

#include <utility>

namespace torvane {

std::shared_ptr<ApiClient> ListPanelDialog::beginLoad(int& sequence) {
    sequence = ++loadSequence_;
    loading_ = true;
    // Redraws before asking for the client, so the spinner shows even when the load ends straight
    // away for lack of one.
    redraw();
    std::shared_ptr<ApiClient> api = currentApi();
    if (!api) {
        loading_ = false;
        failure_ = noSessionText();
        redraw();
    }
    return api;
}

bool ListPanelDialog::endLoad(int sequence, std::optional<QString> failure) {
    if (isClosed() || sequence != loadSequence_)
        return false;
    loading_ = false;
    failure_ = std::move(failure);
    return true;
}

bool ListPanelDialog::showLoadState() {
    if (loading_) {
        showLoading();
        return true;
    }
    if (failure_) {
        showLoadFailure(*failure_);
        return true;
    }
    return false;
}

} // namespace torvane
