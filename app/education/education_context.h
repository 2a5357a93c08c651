#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;

namespace torvane {

class ApiClient;

// What the education views are given by whoever shows them (the workbench, a dialog of
// another view, a test): the client to call, where prompts to the teacher go, where transient
// messages go, and the widget their dialogs open over. The client is held weakly and only for
// the session it was given in: a view kept after its session ended calls nothing, and the
// dialogs close when it ends.
struct EducationContext {
    std::weak_ptr<ApiClient> client;
    // The client's endedSessions() when it was given (setClient).
    quint64 session = 0;
    // Puts a prompt into the composer and sends it to the teacher; empty: no teacher to ask.
    std::function<void(const QString& prompt)> onAsk;
    // Sends a prompt that asks for more exercises on a paper; empty: the paper cannot grow.
    std::function<void(const QString& prompt, qint64 paperId)> onContinue;
    // The transient message bar.
    std::function<void(const QString& text, int durationMs)> showMessage;
    QPointer<QWidget> dialogHost;

    void setClient(const std::shared_ptr<ApiClient>& api);
    // The client while the session it was given in lasts; null once that session has ended
    // (logout, an expired login, another account), also when the client itself goes on.
    std::shared_ptr<ApiClient> api() const;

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

// Closes `dialog` when the session of `context` ends, whoever its parent is: a dialog over the
// main window would otherwise outlive the screen that opened it. A context whose session is
// over already gives a dialog that calls nothing (EducationContext::api).
void closeWithSession(QDialog* dialog, const EducationContext& context);

} // namespace torvane
