#pragma once

#include "preview/file_preview_state.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace torvane {

class PreviewLoadingView;

// A full-screen page showing one file: PDF paged sideways, office documents converted to PDF,
// pictures that zoom, text as selectable monospace text, and a card for everything else or a
// failure. The model (FilePreviewState) does the work; this view re-reads it on each change.
class FilePreviewerScreen : public QWidget {
    Q_OBJECT
public:
    explicit FilePreviewerScreen(FilePreviewParams params, QWidget* parent = nullptr);

    FilePreviewState& state() { return *state_; }
    const FilePreviewParams& params() const { return state_->params(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildBody();
    // Puts `next` in place of the body shown (deleted later).
    void showBody(QWidget* next);
    QWidget* buildBody();
    QWidget* engineCard();
    QWidget* fallback(const QString& message);
    QWidget* textView();
    QWidget* imageView();

    FilePreviewState* state_;
    QLabel* title_;
    QToolButton* downloadOriginal_;
    QToolButton* cancelDownload_;
    QToolButton* retryEngine_;
    QToolButton* openExternally_;
    QStackedLayout* bodyStack_;
    QWidget* body_ = nullptr;
    PreviewLoadingView* loading_ = nullptr;
    std::optional<FilePreviewState::Body> shownBody_;
};

} // namespace torvane
