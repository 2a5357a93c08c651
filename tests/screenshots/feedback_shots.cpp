/*
 * Renders the "feedback" screenshot. It builds a workbench session against the fake panel server
 * with its demo data and opens the feedback chat for a fresh guest session seeded with an earlier
 * exchange. It then attaches a generated picture, sends a question and waits for the streamed
 * answer. Last, a server event hands the chat over before the window is delivered. Each step that
 * does not reach its expected state returns 1; otherwise the result is whatever deliver returns.
 */
#include "feedback_shots.h"

#include "shot_output.h"

#include "api/api_client.h"
#include "feedback/feedback_chat_model.h"
#include "feedback/feedback_chat_screen.h"
#include "feedback/feedback_input.h"
#include "support/demo_ids.h"
#include "support/fake_panel_api.h"
#include "support/fake_workbench_session.h"
#include "support/test_images.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace torvane::testing {

bool isFeedbackShot(const QString& name) {
    return name == QLatin1String("feedback");
}

int feedbackShot(const QString&, const QString& out) {
    WorkbenchSession session(1.0);
    FakePanelApi panelApi(session.server);
    panelApi.loadDemoData();
    // A short per-token delay on the fake server, so the answer arrives as a stream.
    panelApi.tokenDelayMs = 5;
    const FeedbackSession guest = QCoro::waitFor(session.app->api->feedbackSession());
    // The earlier exchange of this user, with a colleague's reply.
    panelApi.guestSession(guest.sessionId)->messages =
        panelApi.guestSession(demo::kEarlierGuestSession)->messages;
    FeedbackChatScreen screen(session.app->api, guest, [] {});
    screen.resize(windowSize());
    screen.show();
    // The history must finish loading first, or the sent question could land before the copied
    // messages.
    if (!QTest::qWaitFor([&] { return !screen.model().loadingHistory(); }, 10000))
        return 1;
    // A screenshot of the broken table goes along with the question.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("周报截图.png"));
    QFile file(picture);
    // An empty write counts as failure too, since the upload needs a real PNG on disk.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(pngBytes(320, 180, QColor(120, 160, 230))) <= 0)
        return 1;
    file.close();
    QCoro::waitFor(screen.model().upload(picture));
    // Exactly one pending attachment must result, so the question goes out with the picture.
    if (screen.model().pending().size() != 1)
        return 1;
    screen.input()->setPlainText(QStringLiteral("升级到 3.2.1 后，导出的周报里表格边框消失了。"));
    if (!screen.model().send(screen.input()->toPlainText()))
        return 1;
    screen.input()->clear();
    // Waits until the list holds at least five messages and no stream or send is still running,
    // which means the answer has fully arrived.
    if (!QTest::qWaitFor(
            [&] {
                return screen.model().messages().size() >= 5 && !screen.model().streamingId() &&
                       !screen.model().sending();
            },
            10000))
        return 1;
    // A "timeout_handoff" event with a notice pushed on the guest session; the shot waits until
    // the model reports the handover.
    panelApi.pushGuestEvent(guest.sessionId, Json{{"message", "正在为您联系技术支持…"}},
                            "timeout_handoff");
    if (!QTest::qWaitFor([&] { return screen.model().handedOver(); }, 5000))
        return 1;
    QTest::qWait(300);
    return deliver(screen, out);
}

} // namespace torvane::testing
