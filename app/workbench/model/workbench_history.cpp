#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "platform/timing.h"
#include "session/app_state.h"
#include "util/text_helpers.h"

namespace torvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kLoadingWatchdog = 25000ms;
constexpr qsizetype kLoadFailureChars = 300;

QString historyKind(ConvKind kind) {
    switch (kind) {
    case ConvKind::de:
        return QStringLiteral("de");
    case ConvKind::group:
        return QStringLiteral("group");
    case ConvKind::dm:
        break;
    }
    return QStringLiteral("peer");
}

} // namespace

QCoro::Task<void> WorkbenchScreenState::loadHistory(std::optional<int> gen) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_ || !conv_.convId)
        co_return;
    const int g = gen.value_or(conv_.gen);
    if (g != conv_.gen)
        co_return; // the conversation it was meant for is closed already
    // The same page twice at once would be put before the rows twice.
    if (historyInFlight_ == historyEpoch_)
        co_return;
    const int epoch = historyEpoch_;
    historyInFlight_ = epoch;
    conv_.loadingHistory = true;
    touch(WorkbenchAspect::Loading);
    armLoadingWatchdog(g);

    const std::shared_ptr<ApiClient> api = app_->api;
    const QString kind = historyKind(conv_.kind);
    const qint64 id = *conv_.convId;
    const std::optional<qint64> before = conv_.beforeId;
    const Outcome<MessagesPage> page = co_await outcomeOf(api->messages(kind, id, before));
    if (!self)
        co_return;
    if (historyInFlight_ == epoch)
        historyInFlight_.reset();
    // A page of a closed conversation, or of rows that have been reloaded since, leaves no trace.
    if (!isCurrent(g) || epoch != historyEpoch_)
        co_return;

    if (page.ok()) {
        const double offset = listScroll_.offset();
        const bool wasEmpty = conv_.entries.isEmpty();
        QSet<qint64> shown;
        for (const ChatEntryPtr& entry : conv_.entries) {
            if (entry->message && entry->message->id)
                shown.insert(*entry->message->id);
        }
        // The page lists the newest first; rows go oldest first. A message already shown (an
        // event may have brought it before its page) is not shown twice.
        QList<ChatEntryPtr> older;
        const QList<Message>& messages = page.value().messages;
        older.reserve(messages.size());
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            Message message = *it;
            if (message.id) {
                if (shown.contains(*message.id))
                    continue;
                shown.insert(*message.id);
            }
            message.content = shownMessageText(message.content);
            older.append(makeEntry(std::move(message)));
        }
        conv_.entries = older + conv_.entries;
        conv_.hasMore = page.value().hasMore;
        if (!messages.isEmpty() && messages.last().id)
            conv_.beforeId = messages.last().id;
        conv_.knownIds = shown;
        conv_.loadFailure.reset();
        touch(WorkbenchAspect::Entries | WorkbenchAspect::Loading);
        if (wasEmpty)
            scrollToBottom();
        else
            restoreAnchor(offset);
    } else {
        failLoading(QStringLiteral("加载消息失败：") + page.failure());
    }
    endLoading();
}

void WorkbenchScreenState::endLoading() {
    conv_.loadingHistory = false;
    touch(WorkbenchAspect::Loading);
}

void WorkbenchScreenState::armLoadingWatchdog(int gen) {
    QTimer::singleShot(Timing::scaled(kLoadingWatchdog), this, [this, gen] {
        if (!isCurrent(gen) || !conv_.loadingHistory)
            return;
        endLoading();
        failLoading(QStringLiteral("会话加载超时，请点击左侧列表重试"));
    });
}

void WorkbenchScreenState::failLoading(const QString& text) {
    showError(text);
    // Rows shown stay; an empty list says why it is empty (an error body is bounded there).
    conv_.loadFailure = cutText(text, kLoadFailureChars);
    touch(WorkbenchAspect::Loading);
}

} // namespace torvane
