#pragma once

#include "api/api_client.h"
#include "workbench/model/change_batch.h"
#include "workbench/model/feedback_opening.h"
#include "workbench/model/grade_and_track.h"
#include "workbench/model/intel_entry.h"
#include "workbench/model/message_list_scroll.h"
#include "workbench/model/reception_entry.h"
#include "workbench/model/stream_text_settling.h"
#include "workbench/model/update_watch.h"
#include "workbench/model/workbench_link.h"
#include "workbench/model/workbench_panel.h"
#include "workbench/model/workbench_types.h"
#include "workbench/question_sheet_model.h"
#include "workbench/sidebar/sidebar_rows.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace torvane {

class AppState;
class ErrorViewInstallation;
class LoadRound;

// Everything the workbench shows and does, without widgets: the conversation lists, the open
// conversation and its rows, the composer's content, the running replies, the questions of
// digital employees, the panel switches and the education grade and track.
//
// Views read the parts they show and listen to `changed`, which is coalesced to one
// notification per event-loop turn and names what changed. The operations are coroutines that
// never raise; a view may start them without waiting. Every continuation after an await checks
// that the state is still alive and mounted, and results that belong to one conversation carry
// its generation and are dropped once the user has switched.
//
// Controllers of the views (the message list's scroll bar, the composer's text field, focus,
// the sidebar's search field) belong to the views; the model keeps only what it decides on.
// Mechanisms with rules of their own are members with their own classes: the coalesced
// notification (ChangeBatch), the streamed text's settling (StreamTextSettling) and the scroll
// loops (MessageListScroll); this class decides what they act on. Concerns that are not the
// conversation's business are small collaborators that change their part of the state and
// reach the rest through a WorkbenchLink: the feedback chat's opening (FeedbackOpening), the
// update checks (UpdateWatch), the grade and track (GradeAndTrack) and the sidebar's
// intelligence and reception entries (IntelEntry, ReceptionEntry). Views reach the calls of
// the first three through this class's accessors; the entries are loaded by this class.
class WorkbenchScreenState : public QObject {
    Q_OBJECT
public:
    explicit WorkbenchScreenState(QObject* parent = nullptr);
    ~WorkbenchScreenState() override;

    // The start sequence; nothing in it is awaited. Called once, when the screen is shown.
    void start();
    // Ends every subscription and timer in the disposal order; afterwards nothing changes and
    // late results are dropped. Also run by the destructor.
    void dispose();
    bool mounted() const { return started_ && !disposed_; }

    // ---- reading (the streamed reply's text is brought up to date first)
    AppState* app() const;
    const WorkbenchLists& lists() const { return lists_; }
    const OpenConversation& conversation() const;
    const RepliesState& replies() const;
    const ComposerState& composer() const { return composer_; }
    const ScrollState& scroll() const { return listScroll_.state(); }
    const QuestionsState& questions() const { return questions_; }
    const PanelsState& panels() const { return panels_; }
    const UpdateState& update() const { return update_; }
    const SidebarState& sidebar() const { return sidebar_; }
    const EduSettings& edu() const { return edu_; }
    bool busy() const { return replies_.busy; }
    ChatEntryPtr streamingEntry() const;
    WorkbenchBody body() const { return bodyFor(panels_); }
    bool isEduEdition() const;
    // The signed-in user's id, 0 without one.
    qint64 userId() const;
    // The title of the open conversation: the partner's name as the lists now know it, or what
    // kind of partner it is.
    QString chatTitle() const;
    // Whether a message is the user's own: role "user" (in a group or colleague chat only
    // when no other sender is named), or no role and the user as sender.
    bool isMine(const Message& message) const;

    // ---- lists and conversations
    // Whether a list load shows itself (the spinner, and a failure's message) or not.
    enum class ListLoad { shown, quiet };
    // Reloads the four lists. At most one load runs: a call while one runs asks for one more
    // after it, which every call meanwhile shares (quiet unless one of them is not); the task of
    // such a call ends with that load.
    QCoro::Task<void> loadLists(ListLoad mode = ListLoad::shown);
    QCoro::Task<void> loadColleagues();
    QCoro::Task<void> refreshDEOrder();
    QCoro::Task<void> selectDE(DigitalEmployee employee);
    QCoro::Task<void> selectPeer(Peer peer);
    QCoro::Task<void> selectGroup(Group group);
    QCoro::Task<void> selectMember(Json member);
    void openDMByConv(qint64 conversationId);
    QCoro::Task<void> openTaskSession(qint64 digitalEmployeeId);
    void setPane(PaneMode pane);

    // ---- history and scrolling
    // The next (older) page of the open conversation; a page of the same conversation already
    // on its way makes this call do nothing.
    QCoro::Task<void> loadHistory(std::optional<int> gen = std::nullopt);
    // The scroll loops (see MessageListScroll); each does nothing unless mounted.
    void scrollToBottom() { listScroll_.scrollToBottom(); }
    void restoreAnchor(double offset) { listScroll_.restoreAnchor(offset); }
    void onScrollChanged() { listScroll_.onScrollChanged(); }
    void armLoadingWatchdog(int gen);
    // The chat view registers its scroll bar here, and unregisters it (null) when it goes.
    void attachScroll(ScrollController* controller) {
        listScroll_.attach(disposed_ ? nullptr : controller);
    }
    // A scroll to the end is running: the list follows its growing end.
    bool followingEnd() const { return listScroll_.followingEnd(); }

    // ---- composer
    void setComposerText(const QString& text, int cursor = -1);
    void setPendingAttachments(QList<Attachment> attachments);
    void closeMention();
    // Whether the composer may send now (its field is enabled).
    bool canSend() const;
    // The "@" that starts a mention right before the cursor, and what follows it up to the
    // cursor; nothing outside a group, or when that text holds white space or another "@".
    struct MentionContext {
        int at = -1;
        QString query;
    };
    std::optional<MentionContext> mentionContext() const;
    // Colleagues of the directory whose name or department holds the query (any letter case),
    // then, in a group of type "all", digital employees whose name holds it. No limit.
    QList<MentionItem> mentionCandidates(const QString& query) const;
    // Follows the composer's text and cursor: opens, refreshes or closes the mention popup.
    void onInputChanged();
    // Highlights a candidate of the open popup (-1: none).
    void setMentionIndex(int index);
    // Replaces the "@query" up to the cursor by "@name " and closes the popup.
    void selectMention(const MentionItem& item);
    // Uploads the clipboard's image as a pending attachment; nothing while an upload runs or
    // without an image.
    QCoro::Task<void> handlePaste();
    // Lets the user pick files and uploads them, one request per file; the batch is added only
    // when every upload succeeded. Nothing while an upload runs.
    void pickFiles();
    // Removes one pending attachment (the list is replaced by a copy without it).
    void removePendingAttachment(int index);

    // ---- bubble menu and forwarding
    // A conversation a message can be forwarded to.
    struct ForwardTarget {
        QString kind; // "de", "dm" (the colleague's user id) or "group"
        qint64 id = 0;
        QString name;
        QString emoji; // digital employees only
    };
    // Every digital employee, then every colleague chat, then every group.
    QList<ForwardTarget> forwardTargets() const;
    // Puts the text on the clipboard and says "已复制".
    void copyText(const QString& text);
    // Sends the text to the target; "已转发到 <name>" once the server took it, else
    // "转发失败：<error>". A forwarded reply runs to its end on the server's side.
    QCoro::Task<void> forwardTo(ForwardTarget target, QString text);
    // The text of a voice attachment: its transcript when it carries one, else the server's
    // transcription (with the message bars "正在转写…" and on failure "转写失败：…"); nothing
    // when there is none to show.
    QCoro::Task<std::optional<QString>> voiceTranscript(Attachment attachment);

    // ---- approval cards
    // Sends the decision on the approval of a card's row; the message bar says "已批准" or
    // "已拒绝", or "操作失败：" and the error. While one decision on an approval is on its way, no
    // other is sent for it; the row changes in place when it starts and when it ends.
    QCoro::Task<void> resolveApproval(ChatEntryPtr entry, QString decision,
                                      std::optional<QString> reason);
    bool isResolvingApproval(qint64 approvalId) const {
        return resolvingApprovals_.contains(approvalId);
    }

    // ---- sending and streamed replies
    QCoro::Task<void> send(std::optional<qint64> appendToPaperId = std::nullopt);
    QCoro::Task<void> sendDM(QString text);
    void onDeSSE(qint64 digitalEmployeeId, const SSEEvent& event);
    struct DeStreamEnd {
        std::optional<QString> reply;
        QList<Attachment> attachments;
        QList<Json> exercises;
        std::optional<QString> errorText;
        // The stream ended (or broke off) before "done": the row keeps its text, is marked as
        // cut, and the server is asked for the whole reply.
        bool cut = false;
    };
    void endDeStream(qint64 digitalEmployeeId, DeStreamEnd end);
    void endDeStream(qint64 digitalEmployeeId) { endDeStream(digitalEmployeeId, DeStreamEnd()); }
    void onSSE(const SSEEvent& event);
    void finishStream(std::optional<QString> errorText = std::nullopt);
    // Why the open conversation's reply is cancelled: the user stops it (here and on the
    // server), or a switch leaves it, and a digital employee's reply runs on in the background.
    enum class CancelCause { stop, switchAway };
    void cancelStream(CancelCause cause = CancelCause::stop);

    // ---- replies that ran on while their conversation was closed
    QCoro::Task<void> tryResumeDe(qint64 digitalEmployeeId, qint64 sessionId, int gen);
    void reattachDeStream(qint64 digitalEmployeeId);
    // Follows, in the open conversation, a reply that only the server is still generating.
    QCoro::Task<void> reattachResumeStream(qint64 digitalEmployeeId, qint64 sessionId, int gen);
    // Compares the local replies with the server's running generations: ends local replies the
    // server no longer generates and follows the open conversation's server-only reply. Runs at
    // the end of every list load, at most once per kReconcileIntervalMs.
    QCoro::Task<void> reconcileDeStreaming();
    // ---- replies cut short
    // Asks the server about the open conversation's reply that was cut: a reply still being
    // generated is followed again (its "done" then replaces the cut row); a finished one is
    // taken from the newest page when the server stored it.
    QCoro::Task<void> recoverCutReply(qint64 digitalEmployeeId, int gen);
    // The employee's cut row when it is still shown in the open conversation of session `sid`.
    ChatEntryPtr shownCutReply(qint64 digitalEmployeeId, qint64 sid) const;
    // The open conversation's cut row when the server's message `content` completes it.
    ChatEntryPtr cutRowCompletedBy(const QString& content) const;
    static constexpr qint64 kReconcileIntervalMs = 45000;
    // A local reply younger than this goes on although the server reports no generation (the
    // server may not have registered it yet).
    static constexpr qint64 kYoungReplyMs = 15000;

    // ---- live server events
    // The dispatcher of the user's event stream, on the event's "type".
    void onServerEvent(const SSEEvent& event);
    void onDeDmEvent(const Json& data);
    void onAgentQuestion(const Json& data);
    void onAgentQuestionResolved(const Json& data);
    void onChatSync(const Json& data);
    // Shows an answer given elsewhere as the user's message, unless it is shown already.
    void appendRemoteAnswer(const QString& text);
    bool isQuestionForCurrentConv(const PendingQuestion& question) const;
    // Marks the question's sheet as shown and asks for it (questionSheetRequested).
    void showQuestionSheet(const PendingQuestion& question);
    static constexpr int kPollIntervalMs = 10000; // the refresh, scaled with Timing
    // The event stream is opened again this long after it ended or failed (scaled with Timing).
    static constexpr int kEventsReopenMs = 5000;
    static constexpr int kQuestionElsewhereMs = 3000;

    // ---- answering questions of digital employees
    // The sheet of `toolCallId` has closed with `outcome` (any closing, resolved elsewhere
    // included). An answer, an own text or a skip marks the question handled first; then the
    // sheet counts as closed and the next waiting question, if any, is asked for; then the
    // answer goes to the server (and, for an own text or a "block-" answer, into the
    // conversation as the user's message). Nothing here raises.
    void questionSheetFinished(const QString& toolCallId, const QuestionSheetOutcome& outcome);
    // ---- sidebar
    // The pane that the pane mode names, built from the lists, the search and the replies.
    SidebarPane sidebarPane() const;
    // The signed-in user's governance switch (the education edition turns off the
    // collaboration ones).
    bool featureEnabled(const char* key) const;
    // A reply of the employee streams here or, as the server reported, runs on there.
    bool isDeStreaming(qint64 digitalEmployeeId) const;
    // The search field changed: sets the search text (trimmed) and asks the directory. A reply
    // for a text that is no longer the search text is dropped; a failure leaves no hits.
    QCoro::Task<void> onSearch(QString text);
    // The keyboard row of the pane by its key ("": the highlight follows the open conversation).
    void setNavRow(const QString& key);
    // Runs what choosing a row does (open a conversation, show a pane, open a panel).
    void runSidebarRow(const SidebarRow& row);
    // A tap on `rows[index]`: its action, then the keyboard row moves there (entry rows: none).
    void tapSidebarRow(const QList<SidebarRow>& rows, int index);
    // An arrow key on the list of `rows`: moves the keyboard row and opens a conversation row;
    // true when the key is the list's (an arrow, even at an end).
    bool onListKey(const QList<SidebarRow>& rows, int key);
    // The intelligence panel: opening it marks the newest time as seen for this user.
    QCoro::Task<void> openIntel();
    void closeIntel();
    // The reception panel, only for a receptionist.
    void openReception();
    void closeReception();
    // Whether the screen has a panel's screen; controls and rows that lead to it follow.
    void setPanelOpenable(WorkbenchPanel panel, bool openable);
    bool panelOpenable(WorkbenchPanel panel) const { return openablePanels_.contains(panel); }

    // ---- the collaborators (see above), which views and tests call themselves
    // Help and feedback: the feedback chat's opening and closing.
    FeedbackOpening& feedback() { return feedback_; }
    // The update banner: the checks, the offer and its dismissal.
    UpdateWatch& updateWatch() { return updateWatch_; }
    // The education edition's grade and track selectors.
    GradeAndTrack& gradeAndTrack() { return gradeAndTrack_; }

    // A transient message bar, only while mounted.
    void showError(const QString& text, int durationMs = kMessageBarMs);
    static constexpr int kMessageBarMs = 4000;

    // The answer sheet of exercises that a finished reply opens; the task ends when the sheet
    // closes. Without a hook no sheet opens.
    using ExerciseSheetHook = std::function<QCoro::Task<void>(QList<Json> exercises)>;
    void setExerciseSheetHook(ExerciseSheetHook hook) { exerciseSheetHook_ = std::move(hook); }

signals:
    void changed(const torvane::WorkbenchChanges& changes);
    void messageShown(const QString& text, int durationMs);
    // A reply's "paper_appended" event, for the paper views that are showing.
    void paperAppended(const torvane::Json& data);
    // A question of a digital employee is to be put to the user in its sheet.
    void questionSheetRequested(const torvane::PendingQuestion& question);
    // The question was resolved (here or elsewhere) while its sheet was shown: close that sheet.
    void questionSheetClosed(const QString& toolCallId);
    // The device channel brought a request to run something here; only while mounted.
    void localToolRequested(const torvane::LocalToolInvoke& invoke);

private:
    // Names a change in the next coalesced notification.
    void touch(WorkbenchAspects aspects, const ChatEntryPtr& row = {}) {
        changes_.add(aspects, row);
    }

    // the shared steps of a switch; gives the new generation
    struct SwitchTo {
        ConvKind kind = ConvKind::de;
        std::optional<DigitalEmployee> de;
        std::optional<Peer> peer;
        std::optional<Group> group;
        std::optional<qint64> convId;
        std::optional<QString> convIdText;
        bool loadingHistory = false;
        std::optional<PaneMode> pane;
    };
    int switchConversation(SwitchTo target);
    // A colleague's or a group's conversation: the switch, the first page when the
    // conversation has an id, then the questions waiting in it. Nothing unless mounted.
    QCoro::Task<void> openWithHistory(SwitchTo target);
    // Empties the rows and the cursor so the next page is the newest again.
    void resetHistory();
    // The open conversation could not be loaded: the message bar and the empty list say why.
    void failLoading(const QString& text);
    // The open conversation has finished loading (its first page, or the attempt).
    void endLoading();
    bool isCurrent(int gen) const { return mounted() && gen == conv_.gen; }
    bool isOpenDe(qint64 digitalEmployeeId) const;

    // sending
    void sendToDe(const QString& raw, const QString& text, std::optional<qint64> appendToPaperId);
    void sendToGroup(const QString& text);
    // The opening of a reply: the user's message with the pending attachments (which it takes
    // from the composer), then `placeholder` under it as the reply's row, and the state busy.
    // Gives the attachments sent (nothing without any).
    std::optional<QList<Attachment>> openReplyRows(const QString& text, Message placeholder);
    Message userRow(const QString& text, const QList<Attachment>& attachments) const;
    void appendEntry(const ChatEntryPtr& entry);
    bool removeEntry(const ChatEntryPtr& entry);
    void serverCancel(QString kind, QString sid);
    void maybeOpenExerciseSheet(const QList<Json>& exercises);

    // The open reply's row is brought up to date with its buffer (see StreamTextSettling);
    // whoever reads or replaces its text calls this first.
    void settleStreamText() const { streamText_.settle(); }
    // Cleans the open conversation's reply buffer into the streaming row; gives the buffer's
    // length, or nothing without a row or a buffer.
    std::optional<qsizetype> fillStreamingRow();

    // The link each collaborator reaches the state through.
    WorkbenchLink link();

    // ours while the workbench is mounted: the render-error view, the device channel's handler
    void installErrorView();
    void restoreErrorView();
    void installLocalToolHandler();
    void removeLocalToolHandler();

    // questions of digital employees: those waiting in the conversation just opened, and the
    // answers' way to the server
    QCoro::Task<void> loadPendingQuestions();
    QCoro::Task<void> submitQuestion(PendingQuestion question, Json answers);
    QCoro::Task<void> submitCustomAnswer(PendingQuestion question, QString text);
    QCoro::Task<void> skipQuestion(PendingQuestion question);
    // Sends a text into the open conversation as if the user had typed it.
    QCoro::Task<void> sendAsUser(QString text);

    // lists: one load of the four lists and the intelligence marker, then their assignment
    QCoro::Task<void> fetchLists(ListLoad mode);
    void setListsLoading(bool loading);

    // live events and reconciliation
    void startEvents();
    // The event stream ended or failed: it is let go and opened again after kEventsReopenMs.
    void onEventsEnded();
    void startPoll();
    void pollTick();
    // Removes the open reply's placeholder while it shows nothing.
    void dropEmptyPlaceholder();
    // Marks the open group reply's row as cut short (its text stays), unless it holds the
    // server's stored copy.
    void markStreamingRowCut();
    // Gives an ended reply's row its time, when it has none yet.
    void stampEndTime(const ChatEntryPtr& entry);
    // The server's whole reply has arrived in a row of its own: the cut row goes.
    void dropCutReply(qint64 digitalEmployeeId, qint64 sid);
    // Replaces the cut row with the server's stored reply when the newest page holds one.
    QCoro::Task<void> takeStoredReply(qint64 digitalEmployeeId, int gen);
    // The cut row of session `sid` when a resumed stream fills it again, else null.
    ChatEntryPtr followedCutRow(qint64 digitalEmployeeId, qint64 sid) const;
    // The open group's cut row when it is still shown.
    ChatEntryPtr shownGroupCutReply() const;
    // Whether a reply cut short here is recorded for this row.
    bool isCutRow(const ChatEntryPtr& entry) const;
    // The row's reply is whole: no recovery is pending for it any more.
    void forgetCutRow(const ChatEntryPtr& entry);
    void setCut(const ChatEntryPtr& entry, bool cut);
    // A reply cut in a conversation without a session (its first message): the session it ran
    // in, from the open conversation (a question may have named it) or else `listed` (the
    // employee's newest session), which the conversation then takes. False while unknown.
    bool adoptCutReplySession(qint64 digitalEmployeeId, std::optional<qint64> listed);
    QCoro::Task<bool> learnCutReplySession(qint64 digitalEmployeeId, int gen);
    // A resumed reply ended without "done": ends it, then reloads its conversation when it is
    // still open at `gen`, or keeps the row of a reply cut short here (reloadAfterResume).
    void resumeEnded(qint64 digitalEmployeeId, qint64 sessionId, int gen);
    // After a resumed reply ended: reloads its conversation when it is still open at `gen`.
    void reloadAfterResume(qint64 digitalEmployeeId, qint64 sessionId, int gen);
    // Puts `copy` in the place of `row` in the rows (by identity).
    void replaceEntry(const ChatEntryPtr& row, const ChatEntryPtr& copy);

    QPointer<AppState> app_;
    bool started_ = false;
    bool disposed_ = false;

    WorkbenchLists lists_;
    EduSettings edu_;
    mutable OpenConversation conv_;
    ComposerState composer_;
    mutable RepliesState replies_;
    QuestionsState questions_;
    PanelsState panels_;
    UpdateState update_;
    SidebarState sidebar_;

    // the refresh and the server's event stream
    QTimer* pollTimer_ = nullptr;    // the 10 s refresh
    StreamHandle eventsSub_;         // the server's event stream
    QTimer* eventsReopen_ = nullptr; // opens it again after it ended
    // Our render-error view; ending it puts back the one installed before.
    std::unique_ptr<ErrorViewInstallation> errorView_;

    // list loads: the one running, and the one asked for meanwhile
    struct ListLoads {
        bool running = false;
        std::shared_ptr<LoadRound> again;
        ListLoad againMode = ListLoad::quiet;
        // The lists as the client last gave them: a refresh that brings the same bytes gets the
        // very same lists back (kept here untouched, so that no edit of the shown ones hides it).
        QList<DigitalEmployee> lastDes;
        QList<Peer> lastPeers;
        QList<Group> lastGroups;
    } listLoads_;

    // history paging: each switch or reload starts a new epoch; at most one page per epoch
    // is on its way
    int historyEpoch_ = 0;
    std::optional<int> historyInFlight_;

    // the streamed reply's pending text (settled from the const readers)
    mutable StreamTextSettling streamText_{[this] { return fillStreamingRow(); }};

    // the message list's scrolling (its controller is let go by dispose())
    MessageListScroll listScroll_{[this] { return mounted(); }};

    // the coalesced notification (closed by dispose())
    ChangeBatch changes_;

    ExerciseSheetHook exerciseSheetHook_;

    // approvals whose decision is on its way (the cards come and go with scrolling)
    QSet<qint64> resolvingApprovals_;

    // panels the screen can open
    QSet<WorkbenchPanel> openablePanels_;

    // the collaborators, each changing its part of the fields above (declared after them)
    FeedbackOpening feedback_{link(), panels_};
    UpdateWatch updateWatch_{link(), update_};
    GradeAndTrack gradeAndTrack_{link(), edu_};
    IntelEntry intelEntry_{link(), sidebar_};
    ReceptionEntry receptionEntry_{link(), sidebar_};
};

} // namespace torvane
