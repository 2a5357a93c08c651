#pragma once

#include "workbench/message_body/render_throttle.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace torvane {

class MarkdownView;

// A markdown view that never breaks the screen around it: when the markdown cannot be built, or
// holds more than markdown_limits allow, it shows the source as plain selectable text (13 px,
// black at 87 %), the whole of it, in a view of its own that lays out and paints only what
// shows (MarkdownView::setPlainSource()). An empty source shows "…".
// Every render stores the source as the process's last markdown source (render_error_view.h).
//
// Two ways to feed it:
//  - setSource(text) renders now;
//  - streamSource(text), for a reply that grows token by token, renders at most every ~50 ms
//    (RenderThrottle) and, since each text extends the one before, only appends the newly
//    completed blocks and rebuilds the last, unfinished one. A large jump (a reply that arrived
//    while the view was away, a burst of tokens) is shown in slices of about kStreamSlice
//    characters (some 10 ms of work each), one per event-loop turn, so that no render holds
//    the event loop for long; what a fast stream adds between two renders fits in one.
//    Call flush() (or setSource()) when the stream ends so the final text shows at once.
// The plain text is shown in such slices too, however it came: each of its lines is laid out.
class SafeMarkdown : public QWidget {
    Q_OBJECT
public:
    // `width`: the width the view will have, when the owner knows it (the markdown is then laid
    // out once, at that width, instead of at a default width first).
    explicit SafeMarkdown(const QString& source = QString(), QWidget* parent = nullptr,
                          int width = 0);

    void setSource(const QString& source);
    void streamSource(const QString& source);
    void flush();
    const QString& source() const { return source_; }
    // Renders `source` as a streamed step: at most one slice beyond what shows. Returns whether
    // more remains to show (render again on the next event-loop turn). For owners with a
    // throttle of their own (MessageBody).
    bool renderStep(const QString& source);

    static constexpr qsizetype kStreamSlice = 6000;
    // Where the slice that follows the first `shown` characters of `text` ends.
    static qsizetype sliceEnd(const QString& text, qsizetype shown);
    // Renders done so far (streamed texts are coalesced into fewer).
    int renders() const { return throttle_.renders(); }

    bool showsFallback() const { return fallback_ != nullptr; }
    // Whether the whole source shows (no slice of it waits).
    bool showsAll() const;
    // The markdown view, or null while the fallback shows.
    MarkdownView* markdownView() const { return view_; }
    // The view of the plain source text, or null while the markdown shows.
    MarkdownView* fallbackView() const { return fallback_; }

private:
    void render(bool sliced);
    void showFallback();
    MarkdownView* addView();
    void showRest();

    QString source_;
    QVBoxLayout* layout_;
    MarkdownView* view_ = nullptr;
    MarkdownView* fallback_ = nullptr;
    QString refused_; // the last text refused as too large (markdown_limits)
    bool streaming_ = false;
    int presetWidth_ = 0;
    RenderThrottle throttle_;
};

// The body of a chat message: its inline <file> images rewritten into markdown images
// (inlineFileImages), trimmed, and rendered by a SafeMarkdown; a body that is empty after that
// takes no space at all. setText() and streamText() work as SafeMarkdown's setSource() and
// streamSource(); the rewrite runs once per render, not once per token. A render that fails
// shows the error view (RenderErrorView) in the markdown's place until one succeeds.
class MessageBody : public QWidget {
    Q_OBJECT
public:
    explicit MessageBody(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
    void streamText(const QString& text);
    void flush();
    const QString& text() const { return text_; }
    int renders() const { return throttle_.renders(); }

    // Whether the body shows nothing (zero size).
    bool isBlank() const;
    // The markdown view, built with the first text that shows something.
    SafeMarkdown* markdown() const { return markdown_; }
    // The error view while the last render failed, else null.
    QWidget* errorView() const { return error_; }

signals:
    // After each render, before the owners' layouts are told the content grew.
    void rendered();

private:
    void render(bool streamed);
    void renderText(bool streamed);
    void showError(const QString& errorText);
    void passGrowthUp();

    QString text_;
    QVBoxLayout* layout_;
    SafeMarkdown* markdown_ = nullptr;
    QWidget* error_ = nullptr;
    bool streaming_ = false;
    RenderThrottle throttle_;
};

} // namespace torvane
