#include "workbench/guarded_panel.h"

#include <QVBoxLayout>

namespace torvane {

GuardedPanel::GuardedPanel(const char* site, QWidget* parent)
    : QWidget(parent)
    , site_(site)
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

bool GuardedPanel::run(const std::function<void()>& step) {
    const std::optional<QString> failure = RenderErrorView::attempt(site_, step);
    if (!failure)
        return true;
    // The failed panel may be in the middle of one of its own calls: it goes later.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        layout_->removeWidget(content_);
        content_ = nullptr;
    }
    place(RenderErrorView::build(*failure));
    return false;
}

void GuardedPanel::place(QWidget* content) {
    content_ = content;
    layout_->addWidget(content_);
}

} // namespace torvane
