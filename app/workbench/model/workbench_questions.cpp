/*
 * Handles the questions digital employees ask in the open conversation: it loads the ones still
 * pending, records what the question sheet returned, and sends the answer, the own text or the
 * skip to the server. Three structures share this work. questions_.pending holds each question by
 * its tool call id, questions_.waiting holds the ids in the order they are to be shown, and
 * questions_.handled holds the ids that are settled. shownId and sheetOpen track the single sheet
 * on screen. questionSheetFinished updates all of these before it starts any server call, so the
 * next sheet opens at once. Questions whose id starts with "block-" are answered by sending a user
 * message and then resolving; other questions are answered or withdrawn.
 */
#include "workbench/model/workbench_screen_state.h"

#include "api/outcome.h"
#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/question_payload.h"

namespace torvane {

namespace {

// Such questions take a text answer after a message, not structured answers.
bool isBlockQuestion(const QString& toolCallId) {
    return toolCallId.startsWith(QLatin1String("block-"));
}

// The decimal integer of a conversation id, nothing for any other text.
std::optional<qint64> decimalId(const QString& text) {
    // The digit check rejects text that toLongLong would accept, such as "-5" or "+12".
    if (text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    // ok still catches digit runs too long for qint64, for example twenty nines.
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Withdraws a question; its failure is not looked at (nothing is retried).
QCoro::Task<void> cancelQuietly(std::shared_ptr<ApiClient> client, QString toolCallId) {
    // The call is awaited so the withdrawal finishes inside this task; its result is dropped.
    const Outcome<void> ignored = co_await outcomeOf(client->cancelQuestion(toolCallId));
    Q_UNUSED(ignored);
}

} // namespace

QCoro::Task<void> WorkbenchScreenState::loadPendingQuestions() {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_ || !app_->api)
        co_return;
    QString idText;
    // A digital-employee conversation not yet given a session has empty text here, so nothing is
    // requested.
    if (conv_.kind == ConvKind::de)
        idText = conv_.convIdText.value_or(QString());
    else if (conv_.kind == ConvKind::group && conv_.group)
        idText = QString::number(conv_.group->id);
    else if (conv_.kind == ConvKind::dm && conv_.peer)
        idText = QString::number(conv_.peer->conversationId);
    const std::optional<qint64> conversationId = decimalId(idText);
    if (!conversationId)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    const Outcome<QList<Json>> loaded = co_await outcomeOf(api->pendingQuestions(*conversationId));
    // A failed load shows nothing, and the questions come again at the next load.
    if (!self || !mounted() || !loaded.ok())
        co_return;
    for (const Json& element : loaded.value()) {
        if (!element.is_object())
            continue;
        const QString id = textAt(element, "toolCallId");
        // A question that was recorded earlier but not queued, such as one asked while another
        // conversation was open, is taken up again here.
        if (id.isEmpty() || questions_.handled.contains(id) || questions_.waiting.contains(id))
            continue;
        PendingQuestion question;
        question.toolCallId = id;
        question.request = element.contains("request") ? element["request"] : Json();
        // No deId is set, so a digital-employee question matches only by conversation id or by a
        // running reply.
        question.conversationId = textAt(element, "conversationId");
        questions_.pending[id] = question;
        questions_.waiting.append(id);
        // Only one sheet shows at a time; the questions behind it wait in order.
        if (isQuestionForCurrentConv(question) && !questions_.sheetOpen)
            showQuestionSheet(question);
    }
}

void WorkbenchScreenState::questionSheetFinished(const QString& toolCallId,
                                                 const QuestionSheetOutcome& outcome) {
    const auto record = questions_.pending.find(toolCallId);
    PendingQuestion question;
    if (record != questions_.pending.end())
        question = record->second;
    else
        question.toolCallId = toolCallId;

    // First the question becomes handled, so that the close step below never shows it again.
    using Kind = QuestionSheetOutcome::Kind;
    const QString text = outcome.text.trimmed();
    // A sheet closed without an answer stays unhandled and pending, so it is offered again.
    Kind answer = Kind::dismissed; // still open: asked again when its conversation is opened
    // An own text of "  " trims to empty and stays dismissed. An answer to an id that is already
    // handled also stays dismissed, so nothing is sent twice.
    if (!questions_.handled.contains(toolCallId) &&
        (outcome.kind == Kind::answered || (outcome.kind == Kind::ownText && !text.isEmpty())))
        answer = outcome.kind;
    // A skip always counts, even for a handled id, and its record is dropped.
    if (outcome.kind == Kind::skipped) {
        answer = Kind::skipped;
        questions_.pending.erase(toolCallId);
    }
    if (answer != Kind::dismissed)
        questions_.handled.insert(toolCallId);

    // The close step. Only the sheet still shown may clear the flag: a sheet that a resolution
    // closed may report after the next one has opened.
    if (questions_.shownId == toolCallId) {
        questions_.shownId.reset();
        questions_.sheetOpen = false;
    }
    questions_.waiting.removeAll(toolCallId);
    // The next sheet is the first waiting id that is not handled and still has a record.
    if (mounted() && !questions_.sheetOpen) {
        const auto next =
            std::find_if(questions_.waiting.cbegin(), questions_.waiting.cend(),
                         [this](const QString& id) { return !questions_.handled.contains(id); });
        if (next != questions_.waiting.cend()) {
            if (const auto held = questions_.pending.find(*next); held != questions_.pending.end())
                showQuestionSheet(held->second);
        }
    }

    // The server call starts only after the local state is settled.
    switch (answer) {
    case Kind::answered:
        startDetached(lcWorkbench, "answering a question",
                      submitQuestion(question, outcome.answers));
        break;
    case Kind::ownText:
        startDetached(lcWorkbench, "answering a question in words",
                      submitCustomAnswer(question, text));
        break;
    case Kind::skipped:
        startDetached(lcWorkbench, "skipping a question", skipQuestion(question));
        break;
    case Kind::dismissed:
        break;
    }
}

QCoro::Task<void> WorkbenchScreenState::submitQuestion(PendingQuestion question, Json answers) {
    QPointer<WorkbenchScreenState> self(this);
    if (!app_ || !app_->api)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    if (isBlockQuestion(question.toolCallId)) {
        const QString summary = answerSummary(question.request, answers);
        // An empty summary ends here with nothing sent, although the question is already marked
        // handled.
        if (summary.isEmpty())
            co_return;
        co_await sendAsUser(summary);
        startDetached(
            lcWorkbench, "resolving a block question",
            api->resolveBlockQuestion(question.toolCallId, summary, question.conversationId));
        co_return;
    }
    // A failed answer is shown as an assistant row that holds the failure text.
    const Outcome<void> sent = co_await outcomeOf(
        api->answerQuestion(question.toolCallId, std::move(answers), question.conversationId));
    if (!self || !mounted() || sent.ok())
        co_return;
    Message row;
    row.role = QStringLiteral("assistant");
    row.content = QStringLiteral("⚠️ 提交失败：") + sent.failure();
    appendEntry(makeEntry(std::move(row)));
    scrollToBottom();
}

QCoro::Task<void> WorkbenchScreenState::submitCustomAnswer(PendingQuestion question, QString text) {
    if (!app_ || !app_->api)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    // The server call below does not depend on whether this send went through.
    co_await sendAsUser(text);
    // The server call goes whether or not the text could be sent now: an own text reaches the
    // digital employee as a message, and a normal question is withdrawn.
    if (isBlockQuestion(question.toolCallId)) {
        startDetached(
            lcWorkbench, "resolving a block question",
            api->resolveBlockQuestion(question.toolCallId, text, question.conversationId));
    } else {
        startDetached(lcWorkbench, "withdrawing an answered question",
                      cancelQuietly(api, question.toolCallId));
    }
}

QCoro::Task<void> WorkbenchScreenState::skipQuestion(PendingQuestion question) {
    if (!app_ || !app_->api)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    // A skip that does not reach the server is not retried.
    co_await cancelQuietly(api, question.toolCallId);
}

QCoro::Task<void> WorkbenchScreenState::sendAsUser(QString text) {
    if (!mounted() || text.trimmed().isEmpty())
        co_return;
    // While a reply is busy, the text joins the draft; for example, draft "hi" plus "yes" becomes
    // "hi\nyes".
    if (replies_.busy) {
        // A reply is on its way: the answer waits in the composer instead of being lost.
        const QString draft = composer_.text.trimmed();
        setComposerText(draft.isEmpty() ? text : draft + QLatin1Char('\n') + text);
        showError(QStringLiteral("回复结束后再发送你的回答（已放入输入框）"));
        co_return;
    }
    // Colleague chats send directly; other conversations put the text in the composer before
    // send() runs.
    if (conv_.kind == ConvKind::dm) {
        co_await sendDM(text);
        co_return;
    }
    setComposerText(text);
    co_await send();
}

} // namespace torvane
