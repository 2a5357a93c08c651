/*
 * Turns chat JSON into FeedbackMessage values and decides how an attachment appears as a tile and
 * in the previewer. History items and stream events both treat a sender id on a message whose role
 * is not "user" as a colleague's message, but they read that id under different keys:
 * "sender_user_id" and "senderUserId". feedbackTileUrl is the one filter that both
 * feedbackTileKind and feedbackPreviewParams go through, so an attachment whose address it rejects
 * shows as a plain file tile and gets no previewer.
 */
#include "feedback/feedback_message.h"

#include "api/json_read.h"
#include "api/url_path.h"

namespace torvane {

namespace {

// A missing "role" does not equal "user", so such an item counts as the assistant's.
bool isUserRole(const Json& item) {
    return optText(item, {"role"}) == QStringLiteral("user");
}

} // namespace

FeedbackMessage FeedbackMessage::fromHistory(const Json& item) {
    FeedbackMessage message;
    message.fromUser = isUserRole(item);
    // A missing "content" gives an empty text rather than failing the item.
    message.content = optText(item, {"content"}).value_or(QString());
    const Json& attachments = valueAt(item, "attachments");
    // Anything other than an array under "attachments" is ignored, and the list stays empty.
    if (attachments.is_array()) {
        for (const Json& attachment : attachments)
            message.attachments.append(Attachment::fromJson(attachment));
    }
    // A null "sender_user_id" is what servers write for the assistant's own messages.
    message.human =
        flagAt(item, "human") || (!valueAt(item, "sender_user_id").is_null() && !message.fromUser);
    return message;
}

QString feedbackEventText(const Json& data) {
    return optText(data, {"content", "text"}).value_or(QString());
}

bool feedbackEventIsHuman(const Json& data) {
    return flagAt(data, "human") || (!valueAt(data, "senderUserId").is_null() && !isUserRole(data));
}

FeedbackTileKind feedbackTileKind(const Attachment& attachment) {
    // The key is only looked at when there is a non-empty, accepted address. For example, a key
    // "shot.PNG" whose address is not a web address still gives file.
    const std::optional<QString> url = feedbackTileUrl(attachment);
    if (!url || url->isEmpty())
        return FeedbackTileKind::file;
    const QString key = attachment.key.value_or(QString()).toLower();
    for (const char* extension : {".png", ".jpg", ".jpeg", ".gif", ".webp"}) {
        if (key.contains(QLatin1String(extension)))
            return FeedbackTileKind::image;
    }
    if (key.contains(QLatin1String(".svg")))
        return FeedbackTileKind::svg;
    return FeedbackTileKind::file;
}

std::optional<QString> feedbackTileUrl(const Attachment& attachment) {
    if (!attachment.url)
        return std::nullopt;
    // An empty address is passed on as an empty value, while a non-web address becomes no value at
    // all.
    if (attachment.url->isEmpty() || isWebUrl(*attachment.url))
        return attachment.url;
    return std::nullopt;
}

std::optional<FilePreviewParams> feedbackPreviewParams(const Attachment& attachment) {
    const std::optional<QString> url = feedbackTileUrl(attachment);
    if (!url)
        return std::nullopt;
    FilePreviewParams params;
    // Example: with the name unset and the key "logs/a.txt", the title is "logs/a.txt".
    if (attachment.name && !attachment.name->isEmpty())
        params.title = *attachment.name;
    else if (attachment.key && !attachment.key->isEmpty())
        params.title = *attachment.key;
    else
        params.title = QStringLiteral("附件");
    params.url = *url;
    params.downloadUrl = *url;
    return params;
}

} // namespace torvane
