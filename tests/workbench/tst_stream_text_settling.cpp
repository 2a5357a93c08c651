// The streamed reply's row is filled at its render cadence: once per wait however many tokens
// came, by the wait itself when nobody reads the row, and never for a read that finds nothing
// new (each fill cleans the whole text).

#include "workbench/model/stream_text_settling.h"

#include <QTest>

using namespace torvane;

class StreamTextSettlingTest : public QObject {
    Q_OBJECT
private slots:
    void fillsOncePerChange_data();
    void fillsOncePerChange();
};

void StreamTextSettlingTest::fillsOncePerChange_data() {
    // Steps: "token" (the text grows), "read" (a reader settles), "wait" (the event loop runs
    // past the first wait), "stop" (disposal).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("fills");
    QTest::newRow("reads without a new token fill nothing")
        << QStringList{"token", "read", "read", "read"} << 1;
    QTest::newRow("the wait fills without a reader") << QStringList{"token", "wait"} << 1;
    QTest::newRow("tokens within one wait fill once")
        << QStringList{"token", "token", "token", "wait", "read"} << 1;
    QTest::newRow("a read leaves nothing for the wait")
        << QStringList{"token", "read", "wait"} << 1;
    QTest::newRow("a token after a fill fills again")
        << QStringList{"token", "read", "token", "wait"} << 2;
    QTest::newRow("stopped: the wait fills nothing") << QStringList{"token", "stop", "wait"} << 0;
    QTest::newRow("nothing streamed: nothing to fill") << QStringList{"read", "wait"} << 0;
}

void StreamTextSettlingTest::fillsOncePerChange() {
    QFETCH(QStringList, steps);
    QFETCH(int, fills);
    int filled = 0;
    qsizetype length = 0;
    StreamTextSettling settling([&]() -> std::optional<qsizetype> {
        ++filled;
        return length;
    });
    for (const QString& step : steps) {
        if (step == QLatin1String("token")) {
            length += 20;
            settling.markDirty(length);
        } else if (step == QLatin1String("read")) {
            settling.settle();
        } else if (step == QLatin1String("wait")) {
            // A short text waits 50 ms.
            QTest::qWait(150);
        } else if (step == QLatin1String("stop")) {
            settling.stop();
        }
    }
    QTRY_COMPARE(filled, fills);
    QTest::qWait(150);
    QCOMPARE(filled, fills); // and no more
}

QTEST_GUILESS_MAIN(StreamTextSettlingTest)
#include "tst_stream_text_settling.moc"
