#pragma once

#include "api/chat_records.h"
#include "preview/file_preview_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace torvane {

// One message of the help and feedback chat. `id` is given by the chat and never reused, so a
// message can be followed while the list around it is replaced.
struct FeedbackMessage {
    quint64 id = 0;
    bool fromUser = false;
    QString content;
    QList<Attachment> attachments;
    bool human = false; // written by a colleague rather than the assistant

    // An item of the history reply: "role" "user" is the user's, anything else the
    // assistant's; a colleague wrote it when "human" is true or "sender_user_id" is set on a
    // message not of the user. The id is left 0.
    static FeedbackMessage fromHistory(const Json& item);
};

// The text of a stream event: the data's "content", else its "text", else "".
QString feedbackEventText(const Json& data);
// Whether a stream event's message was written by a colleague: "human" true, else
// "senderUserId" set and "role" not "user".
bool feedbackEventIsHuman(const Json& data);

// What a tile shows for an attachment, decided by its storage key in lower case as a
// substring; pictures need an address to load.
enum class FeedbackTileKind { image, svg, file };
FeedbackTileKind feedbackTileKind(const Attachment& attachment);

// The address a tile loads and opens: only http(s) with a host; any other address counts as
// none. An empty address stays (the previewer then reports that it has no file).
std::optional<QString> feedbackTileUrl(const Attachment& attachment);

// The previewer of an attachment that has an address: titled by its name, else its key, else
// "附件", with the address as the file and as the download.
std::optional<FilePreviewParams> feedbackPreviewParams(const Attachment& attachment);

} // namespace torvane
