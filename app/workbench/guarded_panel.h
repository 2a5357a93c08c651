#pragma once

#include "workbench/message_body/render_error_view.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace torvane {

// The place of one panel of the screen (the top bar, the conversation list, the chat view, the
// composer), built and refreshed through the render guard (RenderErrorView): when building it,
// or a later refresh of it, throws, the error view takes its place and the rest of the screen
// goes on.
class GuardedPanel : public QWidget {
    Q_OBJECT
public:
    // `site` names the panel for the guard.
    explicit GuardedPanel(const char* site, QWidget* parent = nullptr);

    // Builds the panel with `make` (returning a View*); null when it failed.
    template <typename View, typename Make> View* build(Make&& make) {
        View* view = nullptr;
        place(RenderErrorView::guarded(site_, [&]() -> QWidget* { return view = make(); }));
        return view;
    }
    // Runs `step` on the panel; when it throws, the panel is replaced by the error view and
    // false is returned (the caller forgets the panel).
    bool run(const std::function<void()>& step);
    // The panel, or the error view in its place.
    QWidget* content() const { return content_; }

private:
    void place(QWidget* content);

    const char* site_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

} // namespace torvane
