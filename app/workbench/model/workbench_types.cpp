/*
 * Builds the pieces of chat state that need no screen: rows made by makeEntry with keys unique for
 * the process, text forms of the enums, the body chosen from the panel flags, and bubble times. It
 * also reads a finished reply. The "done" readers look first at the event's own keys and then
 * inside its "agentReply" object. eventOfAnswer reuses extractReply to pick which event a plain
 * JSON answer stands for. finalReplyText and holdsSyncedReply decide what a reply row ends with
 * and whether it is whole. The only state kept between calls is the row key counter.
 */
#include "workbench/model/workbench_types.h"

#include "api/api_error.h"
#include "api/json_read.h"
#include "api/sse_stream.h"
#include "platform/clock.h"
#include "util/log.h"
#include "util/text_helpers.h"
#include "workbench/message_body/inline_file_images.h"

#include <QDateTime>
#include <QRegularExpression>

namespace torvane {

namespace {

// Starts at 1 and grows by one per call, so makeEntry never hands out the default key 0.
quint64 nextEntryKey() {
    static quint64 next = 0;
    return ++next;
}

// The element maps of the list under `key` of a "done" event, falling back to "agentReply".
const Json* doneList(const Json& data, const char* key) {
    if (!data.is_object())
        return nullptr;
    // An own value that is not an array, such as null, falls through to the nested "agentReply"
    // list; an own array wins even when both exist.
    if (const Json& own = valueAt(data, key); own.is_array())
        return &own;
    if (const Json& agent = valueAt(data, "agentReply"); agent.is_object()) {
        if (const Json& nested = valueAt(agent, key); nested.is_array())
            return &nested;
    }
    return nullptr;
}

} // namespace

void StreamDeleter::operator()(SseStream* stream) const {
    if (!stream)
        return;
    // Cancel comes first, so the stream emits nothing more while its deletion waits for the event
    // loop.
    stream->cancel();
    stream->deleteLater();
}

QString convKindText(ConvKind kind) {
    switch (kind) {
    case ConvKind::de:
        return QStringLiteral("ConvKind.de");
    case ConvKind::dm:
        return QStringLiteral("ConvKind.dm");
    case ConvKind::group:
        return QStringLiteral("ConvKind.group");
    }
    // A value outside the listed enumerators gives an empty text.
    return {};
}

QString paneModeText(PaneMode mode) {
    switch (mode) {
    case PaneMode::main:
        return QStringLiteral("PaneMode.main");
    case PaneMode::colleagues:
        return QStringLiteral("PaneMode.colleagues");
    case PaneMode::groups:
        return QStringLiteral("PaneMode.groups");
    }
    return {};
}

ChatEntryPtr makeEntry(Message message) {
    auto entry = std::make_shared<ChatEntry>();
    entry->message = std::move(message);
    entry->key = nextEntryKey();
    return entry;
}

ChatEntryPtr makeEntry(Approval approval) {
    auto entry = std::make_shared<ChatEntry>();
    entry->approval = std::move(approval);
    entry->key = nextEntryKey();
    return entry;
}

WorkbenchBody bodyFor(const PanelsState& panels) {
    if (panels.receptionOpen)
        return WorkbenchBody::reception;
    if (panels.intelOpen)
        return WorkbenchBody::intelligence;
    if (panels.feedbackOpening)
        return WorkbenchBody::feedbackOpening;
    // An open feedback panel without its session shows the main body.
    if (panels.feedbackOpen && panels.feedbackSession)
        return WorkbenchBody::feedback;
    return WorkbenchBody::main;
}

QString nowClockText() {
    return QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Clock::timeZone())
        .toString(QStringLiteral("HH:mm"));
}

QString fmtMsgTime(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return {};
    const QTimeZone zone = Clock::timeZone();
    QDateTime when = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (when.isValid()) {
        // An ISO text without an offset is read as wall time in the clock's zone rather than the
        // system's; one with an offset or UTC is converted into that zone.
        when = when.timeSpec() == Qt::LocalTime ? QDateTime(when.date(), when.time(), zone)
                                                : when.toTimeZone(zone);
    } else {
        // The fallback takes the first "yyyy-MM-dd HH:mm" or "yyyy-MM-ddTHH:mm" anywhere in the
        // text and ignores seconds and anything after the minutes.
        static const QRegularExpression loose(
            QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[ T]([0-9]{2}):([0-9]{2})"));
        const QRegularExpressionMatch m = loose.match(*text);
        // A bare "12:30", as made by nowClockText, matches neither form and is shown unchanged.
        if (!m.hasMatch())
            return *text;
        when = QDateTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                         QTime(m.captured(4).toInt(), m.captured(5).toInt()), zone);
        if (!when.isValid())
            return *text;
    }
    // "Today" is taken in the same zone as the message time, so both dates compare on one
    // calendar.
    const QDate today = QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), zone).date();
    return when.toString(when.date() == today ? QStringLiteral("HH:mm")
                                              : QStringLiteral("MM-dd HH:mm"));
}

namespace {
const QRegularExpression& exerciseMarker() {
    static const QRegularExpression marker(QStringLiteral("\\[\\[EX:[0-9]+\\]\\]"));
    return marker;
}
} // namespace

QString withoutExerciseMarkers(const QString& text) {
    QString out = text;
    out.remove(exerciseMarker());
    return out.trimmed();
}

QString shownMessageText(const QString& stored) {
    const QString cleaned = stripBase64(stored);
    // The cheap substring test skips the regex for most texts.
    if (!cleaned.contains(QLatin1String("[[EX:")))
        return cleaned;
    QString out = cleaned;
    const qsizetype before = out.size();
    out.remove(exerciseMarker());
    // Text like "[[EX:a]]" has the prefix but is no marker, so nothing is removed and the
    // untrimmed text is kept.
    return out.size() == before ? cleaned : out.trimmed();
}

std::optional<QString> firstMentionName(const QString& text) {
    // White space as the mention pattern was written for: the ideographic space and the other
    // Unicode spaces included, not only ASCII.
    static const QRegularExpression mention(QStringLiteral(
        "@([^\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
        "\\x{205F}\\x{3000}\\x{FEFF}@：:，。,]+)"));
    // Only the first mention counts: "@小王，你好" gives "小王".
    const QRegularExpressionMatch match = mention.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString streamErrorText(const QString& errorText) {
    return QStringLiteral("⚠️ 出错了：") + errorText;
}

std::optional<QString> extractReply(const Json& data) {
    if (!data.is_object())
        return std::nullopt;
    // A top-level "reply" that reads as empty falls through to "agentReply", whose "reply" is
    // returned even when it is empty.
    if (const Json& reply = valueAt(data, "reply"); reply.is_string() && !reply.empty()) {
        const QString text = qs(reply.get<std::string>());
        if (!text.isEmpty())
            return text;
    }
    if (const Json& agent = valueAt(data, "agentReply"); agent.is_object()) {
        if (const Json& reply = valueAt(agent, "reply"); reply.is_string())
            return qs(reply.get<std::string>());
    }
    return std::nullopt;
}

std::optional<SSEEvent> eventOfAnswer(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object())
        return std::nullopt;
    // Precedence: a readable reply, then "error", then "message". So {"error":"x","message":"y"}
    // becomes an error event carrying "x".
    if (extractReply(*answer))
        return SSEEvent{QStringLiteral("done"), *answer, false};
    const auto textAt = [&](const char* key) -> const Json* {
        const Json& text = valueAt(*answer, key);
        return text.is_string() && !text.get_ref<const std::string&>().empty() ? &text : nullptr;
    };
    if (const Json* error = textAt("error"))
        return SSEEvent{QStringLiteral("error"), Json{{"message", *error}}, false};
    if (const Json* message = textAt("message"))
        return SSEEvent{QStringLiteral("done"), Json{{"reply", *message}}, false};
    return std::nullopt;
}

QList<Attachment> attachmentsFromDone(const Json& data) {
    QList<Attachment> out;
    const Json* list = doneList(data, "attachments");
    if (!list)
        return out;
    for (const Json& element : *list) {
        if (!element.is_object())
            continue;
        // One element that fails to read is logged and skipped; the others are still kept.
        try {
            out.append(Attachment::fromJson(element));
        } catch (const std::exception& error) {
            logLine(QStringLiteral("[workbench] 跳过无法读取的附件: ") +
                    QString::fromUtf8(error.what()));
        }
    }
    return out;
}

QList<Json> exercisesFromDone(const Json& data) {
    QList<Json> out;
    const Json* list = doneList(data, "exercises");
    if (!list)
        return out;
    for (const Json& element : *list) {
        if (element.is_object())
            out.append(element);
    }
    return out;
}

std::optional<QList<Json>> exercisesForSheet(const QList<Json>& exercises) {
    QList<Json> kept;
    for (const Json& exercise : exercises) {
        // A missing or non-positive id drops the exercise.
        if (optInt(exercise, {"id"}).value_or(0) > 0)
            kept.append(exercise);
    }
    if (kept.isEmpty())
        return std::nullopt;
    const std::optional<qint64> paper = optInt(kept.first(), {"paperId", "paper_id"});
    // If the first kept exercise has no paper id, every kept exercise goes to the sheet. Example:
    // ids 3 and 5 both with paper 7 give nothing, while paper 7 and paper 8 keep both.
    if (paper) {
        const bool onePaper = std::all_of(kept.begin(), kept.end(), [&](const Json& exercise) {
            return optInt(exercise, {"paperId", "paper_id"}) == paper;
        });
        if (onePaper)
            return std::nullopt; // the message's exercise cards offer that paper
    }
    return kept;
}

QString finalReplyText(const QString& streamed, const QString& reply) {
    // A streamed text with "data:image" keeps its pictures unless the final reply carries its own
    // inline image; otherwise the final reply, stripped of base64, wins.
    if (!streamed.contains(QLatin1String("data:image")) || hasInlineFileImage(reply))
        return stripBase64(reply);
    return streamed; // it already holds the pictures that the final reply no longer carries
}

bool holdsSyncedReply(const ChatEntryPtr& entry, const QString& buffer,
                      std::optional<qsizetype> syncedSize) {
    // A set message id marks the server's stored copy. Tokens only append to the buffer, so any
    // token after the sync changes its size and ends the match.
    return entry && entry->message && entry->message->id && syncedSize &&
           *syncedSize == buffer.size();
}

} // namespace torvane
