#include "workbench/model/workbench_screen_state.h"

#include "api/device_channel.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "workbench/message_body/render_error_view.h"
#include "workbench/model/load_round.h"

#include <algorithm>

namespace torvane {

WorkbenchScreenState::WorkbenchScreenState(QObject* parent)
    : QObject(parent) {
    connect(&changes_, &ChangeBatch::ready, this, &WorkbenchScreenState::changed);
    connect(&listScroll_, &MessageListScroll::jumpButtonChanged, this,
            [this] { touch(WorkbenchAspect::Scroll); });
}

WorkbenchScreenState::~WorkbenchScreenState() {
    dispose();
}

void WorkbenchScreenState::start() {
    if (started_ || disposed_)
        return;
    started_ = true;
    installErrorView();
    app_ = AppState::shared();
    // The workbench belongs to the session of this client. Once the session gives the client up
    // (sign-out, another account) its calls fail as cancelled, and nothing here may act on
    // them; queued, since the session may end from inside one of this state's streams.
    if (app_ && app_->api)
        connect(app_->api.get(), &ApiClient::sessionEnded, this, &WorkbenchScreenState::dispose,
                Qt::QueuedConnection);
    // A profile read after the screen was built (the server was away at start) may bring
    // another edition, another name or other switches: the views look again.
    if (app_)
        connect(app_, &AppState::changed, this, [this] {
            if (mounted())
                touch(WorkbenchAspect::Lists | WorkbenchAspect::Edu);
        });
    // The views listen to their own scroll bar and text field and report to this state.
    startDetached(lcWorkbench, "loading the lists", loadLists(ListLoad::shown));
    startDetached(lcWorkbench, "loading the reception queue", receptionEntry_.load());
    gradeAndTrack_.load();
    startEvents();
    startPoll();
    updateWatch_.start();
    installLocalToolHandler();
    // The first focus (the conversation list) is the screen's, after its first frame.
}

void WorkbenchScreenState::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    changes_.close();
    if (pollTimer_)
        pollTimer_->stop();
    replies_.groupSub.reset();
    for (auto& [id, reply] : replies_.de)
        reply.sub.reset();
    eventsSub_.reset();
    if (eventsReopen_)
        eventsReopen_->stop();
    updateWatch_.stop();
    streamText_.stop();
    listScroll_.attach(nullptr);
    removeLocalToolHandler();
    restoreErrorView();
    // Callers waiting for a list load that will not run now end.
    if (const std::shared_ptr<LoadRound> round = std::move(listLoads_.again))
        round->finish();
    // One-shot delays (watchdogs, scroll steps) are timers owned by this object or its members:
    // each checks mounted() and does nothing, or goes with it.
}

// ---- reading

const OpenConversation& WorkbenchScreenState::conversation() const {
    settleStreamText();
    return conv_;
}

const RepliesState& WorkbenchScreenState::replies() const {
    settleStreamText();
    return replies_;
}

ChatEntryPtr WorkbenchScreenState::streamingEntry() const {
    settleStreamText();
    return replies_.streamingEntry;
}

AppState* WorkbenchScreenState::app() const {
    return app_.data();
}

WorkbenchLink WorkbenchScreenState::link() {
    // Each collaborator is a member: it goes before the state, so `this` holds for it.
    return {[this] { return mounted(); }, [this] { return app(); },
            [this](WorkbenchAspects aspects) { touch(aspects); },
            [this](const QString& text) { showError(text); }};
}

bool WorkbenchScreenState::isEduEdition() const {
    return app_ && app_->edition == QStringLiteral("education");
}

qint64 WorkbenchScreenState::userId() const {
    return app_ && app_->user ? app_->user->id : 0;
}

namespace {

// The name of the first record that `same` picks, else `fallback`; isolated, as every view
// shows it inside a text of its own.
template <typename Record, typename Same>
QString currentName(const QList<Record>& records, Same same, const QString& fallback) {
    const auto it = std::find_if(records.cbegin(), records.cend(), same);
    return isolatedName(it != records.cend() ? it->name : fallback);
}

} // namespace

QString WorkbenchScreenState::chatTitle() const {
    // The partner's name as the lists know it now, so that a renamed partner's new name shows
    // after the next list load; the record of the switch when the lists do not hold it.
    switch (conv_.kind) {
    case ConvKind::de:
        if (conv_.de) {
            const qint64 id = conv_.de->id;
            return currentName(
                lists_.des, [id](const DigitalEmployee& de) { return de.id == id; },
                conv_.de->name);
        }
        return isEduEdition() ? QStringLiteral("老师") : QStringLiteral("数字员工");
    case ConvKind::group:
        if (conv_.group) {
            const qint64 id = conv_.group->id;
            return currentName(
                lists_.groups, [id](const Group& group) { return group.id == id; },
                conv_.group->name);
        }
        return QStringLiteral("群");
    case ConvKind::dm:
        if (conv_.peer) {
            const Peer& open = *conv_.peer;
            return currentName(
                lists_.peers,
                [&open](const Peer& peer) {
                    return open.conversationId >= 1
                               ? peer.conversationId == open.conversationId
                               : open.peerId != 0 && peer.peerId == open.peerId;
                },
                open.name);
        }
        return QStringLiteral("同事");
    }
    return {};
}

bool WorkbenchScreenState::isMine(const Message& message) const {
    if (message.role == QLatin1String("user")) {
        // The live events of groups and colleague chats give every human sender the role
        // "user": there a sender other than the signed-in user is a colleague.
        if (conv_.kind != ConvKind::de && message.senderId && *message.senderId != userId())
            return false;
        return true;
    }
    if (!message.role.isEmpty())
        return false;
    return message.senderId && *message.senderId == userId();
}

bool WorkbenchScreenState::isOpenDe(qint64 digitalEmployeeId) const {
    return conv_.kind == ConvKind::de && conv_.de && conv_.de->id == digitalEmployeeId;
}

void WorkbenchScreenState::showError(const QString& text, int durationMs) {
    if (!mounted())
        return;
    emit messageShown(text, durationMs);
}

void WorkbenchScreenState::setPane(PaneMode pane) {
    if (lists_.pane == pane)
        return;
    lists_.pane = pane;
    touch(WorkbenchAspect::Lists);
}

// ---- composer

void WorkbenchScreenState::setComposerText(const QString& text, int cursor) {
    const int at = cursor < 0 ? static_cast<int>(text.size()) : cursor;
    if (composer_.text == text && composer_.cursor == at)
        return;
    composer_.text = text;
    composer_.cursor = at;
    touch(WorkbenchAspect::Composer);
    // The mention popup follows the text and the cursor.
    onInputChanged();
}

void WorkbenchScreenState::setPendingAttachments(QList<Attachment> attachments) {
    composer_.pendingAttachments = std::move(attachments);
    touch(WorkbenchAspect::Composer);
}

void WorkbenchScreenState::closeMention() {
    composer_.mentionOpen = false;
    composer_.mentionItems.clear();
    composer_.mentionIndex = -1;
    composer_.mentionStart = -1;
    touch(WorkbenchAspect::Composer);
}

bool WorkbenchScreenState::canSend() const {
    return !replies_.busy && !(conv_.kind == ConvKind::group && !conv_.convId);
}

// ---- the render-error view: ours while the workbench exists

void WorkbenchScreenState::installErrorView() {
    if (!errorView_)
        errorView_ = std::make_unique<ErrorViewInstallation>();
}

void WorkbenchScreenState::restoreErrorView() {
    errorView_.reset();
}

// ---- the device channel's handler: ours while the workbench is mounted

void WorkbenchScreenState::installLocalToolHandler() {
    if (!app_ || !app_->api)
        return;
    QPointer<WorkbenchScreenState> self(this);
    app_->api->device().setHandler(this, [self](const LocalToolInvoke& invoke) {
        // A request that comes after the workbench is gone opens nothing.
        if (self && self->mounted())
            emit self->localToolRequested(invoke);
    });
}

void WorkbenchScreenState::removeLocalToolHandler() {
    // Only while it is still ours: a newer workbench may have installed its own.
    if (app_ && app_->api)
        app_->api->device().clearHandler(this);
}

} // namespace torvane
