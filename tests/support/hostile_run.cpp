/*
 * Drives one hostile reply through a real client. `open()` starts a fake server thread whose chat
 * API answers employee 2 with the message's script, signs an `AppState` in, shows the workbench
 * and selects that conversation. `receive()` starts the memory and step monitors, sends a message
 * and waits until the reply ends or has been drained from the sockets. `readThrough()` scrolls the
 * reply a page at a time. `show()` repaints on either side of the wait for pending picture
 * decodes. Each of them returns false with the message's name put before the reason.
 */
#include "support/hostile_run.h"

#include "session/app_state.h"
#include "support/signed_in_session.h"
#include "workbench/chat_list/chat_list_view.h"
#include "workbench/chat_list/chat_row_view.h"
#include "workbench/chat_view.h"
#include "workbench/message_body/markdown_view.h"
#include "workbench/message_body/message_body.h"
#include "workbench/message_body/picture_cache.h"
#include "workbench/workbench_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace torvane::testing {

namespace {

// Bytes waiting in the kernel on the loopback connections of `port`, either way (what the
// server sent and the client has not read yet): the queues of /proc/net/tcp.
qint64 loopbackBacklog(quint16 port) {
    // Reads Linux's TCP table. Where it cannot be opened the result is -1, which `receive()` never
    // treats as empty, so only the end of the busy state ends that wait.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    qint64 backlog = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    // The first line is the column header. In each row, fields 1 and 2 are the local and remote
    // addresses as hex IP:port, and field 4 holds the tx:rx queues in hex.
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const auto portOf = [](const QByteArray& address) {
            return address.mid(address.indexOf(':') + 1).toUInt(nullptr, 16);
        };
        // A connection counts when either end is on the port, so both the server's sending socket
        // and the client's receiving socket add their queues.
        if (portOf(fields[1]) != port && portOf(fields[2]) != port)
            continue;
        const QList<QByteArray> queues = fields[4].split(':');
        // For example, a queue field of 00000100:00000020 adds 256 + 32 = 288 bytes.
        backlog +=
            queues.value(0).toLongLong(nullptr, 16) + queues.value(1).toLongLong(nullptr, 16);
    }
    return backlog;
}

bool decodesDone() {
    // `qWaitFor` processes events while it polls, so decodes that finish on the event loop can
    // complete; it gives up after 60 s.
    return QTest::qWaitFor([] { return PictureCache::instance().pendingDecodes() == 0; }, 60000);
}

} // namespace

HostileRun::HostileRun(HostileMessage message, std::chrono::milliseconds stallLimit)
    : message_(std::move(message))
    , stallLimit_(stallLimit) {}

HostileRun::~HostileRun() {
    // The step monitor goes first, so its watchdog is joined before the screen, the session and
    // finally the server thread are torn down.
    steps_.reset();
    screen_.reset();
    session_.reset();
    server_.reset();
}

bool HostileRun::fail(const QString& why) {
    failure_ = message_.name + QStringLiteral(": ") + why;
    return false;
}

bool HostileRun::open() {
    // Empties the process-wide cache, so pictures left from an earlier run are decoded again and
    // counted.
    PictureCache::instance().clear();
    server_ = std::make_unique<FakeServerThread>(
        [reply = message_.reply](FakeTenantServer&, FakeChatApi& chat) {
            chat.replies[2] = reply;
        });
    if (!server_->startServer())
        return fail(QStringLiteral("the fake server did not start"));
    session_ = std::make_unique<AppState>();
    signInAsAdmin(*session_, server_->serverUrl(), server_->token());
    screen_ = std::make_unique<WorkbenchScreen>();
    if (!showWorkbench(*screen_))
        return fail(QStringLiteral("the workbench did not load its lists"));
    WorkbenchScreenState& state = screen_->state();
    std::optional<DigitalEmployee> employee;
    for (const DigitalEmployee& de : state.lists().des) {
        if (de.id == 2)
            employee = de;
    }
    if (!employee)
        return fail(QStringLiteral("digital employee 2 is not listed"));
    // Selecting is awaited synchronously; the history load it starts is then waited for through
    // the `loadingHistory` flag.
    QCoro::waitFor(state.selectDE(*employee));
    if (!QTest::qWaitFor([&] { return !state.conversation().loadingHistory; }, 10000))
        return fail(QStringLiteral("the conversation did not open"));
    QTest::qWait(300); // the conversation has settled on the screen
    return true;
}

bool HostileRun::receive() {
    WorkbenchScreenState& state = screen_->state();
    // Memory and step measurement start only here, after the conversation has opened, so only the
    // sending and the reply are counted.
    memory_.emplace();
    decodesAtStart_ = Picture::decodesRun();
    // From here on, the watchdog aborts the process if the GUI thread stalls for `stallLimit`.
    steps_.emplace(message_.name, stallLimit_);
    state.setComposerText(QStringLiteral("请回复"));
    QCoro::waitFor(state.send());
    if (message_.endsByItself) {
        if (!QTest::qWaitFor([&] { return !state.busy(); }, 60000))
            return fail(QStringLiteral("the reply never ended"));
    } else {
        // Asked on the server's thread through `onServer`. This is true once the last stream has
        // started and has no chunks left to write.
        const auto allSent = [&] {
            bool sent = false;
            server_->onServer([&](FakeTenantServer& server, FakeChatApi&) {
                const auto stream = server.lastStream();
                sent = stream && stream->isStarted() && stream->chunksPending() == 0;
            });
            return sent;
        };
        if (!QTest::qWaitFor(allSent, 60000))
            return fail(QStringLiteral("the server could not send it"));
        // The client reads a stream at its own pace: it has taken everything once nothing has
        // been left in the kernel's queues between it and the server for 300 ms.
        const quint16 port = quint16(QUrl(server_->serverUrl()).port());
        QElapsedTimer emptyFor;
        // For example, a backlog of 0 at 1000 ms and again at 1300 ms, with none between, ends the
        // wait. Any nonzero backlog restarts the 300 ms.
        const bool taken = QTest::qWaitFor(
            [&] {
                if (loopbackBacklog(port) != 0)
                    emptyFor.invalidate();
                else if (!emptyFor.isValid())
                    emptyFor.start();
                return !state.busy() || (emptyFor.isValid() && emptyFor.elapsed() >= 300);
            },
            120000);
        if (!taken)
            return fail(QStringLiteral("the client never took it"));
    }
    QTest::qWait(200);
    return show();
}

bool HostileRun::show() {
    // Paints before and after the wait for decodes, so pictures that finished decoding appear in
    // the second paint.
    screen_->repaint();
    if (!decodesDone())
        return fail(QStringLiteral("its pictures were never decoded"));
    screen_->repaint();
    QCoreApplication::processEvents();
    return true;
}

bool HostileRun::readThrough() {
    ChatListView* list = screen_->chatView()->list();
    if (!QTest::qWaitFor(
            [&] { return !screen_->state().scroll().autoScrolling && !list->isAnimating(); },
            10000))
        return fail(QStringLiteral("the list kept following the reply's end"));
    // A page at a time, less a margin, so every part of the reply comes into view once; finer
    // steps only multiply the waits for a reply that is all text.
    const int step = std::max(250, list->viewport()->height() - 50);
    // Starts at the top of the last item, the reply.
    const int top = list->itemRect(list->itemCount() - 1).top();
    // The loop runs up to one step past `maxOffset`, so its last pass is clamped to `maxOffset`
    // and the end of the list is shown.
    for (int offset = top; offset < list->maxOffset() + step; offset += step) {
        list->setOffset(std::min(offset, list->maxOffset()));
        QTest::qWait(20);
        screen_->repaint();
        if (!decodesDone())
            return fail(QStringLiteral("its pictures were never decoded"));
    }
    return show();
}

qint64 HostileRun::decodes() const {
    // `decodesRun` is a running total for the process; the value taken when `receive()` began is
    // subtracted.
    return Picture::decodesRun() - decodesAtStart_;
}

QString HostileRun::summary() const {
    return QStringLiteral("%1: longest step %2 ms (%3 ms of CPU), %4 MB more at the peak, %5 "
                          "pictures decoded")
        .arg(message_.name)
        .arg(longestStepMs())
        .arg(longestStepCpuMs())
        .arg(peakGrowth() / kMiB)
        .arg(decodes());
}

ChatRowView* HostileRun::replyRow() const {
    const QList<ChatEntryPtr>& entries = screen_->state().conversation().entries;
    // The last entry of the conversation is taken as the reply; null when the conversation is
    // empty.
    return entries.isEmpty() ? nullptr : screen_->chatView()->rowView(entries.last()->key);
}

MarkdownView* HostileRun::replyView() const {
    ChatRowView* row = replyRow();
    if (!row || !row->body() || !row->body()->markdown())
        return nullptr;
    SafeMarkdown* markdown = row->body()->markdown();
    // `showsFallback` decides which view is returned: the plain-text fallback or the markdown
    // view.
    return markdown->showsFallback() ? markdown->fallbackView() : markdown->markdownView();
}

} // namespace torvane::testing
