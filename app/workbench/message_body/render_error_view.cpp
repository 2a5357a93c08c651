/*
 * Error views for view builds that threw, plus three pieces of process-wide state held in
 * function-local statics: the last markdown source, a stack of installed builders tagged with ids,
 * and a test hook called at each site. guarded() and attempt() catch the exception and turn it
 * into text with errorTextOf(). build() passes that text to the newest installed builder, or to
 * defaultView() when none is installed. markdownErrorView() shows the stored markdown source when
 * one is set and not empty, otherwise the red error text.
 */
#include "workbench/message_body/render_error_view.h"

#include "api/api_error.h"
#include "ui/theme.h"
#include "workbench/message_body/active_selection.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>

#include <algorithm>
#include <vector>

namespace torvane {

namespace {

std::optional<QString>& storedSource() {
    static std::optional<QString> source;
    return source;
}

struct Installed {
    int id;
    RenderErrorView::Builder builder;
};

std::vector<Installed>& installed() {
    static std::vector<Installed> builders;
    return builders;
}

// Installation numbers start at 1 and only ever grow, so a number is never reused. isInstalled()
// is therefore false for good once its installation has been restored.
int& nextInstallation() {
    static int next = 1;
    return next;
}

std::function<void(const char*)>& siteHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

// The label carries both its colours in its own style sheet. The area's palette and its viewport's
// fill paint the same pale background around the label. With the horizontal bar off, long text
// wraps, and the vertical bar appears only when the text is taller than the area.
QWidget* redErrorText(const QString& text, QWidget* parent) {
    const QColor& background = theme::renderErrorFill;
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QLabel* label = selectablePlainText(text, 12, theme::renderErrorText, 12);
    // The label's own style sheet holds its colours (see selectablePlainText()).
    label->setStyleSheet(label->styleSheet() +
                         QStringLiteral(" background: %1;").arg(theme::cssColor(background)));
    area->setWidget(label);
    QPalette areaPalette = area->palette();
    areaPalette.setColor(QPalette::Window, background);
    area->setPalette(areaPalette);
    area->viewport()->setAutoFillBackground(true);
    area->viewport()->setPalette(areaPalette);
    return area;
}

// A ClientFailure shows its own message(); any other exception shows what(), read as UTF-8.
QString errorTextOf(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const ClientFailure*>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QLabel* selectablePlainText(const QString& text, int pixelSize, const QColor& color, int padding,
                            QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(theme::font(pixelSize));
    label->setContentsMargins(padding, padding, padding, padding);
    // A style sheet above (the chat view has one) replaces the palettes of the widgets under it
    // when they are polished: the colour goes in the label's own.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::cssColor(color)));
    ActiveSelection::follow(label);
    return label;
}

const std::optional<QString>& lastMarkdownSource() {
    return storedSource();
}

void setLastMarkdownSource(const QString& source) {
    storedSource() = source;
}

void clearLastMarkdownSource() {
    storedSource().reset();
}

QWidget* RenderErrorView::build(const std::exception& error, QWidget* parent) {
    return build(errorTextOf(error), parent);
}

QWidget* RenderErrorView::build(const QString& errorText, QWidget* parent) {
    if (installed().empty())
        return defaultView(errorText, parent);
    // A copy: the builder may install or restore while it runs.
    const Builder builder = installed().back().builder;
    return builder(errorText, parent);
}

int RenderErrorView::install(Builder builder) {
    const int id = nextInstallation()++;
    // The newest installation is always at the back, which is where build() looks.
    installed().push_back({id, std::move(builder)});
    return id;
}

void RenderErrorView::restore(int installation) {
    auto& builders = installed();
    // Removes only the entry with that number, wherever it sits in the stack; an unknown or
    // already restored number changes nothing.
    builders.erase(
        std::remove_if(builders.begin(), builders.end(),
                       [installation](const Installed& entry) { return entry.id == installation; }),
        builders.end());
}

bool RenderErrorView::isInstalled(int installation) {
    const auto& builders = installed();
    return std::any_of(builders.begin(), builders.end(),
                       [installation](const Installed& entry) { return entry.id == installation; });
}

QWidget* RenderErrorView::defaultView(const QString& errorText, QWidget* parent) {
    return redErrorText(kRenderErrorPrefix + errorText, parent);
}

std::optional<QString> RenderErrorView::attempt(const char* site,
                                                const std::function<void()>& step) {
    try {
        // enter() runs inside the try, so whatever the test hook throws fails the step exactly as
        // if `step` had thrown it.
        enter(site);
        step();
        return std::nullopt;
    } catch (const std::exception& error) {
        return errorTextOf(error);
    } catch (...) {
        return unknownError();
    }
}

void RenderErrorView::setSiteHookForTesting(std::function<void(const char*)> hook) {
    siteHook() = std::move(hook);
}

void RenderErrorView::enter(const char* site) {
    // Without a hook installed, entering a site does nothing.
    if (siteHook())
        siteHook()(site);
}

QString RenderErrorView::unknownError() {
    return QStringLiteral("unknown error");
}

QWidget* RenderErrorView::markdownErrorView(const QString& errorText, QWidget* parent) {
    const std::optional<QString>& source = lastMarkdownSource();
    // An empty source counts as unset and falls through to the red error text.
    if (source && !source->isEmpty())
        return selectablePlainText(*source, 13, theme::bodyText, 10, parent);
    return redErrorText(kRenderErrorPrefix + errorText, parent);
}

ErrorViewInstallation::ErrorViewInstallation()
    : installation_(RenderErrorView::install(&RenderErrorView::markdownErrorView)) {}

ErrorViewInstallation::~ErrorViewInstallation() {
    // Restoring by number leaves any builder installed later in place as the newest.
    RenderErrorView::restore(installation_);
    clearLastMarkdownSource();
}

} // namespace torvane
