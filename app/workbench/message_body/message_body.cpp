#include "workbench/message_body/message_body.h"

#include "ui/content_grew_event.h"
#include "workbench/message_body/inline_file_images.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/render_error_view.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace torvane {

// --- SafeMarkdown

SafeMarkdown::SafeMarkdown(const QString& source, QWidget* parent, int width)
    : QWidget(parent)
    , source_(source)
    , layout_(new QVBoxLayout(this))
    , presetWidth_(width)
    , throttle_([this] {
        render(streaming_);
        showRest();
    }) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Paints nothing itself; the view inside marks what changed when the text grows.
    setAttribute(Qt::WA_StaticContents);
    throttle_.renderNow();
}

void SafeMarkdown::setSource(const QString& source) {
    source_ = source;
    streaming_ = false;
    throttle_.renderNow();
}

void SafeMarkdown::streamSource(const QString& source) {
    source_ = source;
    streaming_ = true;
    setLastMarkdownSource(source_);
    throttle_.schedule(source_.size());
}

void SafeMarkdown::flush() {
    if (!throttle_.isPending())
        return;
    streaming_ = false;
    throttle_.renderNow();
}

bool SafeMarkdown::renderStep(const QString& source) {
    source_ = source;
    throttle_.cancel();
    render(true);
    return !showsAll();
}

bool SafeMarkdown::showsAll() const {
    const MarkdownView* shown = fallback_ ? fallback_ : view_;
    return !shown || shown->source() == source_ || source_.isEmpty();
}

qsizetype SafeMarkdown::sliceEnd(const QString& text, qsizetype shown) {
    if (text.size() - shown <= kStreamSlice)
        return text.size();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), shown + kStreamSlice);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

void SafeMarkdown::render(bool sliced) {
    setLastMarkdownSource(source_);
    // A text past the bounds stays past them as it grows: a streamed reply is not built again,
    // from its first slice on, at every render.
    if (!refused_.isEmpty() && source_.startsWith(refused_)) {
        showFallback();
        return;
    }
    refused_.clear();
    QString shown = source_.isEmpty() ? QStringLiteral("…") : source_;
    // A long way ahead of what shows: show the next slice, up to the end of a line.
    if (sliced && !source_.isEmpty()) {
        const QString current =
            view_ && view_->source() != QStringLiteral("…") ? view_->source() : QString();
        if (source_.startsWith(current))
            shown = source_.left(sliceEnd(source_, current.size()));
    }
    try {
        if (!view_)
            view_ = addView();
        view_->setSource(shown);
        if (fallback_) {
            delete fallback_;
            fallback_ = nullptr;
        }
    } catch (const MarkdownTooLarge&) {
        refused_ = shown;
        showFallback();
    } catch (...) {
        showFallback();
    }
}

void SafeMarkdown::showFallback() {
    // The view's document is half built: drop it; the next render starts a new one.
    delete view_;
    view_ = nullptr;
    if (!fallback_)
        fallback_ = addView();
    // A slice at a time, whether streamed or not: every line is laid out, and 40,000 of them
    // take a quarter of a second.
    const qsizetype shown =
        source_.startsWith(fallback_->source()) ? fallback_->source().size() : 0;
    fallback_->setPlainSource(source_.left(sliceEnd(source_, shown)));
}

MarkdownView* SafeMarkdown::addView() {
    auto* view = new MarkdownView(this);
    // The view fills this widget (no margins): as wide as it is once laid out.
    view->presetLayoutWidth(testAttribute(Qt::WA_Resized) ? width() : presetWidth_);
    layout_->addWidget(view);
    return view;
}

void SafeMarkdown::showRest() {
    if (!showsAll())
        throttle_.scheduleNext();
}

// --- MessageBody

MessageBody::MessageBody(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , layout_(new QVBoxLayout(this))
    , throttle_([this] { render(streaming_); }) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAttribute(Qt::WA_StaticContents); // as SafeMarkdown
    throttle_.renderNow();
}

void MessageBody::setText(const QString& text) {
    text_ = text;
    streaming_ = false;
    throttle_.renderNow();
}

void MessageBody::streamText(const QString& text) {
    text_ = text;
    streaming_ = true;
    throttle_.schedule(text_.size());
}

void MessageBody::flush() {
    if (!throttle_.isPending())
        return;
    streaming_ = false;
    throttle_.renderNow();
}

bool MessageBody::isBlank() const {
    return !error_ && (!markdown_ || markdown_->isHidden());
}

void MessageBody::render(bool streamed) {
    // Also from the throttle's timer: nothing it throws may reach the event loop.
    if (const std::optional<QString> failure =
            RenderErrorView::attempt("message body", [&] { renderText(streamed); })) {
        showError(*failure);
    } else if (error_) {
        delete error_;
        error_ = nullptr;
    }
    updateGeometry();
    emit rendered();
    if (streamed)
        passGrowthUp();
}

void MessageBody::showError(const QString& errorText) {
    // The markdown may be half-way through a change: the next render starts a new one.
    delete markdown_;
    markdown_ = nullptr;
    delete error_;
    error_ = RenderErrorView::build(errorText, this);
    layout_->addWidget(error_);
    error_->show();
}

void MessageBody::renderText(bool streamed) {
    const QString cleaned = inlineFileImages(text_).trimmed();
    if (cleaned.isEmpty()) {
        if (markdown_)
            markdown_->hide();
    } else if (!markdown_) {
        // Built only for a body with something to show.
        const qsizetype first = streamed ? SafeMarkdown::sliceEnd(cleaned, 0) : cleaned.size();
        // A body already placed knows how wide its markdown will be (it fills the body).
        markdown_ = new SafeMarkdown(cleaned.left(first), this,
                                     testAttribute(Qt::WA_Resized) ? width() : 0);
        layout_->addWidget(markdown_);
        markdown_->show();
        if (first < cleaned.size())
            throttle_.scheduleNext();
    } else {
        bool more = false;
        if (streamed) {
            more = markdown_->renderStep(cleaned);
            if (more)
                throttle_.scheduleNext();
        } else {
            markdown_->setSource(cleaned);
        }
        // While slices of one jump remain, the event loop runs between them but the text is
        // not painted: each slice would repaint the whole screen only for the next to cover it.
        if (markdown_->updatesEnabled() == more)
            markdown_->setUpdatesEnabled(!more);
        markdown_->show();
    }
}

void MessageBody::passGrowthUp() {
    // A layout request climbs one parent per event-loop turn, and each owner's layout, run on
    // the way, would move what lies below the text (the typing dots, the time line) before the
    // list scrolls to follow the reply: Qt then paints the whole list again instead of moving
    // the pixels already drawn. The owners' size hints are only marked stale here, up to the
    // outermost widget with a layout, which is told that its content grew: a list that places
    // it then scrolls and places it in one step.
    QWidget* outermost = nullptr;
    for (QWidget* widget = markdown_; widget && widget->layout(); widget = widget->parentWidget()) {
        outermost = widget;
        if (widget->isWindow())
            break;
        QWidget* parent = widget->parentWidget();
        if (!parent || !parent->layout())
            break;
        widget->updateGeometry();
    }
    if (outermost) {
        QEvent grew(contentGrewEventType());
        QCoreApplication::sendEvent(outermost, &grew);
    }
}

} // namespace torvane
