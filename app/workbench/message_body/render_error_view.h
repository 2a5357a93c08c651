#pragma once

#include <QColor>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace torvane {

// The markdown source most recently handed to a message view; unset before the first. Every
// SafeMarkdown stores its source here when it renders.
const std::optional<QString>& lastMarkdownSource();
void setLastMarkdownSource(const QString& source);
void clearLastMarkdownSource();

// The text in front of the error when a view could not be built and no markdown source is known.
inline const QString kRenderErrorPrefix =
    QStringLiteral("页面渲染出错（已隔离，不影响其他区域）：\n");

// Plain text (never rich text) that the user can select and copy, `pixelSize` px in `color`
// (kept under the style sheets of the views around it), wrapped, with `padding` around it.
QLabel* selectablePlainText(const QString& text, int pixelSize, const QColor& color, int padding,
                            QWidget* parent = nullptr);

// What is shown in place of a view that failed to build. Qt has no such hook: the code that
// builds a row, a message body or a panel of the screen catches the failure (see guarded() and
// attempt()) and asks for the error view, which the installed builder makes. The workbench
// installs markdownErrorView() for its lifetime (ErrorViewInstallation); before that, and
// after, defaultView() is used. An exception must not reach Qt's event loop, which ends the
// process.
class RenderErrorView {
public:
    using Builder = std::function<QWidget*(const QString& errorText, QWidget* parent)>;

    // The error view for a failure, by the installed builder.
    static QWidget* build(const std::exception& error, QWidget* parent = nullptr);
    static QWidget* build(const QString& errorText, QWidget* parent = nullptr);

    // Runs `make` (which returns a QWidget*), the build of the view that `site` names; when it
    // throws, gives the error view instead.
    template <typename Make>
    static QWidget* guarded(const char* site, Make&& make, QWidget* parent = nullptr) {
        try {
            enter(site);
            return make();
        } catch (const std::exception& error) {
            return build(error, parent);
        } catch (...) {
            return build(unknownError(), parent);
        }
    }
    // Runs `step`, a change of the view that `site` names after it was built (a refresh);
    // when it throws, gives the error text (the caller then shows the error view or builds the
    // view anew).
    static std::optional<QString> attempt(const char* site, const std::function<void()>& step);

    // Called with the site at the start of every guarded build and step; what it throws fails
    // that build or step.
    static void setSiteHookForTesting(std::function<void(const char* site)> hook);

    // Installs a builder over the current one; returns its installation number. Installations
    // may end in any order: restore() removes exactly that one, and the newest remaining
    // builder (or the default) is used.
    static int install(Builder builder);
    static void restore(int installation);
    static bool isInstalled(int installation);

    // The process default: the error text in red.
    static QWidget* defaultView(const QString& errorText, QWidget* parent);
    // The workbench's builder: the last markdown source as plain selectable text (13 px, black
    // at 87 %, 10 px padding) when one is set and not empty; otherwise kRenderErrorPrefix and
    // the error text, selectable, 12 px, red 0xFFB00020, scrollable, 12 px padding on pale red
    // 0xFFFFF4F4.
    static QWidget* markdownErrorView(const QString& errorText, QWidget* parent);

private:
    static void enter(const char* site);
    static QString unknownError();
};

// Installs markdownErrorView() for as long as it lives. When it ends it restores the previous
// builder and forgets the last markdown source, so that a later session (another account on a
// shared machine) never sees this one's text in place of a broken view.
class ErrorViewInstallation {
public:
    ErrorViewInstallation();
    ~ErrorViewInstallation();
    ErrorViewInstallation(const ErrorViewInstallation&) = delete;
    ErrorViewInstallation& operator=(const ErrorViewInstallation&) = delete;

private:
    int installation_;
};

} // namespace torvane
