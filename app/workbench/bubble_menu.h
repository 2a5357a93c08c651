#pragma once

#include "api/chat_records.h"

#include <QPoint>

class QMenu;
class QWidget;

namespace torvane {

class WorkbenchScreenState;

// The context menu of a message bubble or report card, in place of the text's own selection
// menu: "复制" (the whole raw message, not the selection), "转发" (the forward sheet) and, when
// the message has a voice attachment, "转文字" for the first one. Built per opening; shown
// without a nested loop and deleted when closed.
QMenu* buildBubbleMenu(WorkbenchScreenState& state, const Message& message, QWidget* anchor);
void showBubbleMenu(WorkbenchScreenState& state, const Message& message, QWidget* anchor,
                    QPoint globalPos);

// Opens the forward sheet for a message's text over `anchor`'s window.
void forwardMessage(WorkbenchScreenState& state, const QString& text, QWidget* anchor);

// Shows a voice attachment's text in the transcript dialog over `anchor`'s window: at once when
// the attachment carries it, else once the server has transcribed it.
void transcribeAndShow(WorkbenchScreenState& state, const Attachment& attachment, QWidget* anchor);

// Opens the transcript dialog for a text over `anchor`'s window.
void showVoiceTranscript(WorkbenchScreenState& state, const QString& text, QWidget* anchor);

} // namespace torvane
