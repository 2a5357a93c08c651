// The coalesced change notification of the workbench model: what one event-loop turn adds comes
// as one notification, a change made while listeners run is not lost, and a closed batch is
// silent.

#include "workbench/model/change_batch.h"

#include <QTest>

using namespace torvane;

namespace {

// One add(): its aspects, the key of a row changed in place (0: none), and when it is made.
struct Add {
    enum When { beforeTurn, inFirstListener, afterClose };
    WorkbenchAspects aspects;
    quint64 row = 0;
    When when = beforeTurn;
};

struct Delivery {
    WorkbenchAspects aspects;
    QSet<quint64> rows;
    bool operator==(const Delivery&) const = default;
};

// How QCOMPARE shows a notification (found by argument-dependent lookup).
char* toString(const Delivery& d) {
    QStringList keys;
    for (const quint64 key : d.rows)
        keys << QString::number(key);
    keys.sort();
    return qstrdup(qPrintable(QStringLiteral("{aspects %1, rows [%2]}")
                                  .arg(int(d.aspects))
                                  .arg(keys.join(QLatin1Char(',')))));
}

} // namespace

Q_DECLARE_METATYPE(QList<Add>)
Q_DECLARE_METATYPE(QList<Delivery>)

class ChangeBatchTest : public QObject {
    Q_OBJECT
private slots:
    void oneNotificationPerTurn_data();
    void oneNotificationPerTurn();
};

void ChangeBatchTest::oneNotificationPerTurn_data() {
    using A = WorkbenchAspect;
    QTest::addColumn<QList<Add>>("adds");
    QTest::addColumn<QList<Delivery>>("expected");
    QTest::newRow("several adds, one notification")
        << QList<Add>{{A::Lists}, {A::Entries}, {A::Composer, 7}, {A::Lists, 9}}
        << QList<Delivery>{{A::Lists | A::Entries | A::Composer | A::Rows, {7, 9}}};
    QTest::newRow("a row alone names the rows")
        << QList<Add>{{{}, 3}} << QList<Delivery>{{A::Rows, {3}}};
    QTest::newRow("added by a listener: the next notification")
        << QList<Add>{{A::Lists},
                      {A::Scroll, 0, Add::inFirstListener},
                      {A::Rows, 4, Add::inFirstListener}}
        << QList<Delivery>{{A::Lists, {}}, {A::Scroll | A::Rows, {4}}};
    QTest::newRow("closed with changes gathered: silent")
        << QList<Add>{{A::Lists}, {A::Entries, 0, Add::afterClose}} << QList<Delivery>{};
}

void ChangeBatchTest::oneNotificationPerTurn() {
    QFETCH(QList<Add>, adds);
    QFETCH(QList<Delivery>, expected);
    ChangeBatch batch;
    const auto add = [&](const Add& a) {
        ChatEntryPtr row;
        if (a.row != 0) {
            row = makeEntry(Message{});
            row->key = a.row;
        }
        batch.add(a.aspects, row);
    };
    QList<Delivery> delivered;
    connect(&batch, &ChangeBatch::ready, this, [&](const WorkbenchChanges& changes) {
        delivered.append({changes.aspects, changes.rows});
        if (delivered.size() == 1) {
            for (const Add& a : adds) {
                if (a.when == Add::inFirstListener)
                    add(a);
            }
        }
    });
    bool closes = false;
    for (const Add& a : adds) {
        if (a.when == Add::beforeTurn)
            add(a);
        closes = closes || a.when == Add::afterClose;
    }
    if (closes) {
        batch.close();
        for (const Add& a : adds) {
            if (a.when == Add::afterClose)
                add(a);
        }
    }
    QVERIFY(delivered.isEmpty()); // nothing before the event loop's next turn
    // Three turns: the notification, the one its listener asked for, and one that must not come.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(delivered, expected);
}

QTEST_GUILESS_MAIN(ChangeBatchTest)
#include "tst_change_batch.moc"
