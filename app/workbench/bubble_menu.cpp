/*
 * Builds the context menu of a message bubble and runs its three actions: copying the text,
 * opening the forward sheet, and transcribing a voice attachment into a dialog. The menu is
 * parented to the anchor and deletes itself when closed. Each action holds only guarded pointers
 * to the screen state and the anchor's window, plus its own copy of the text or attachment.
 * Transcription runs as a detached coroutine and hands its text to showVoiceTranscript() only if
 * the state and window still exist.
 */
#include "workbench/bubble_menu.h"

#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/forward_sheet.h"
#include "workbench/model/workbench_screen_state.h"
#include "workbench/voice_transcript_dialog.h"

#include <QMenu>
#include <QPointer>

namespace torvane {

namespace {

// Returns the anchor's top-level window, or null when there is no anchor.
QWidget* hostOf(QWidget* anchor) {
    return anchor ? anchor->window() : nullptr;
}

} // namespace

QMenu* buildBubbleMenu(WorkbenchScreenState& state, const Message& message, QWidget* anchor) {
    // Parented to the anchor, so the menu is also destroyed with the anchor if that comes first.
    auto* menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("bubbleMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions run after the menu has closed: the bubble may be gone by then, the window and
    // the state are looked up again.
    QPointer<WorkbenchScreenState> self(&state);
    QPointer<QWidget> host(hostOf(anchor));
    // The text is copied by value because the lambdas below may outlive `message`.
    const QString text = message.content;

    QAction* copy = menu->addAction(QStringLiteral("复制"));
    // The menu is the connection's context, so the connection ends when the menu is deleted on
    // close.
    QObject::connect(copy, &QAction::triggered, menu, [self, text] {
        if (self)
            self->copyText(text);
    });
    QAction* forward = menu->addAction(QStringLiteral("转发"));
    QObject::connect(forward, &QAction::triggered, menu, [self, host, text] {
        if (self && host)
            forwardMessage(*self, text, host);
    });
    for (const Attachment& attachment : message.attachments) {
        if (!attachment.isVoice())
            continue;
        QAction* voice = menu->addAction(QStringLiteral("转文字"));
        // The attachment is captured by value, so the action keeps working after `message` is
        // gone.
        QObject::connect(voice, &QAction::triggered, menu, [self, host, attachment] {
            if (self && host)
                transcribeAndShow(*self, attachment, host);
        });
        break; // the first voice attachment only
    }
    return menu;
}

void showBubbleMenu(WorkbenchScreenState& state, const Message& message, QWidget* anchor,
                    QPoint globalPos) {
    buildBubbleMenu(state, message, anchor)->popup(globalPos);
}

void forwardMessage(WorkbenchScreenState& state, const QString& text, QWidget* anchor) {
    auto* sheet = new ForwardSheet(state, text, hostOf(anchor));
    sheet->open();
}

void transcribeAndShow(WorkbenchScreenState& state, const Attachment& attachment, QWidget* anchor) {
    auto run = [](QPointer<WorkbenchScreenState> self, QPointer<QWidget> host,
                  Attachment voice) -> QCoro::Task<void> {
        std::optional<QString> text = co_await self->voiceTranscript(std::move(voice));
        // The wait can be long. A missing transcript, a destroyed or unmounted state, or a closed
        // window ends the task quietly with no dialog.
        if (!text || !self || !self->mounted() || !host)
            co_return;
        showVoiceTranscript(*self, *text, host);
    };
    // The pointers are wrapped here, before the coroutine starts, so each check after the await
    // sees whether the objects survived.
    startDetached(
        lcWorkbench, "transcribing a voice message",
        run(QPointer<WorkbenchScreenState>(&state), QPointer<QWidget>(hostOf(anchor)), attachment));
}

void showVoiceTranscript(WorkbenchScreenState& state, const QString& text, QWidget* anchor) {
    auto* dialog = new VoiceTranscriptDialog(state, text, hostOf(anchor));
    dialog->open();
}

} // namespace torvane
