#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace torvane {

class ApiClient;

// What the education views are given by whoever shows them (the workbench, a dialog of
// another view, a test): the client to call, where prompts to the teacher go, where transient
// messages go, and the widget their dialogs open over. The client is held weakly: a view kept
// after its session ended calls nothing.
struct EducationContext {
    std::weak_ptr<ApiClient> client;
    // Puts a prompt into the composer and sends it to the teacher; empty: no teacher to ask.
    std::function<void(const QString& prompt)> onAsk;
    // Sends a prompt that asks for more exercises on a paper; empty: the paper cannot grow.
    std::function<void(const QString& prompt, qint64 paperId)> onContinue;
    // The transient message bar.
    std::function<void(const QString& text, int durationMs)> showMessage;
    QPointer<QWidget> dialogHost;

    void ask(const QString& prompt) const {
        if (onAsk)
            onAsk(prompt);
    }
    void message(const QString& text, int durationMs = kMessageMs) const {
        if (showMessage)
            showMessage(text, durationMs);
    }
    static constexpr int kMessageMs = 4000;
};

} // namespace torvane
