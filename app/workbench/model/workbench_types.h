#pragma once

#include "api/api_error.h"
#include "api/chat_records.h"
#include "api/panel_records.h"
#include "api/sse.h"
#include "update/app_version_info.h"
#include "util/json.h"

#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace torvane {

class SseStream;

// Owns a stream of server-sent events. Letting go of it cancels the stream (so it emits nothing
// more) and deletes it from the event loop, which is safe from inside the stream's own signal.
struct StreamDeleter {
    void operator()(SseStream* stream) const;
};
using StreamHandle = std::unique_ptr<SseStream, StreamDeleter>;

// The kind of the open conversation: a digital employee, a direct chat with a colleague, a group.
enum class ConvKind { de, dm, group };
// Which list the left pane shows.
enum class PaneMode { main, colleagues, groups };

// "ConvKind.de", "PaneMode.main": the text forms that view keys use.
QString convKindText(ConvKind kind);
QString paneModeText(PaneMode mode);

// One row of the open conversation: a message or an approval card. Rows are shared objects: the
// streamed reply's row is the same object in the row list and in the reply state, and its text
// changes in place. `key` names the row for its whole life (views map their widgets by it);
// `version` grows with every change in place.
struct ChatEntry {
    std::optional<Message> message;
    std::optional<Approval> approval;
    quint64 key = 0;
    quint64 version = 0;
    // A reply whose stream ended before its "done" (a crashed server, a proxy that closed the
    // connection): its text may be only part of the reply, and the bubble says so.
    bool cut = false;
};
using ChatEntryPtr = std::shared_ptr<ChatEntry>;

ChatEntryPtr makeEntry(Message message);
ChatEntryPtr makeEntry(Approval approval);

// A mention candidate of the composer.
struct MentionItem {
    QString name;
    QString kindLabel; // "同事" or "数字员工"
};

// ---- the fields of the workbench state, grouped by role ----

struct WorkbenchLists {
    QList<DigitalEmployee> des; // in server order
    QList<Peer> peers;
    QList<Group> groups;
    QList<Json> directory; // the whole tenant directory, as the server sends it
    bool directoryLoaded = false;
    bool listsLoading = true; // a non-quiet list load runs (true from creation)
    qint64 unreadCount = 0;
    PaneMode pane = PaneMode::main;
};

struct EduSettings {
    QString grade = QStringLiteral("高二");
    QString track = QStringLiteral("理科");
};

struct OpenConversation {
    int gen = 0; // grows by one at every switch
    ConvKind kind = ConvKind::de;
    // At most one partner is set, the one that matches `kind`; nothing is open at start.
    std::optional<DigitalEmployee> de;
    std::optional<Peer> peer;
    std::optional<Group> group;
    std::optional<qint64> convId;      // the id the history is loaded under
    std::optional<QString> convIdText; // the digital-employee session id as text
    QList<ChatEntryPtr> entries;       // oldest first
    bool loadingHistory = false;
    bool hasMore = false;
    std::optional<qint64> beforeId; // the paging cursor: the oldest message loaded
    QSet<qint64> knownIds;          // server ids of the messages shown
    // Why the conversation shows no rows when its loading failed ("加载消息失败：…"): the
    // message list says so instead of inviting to start a conversation.
    std::optional<QString> loadFailure;
};

// What the message list's scrolling looks like to the model (the scroll controller itself is the
// chat view's).
struct ScrollState {
    bool showJumpToBottom = false; // more than 300 px above the end
    bool autoScrolling = false;    // a scroll to the end or an anchor restore runs
};

struct ComposerState {
    QString text;
    int cursor = 0;
    QList<Attachment> pendingAttachments;
    bool mentionOpen = false;
    QList<MentionItem> mentionItems;
    int mentionIndex = -1;
    int mentionStart = -1;
    // Grows with every recomputation of the candidates; the popup then scrolls to its top.
    quint64 mentionRevision = 0;
    bool uploading = false;
};

// A digital employee's reply that streams to this client. Several employees can stream at once;
// the employees with a record are the set of employees streaming here.
struct DeReply {
    StreamHandle sub;          // the subscription of the reply's events
    qint64 startedAtMs = 0;    // local time the reply started here
    QString buffer;            // raw reply text received so far
    std::optional<qint64> sid; // the session the reply runs in, for the server cancel
    QString lastUserText;      // the user's text that started it
    // A reply cut short here and followed again: the text its row showed. The row keeps it
    // until the resumed text is longer, so that following the reply hides nothing it showed.
    QString shownBefore;
    // The buffer's size when the row took the server's stored copy (chat_sync): while nothing
    // has come after it, the row holds the whole reply, whatever the stream's end says.
    std::optional<qsizetype> syncedSize;
};

// A reply in the open conversation that was cut short, until the server's whole reply takes its
// place.
struct CutReply {
    std::weak_ptr<ChatEntry> entry;
    // The session the reply ran in (0 until it is known: a first message), or the group's id.
    qint64 sid = 0;
    QString question; // the user's text that started it
    QString streamed; // the raw text that had come when it was cut
};

struct RepliesState {
    bool busy = false;           // the open conversation sends or receives
    ChatEntryPtr streamingEntry; // the reply row the open conversation's stream fills
    // The group reply (at most one, only in the open group).
    StreamHandle groupSub;
    std::optional<QString> groupStreamSid; // the group id as text, for the server cancel
    QString groupBuffer;
    std::optional<qsizetype> groupSyncedSize; // as DeReply::syncedSize
    std::optional<CutReply> groupCut;         // the open group's last reply cut short here
    // Per digital employee, keyed by its id.
    std::map<qint64, DeReply> de;
    std::map<qint64, QList<ChatEntryPtr>> deParkedEntries; // approval cards seen in the background
    std::map<qint64, QString> deServerActive; // session the server last reported as generating
    std::map<qint64, CutReply> deCut;         // by employee: its last reply cut short here
    bool reconciling = false;
    std::optional<qint64> lastReconcileAtMs;
    bool exerciseSheetOpen = false;

    bool isDeStreaming(qint64 digitalEmployeeId) const { return de.count(digitalEmployeeId) > 0; }
};

// A question of a digital employee waiting for the user.
struct PendingQuestion {
    QString toolCallId;
    Json request;
    QString conversationId;
    QString deId;
};

struct QuestionsState {
    std::map<QString, PendingQuestion> pending; // by tool call id
    QSet<QString> handled;
    QStringList waiting; // insertion order, no duplicates
    bool sheetOpen = false;
    std::optional<QString> shownId;
};

// Which full-screen panel replaces the workbench's body.
struct PanelsState {
    bool receptionOpen = false;
    bool intelOpen = false;
    bool feedbackOpening = false;
    bool feedbackOpen = false;
    std::optional<FeedbackSession> feedbackSession;
};

struct UpdateState {
    bool available = false;
    bool dismissed = false;
    std::optional<AppVersionInfo> info; // the newest version as the update check found it
};

// Held for the sidebar.
struct SidebarState {
    bool isReceptionist = false;
    qint64 waitingVisitors = 0;
    QString latestVisitAt;
    QString latestIntelAt;
    bool intelHasNew = false;
    QString searchText;
    QList<Json> searchHits;
    // The keyboard row by its key (sidebarRowKeys), "" for none; its index follows the row
    // through every build of the pane (SidebarPane::navIndex).
    QString navRowKey;
};

// The body of the workbench page, in order of precedence.
enum class WorkbenchBody { reception, intelligence, feedbackOpening, feedback, main };
WorkbenchBody bodyFor(const PanelsState& panels);

// What a change notification names; views re-read only those parts.
enum class WorkbenchAspect {
    Lists = 1 << 0,        // des, peers, groups, unread count, directory, pane
    Conversation = 1 << 1, // kind, partner, ids (a switch)
    Entries = 1 << 2,      // rows added, removed or replaced
    Rows = 1 << 3,         // rows changed in place (see WorkbenchChanges::rows)
    Reply = 1 << 4,        // busy, the streaming row, the per-employee reply records
    Loading = 1 << 5,      // listsLoading, loadingHistory, hasMore
    Composer = 1 << 6,     // text, attachments, mention state
    Scroll = 1 << 7,       // showJumpToBottom
    Panels = 1 << 8,
    Edu = 1 << 9,
};
Q_DECLARE_FLAGS(WorkbenchAspects, WorkbenchAspect)
Q_DECLARE_OPERATORS_FOR_FLAGS(WorkbenchAspects)

struct WorkbenchChanges {
    WorkbenchAspects aspects;
    QSet<quint64> rows; // keys of the rows changed in place
};

// ---- small pure helpers of sending and streaming ----

// The local hour and minute, "HH:mm".
QString nowClockText();
// The time of a message bubble: "HH:mm" today, else "MM-dd HH:mm", in local time; a text that
// holds no date and time (the "HH:mm" of a bubble made here) shows as it is.
QString fmtMsgTime(const std::optional<QString>& text);
// The composer text without the exercise markers ("[[EX:" digits "]]"), trimmed.
QString withoutExerciseMarkers(const QString& text);
// A stored message's text as its bubble shows it: cleaned by stripBase64, and without its
// exercise markers (then trimmed); a text without markers keeps its white space.
QString shownMessageText(const QString& stored);
// The name after the first "@" mention of a text (up to white space, "@", "：", ":", "，", "。"
// or ","); nothing without a mention.
std::optional<QString> firstMentionName(const QString& text);
// "⚠️ 出错了：" followed by the failure's text.
QString streamErrorText(const QString& errorText);

// The three parts of a "done" event.
std::optional<QString> extractReply(const Json& data);
QList<Attachment> attachmentsFromDone(const Json& data);
QList<Json> exercisesFromDone(const Json& data);
// A reply that came as one JSON document instead of events, read as the event it stands for:
// "done" when it carries a reply (as a "done" does), "error" with its "error" text, else "done"
// with its "message" text as the reply; nothing when it holds no text.
std::optional<SSEEvent> eventOfAnswer(const std::optional<Json>& answer);
// Whether a finished reply's exercises open the answer sheet: some have an id above 0 and they
// do not all belong to one paper. Gives the kept exercises, or nothing.
std::optional<QList<Json>> exercisesForSheet(const QList<Json>& exercises);
// The final text of a reply row: the final reply replaces the streamed text unless the streamed
// text shows an inline image and the final reply holds no inline image block.
QString finalReplyText(const QString& streamed, const QString& reply);
// Whether a reply's row holds the server's stored copy and nothing has streamed since it came
// (`buffer` and `syncedSize` of its reply): the reply is whole however its stream ends.
bool holdsSyncedReply(const ChatEntryPtr& entry, const QString& buffer,
                      std::optional<qsizetype> syncedSize);

} // namespace torvane
