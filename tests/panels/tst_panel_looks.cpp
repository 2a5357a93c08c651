// What the panels make of the server's values: link targets, payload rows, cancel errors,
// tags, sizes, and which task cards may be decided from the board.

#include "panels/panel_looks.h"

#include <QTest>

using namespace torvane;

// These declarations let std::optional values serve as QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class PanelLooksTest : public QObject {
    Q_OBJECT
private slots:
    void linkTargets_data();
    void linkTargets();
    void payloadRowsKeepTheirOrderAndSkipEmptyValues();
    void cancelErrors_data();
    void cancelErrors();
    void tagsFallBackDifferently();
    void attachmentSizes();
    void quickDecisionsOnlyForApprovalCards_data();
    void quickDecisionsOnlyForApprovalCards();
};

// linkTarget reads "kind:id" links. Kind is stored as an int column so the enum can be compared
// with QCOMPARE.
void PanelLooksTest::linkTargets_data() {
    QTest::addColumn<std::optional<QString>>("link");
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::optional<qint64>>("id");
    using K = LinkTarget::Kind;
    auto row = [](const char* name, const std::optional<QString>& link, K kind,
                  std::optional<qint64> id) { QTest::newRow(name) << link << int(kind) << id; };
    row("approval", QStringLiteral("approval:12"), K::approval, 12);
    row("dm", QStringLiteral("dm:7"), K::dm, 7);
    // The id stops at the second colon. A bad or missing number keeps the kind but leaves no id.
    row("up to the second colon", QStringLiteral("approval:12:x"), K::approval, 12);
    row("no number", QStringLiteral("approval:abc"), K::approval, std::nullopt);
    row("nothing after the colon", QStringLiteral("approval:"), K::approval, std::nullopt);
    // Only plain decimal digits directly after the colon count: hex and a leading space both give
    // no id.
    row("not decimal", QStringLiteral("dm:0x1f"), K::dm, std::nullopt);
    row("blank around", QStringLiteral("dm: 7"), K::dm, std::nullopt);
    row("other kind", QStringLiteral("task:5"), K::none, std::nullopt);
    // The kind prefix must start the link. Text before it makes the link unlinkable.
    row("prefix only inside", QStringLiteral("see approval:5"), K::none, std::nullopt);
    row("none", std::nullopt, K::none, std::nullopt);
}

void PanelLooksTest::linkTargets() {
    QFETCH(std::optional<QString>, link);
    QFETCH(int, kind);
    QFETCH(std::optional<qint64>, id);
    const LinkTarget target = linkTarget(link);
    QCOMPARE(int(target.kind), kind);
    QCOMPARE(target.id, id);
    // linkable depends only on the kind, so "approval:abc" counts as linkable even without an id.
    QCOMPARE(target.linkable(), kind != int(LinkTarget::Kind::none));
}

void PanelLooksTest::payloadRowsKeepTheirOrderAndSkipEmptyValues() {
    // Only the reason and priority rows survive. The x, note, assignee, due_at and owner keys,
    // whose values include the strings "null" and "undefined" and a JSON null, produce no rows.
    // Known keys get display labels, and "high" is translated.
    const Json payload = Json::parse(
        R"({"reason":"超预算","x":"unknown","note":"null","priority":"high","assignee":null,
            "due_at":"undefined","owner":"x"})");
    const QList<QPair<QString, QString>> rows = payloadRows(payload);
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("原因"), QStringLiteral("超预算")},
        {QStringLiteral("优先级"), QStringLiteral("高")}};
    QCOMPARE(rows, expected);

    const QList<QPair<QString, QString>> scalars =
        payloadRows(Json::parse(R"({"note":0,"reason":false,"priority":"urgent"})"));
    const QList<QPair<QString, QString>> shown = {
        {QStringLiteral("备注"), QStringLiteral("0")},
        {QStringLiteral("原因"), QStringLiteral("false")},
        {QStringLiteral("优先级"), QStringLiteral("urgent")}};
    QCOMPARE(scalars, shown);
}

// cancelErrorText finds known error keys anywhere in the text, including inside an HTTP status
// message holding JSON. In the "first key wins" row, task_card_not_found appears earlier in the
// text, yet the already_terminal message is shown, so keys are checked in a fixed order rather
// than by position. Unknown failures get a generic prefix before the raw text.
void PanelLooksTest::cancelErrors_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown");
    QTest::newRow("error field") << "already_terminal"
                                 << "任务已处于终态，无法取消";
    QTest::newRow("in a status text") << R"(HTTP 409: {"error":"no_permission"})"
                                      << "无权限取消该任务";
    QTest::newRow("first key wins") << "task_card_not_found, already_terminal"
                                    << "任务已处于终态，无法取消";
    QTest::newRow("missing card") << "task_card_not_found"
                                  << "任务不存在或已删除";
    QTest::newRow("source") << "unsupported_source_type"
                            << "该来源类型暂不支持取消";
    QTest::newRow("other") << "HTTP 500: oops"
                           << "取消失败：HTTP 500: oops";
}

void PanelLooksTest::cancelErrors() {
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    QCOMPARE(cancelErrorText(failure), shown);
}

// The two taggers fall back differently: an unknown approval status shows the revision label,
// while an unknown task status shows the raw status.
void PanelLooksTest::tagsFallBackDifferently() {
    QCOMPARE(approvalTag(QStringLiteral("revision")).text, QStringLiteral("退回补充"));
    QCOMPARE(approvalTag(QStringLiteral("whatever")).text, QStringLiteral("退回补充"));
    QCOMPARE(approvalTag(QStringLiteral("pending")).colors.text, theme::panel::amber.text);
    QCOMPARE(taskStatusTag(QStringLiteral("queued")).text, QStringLiteral("queued"));
    QCOMPARE(taskStatusTag(QStringLiteral("failed")).text, QStringLiteral("失败"));
    QCOMPARE(taskStatusTag(QStringLiteral("cancelled")).text, QStringLiteral("已取消"));
    QCOMPARE(notificationTile(std::nullopt).mark, QStringLiteral("📌"));
    QCOMPARE(notificationTile(QStringLiteral("mention")).colors.text, theme::panel::gold.text);
}

// Sizes are shown in KB with one decimal: 1536 / 1024 gives 1.5 KB, 0 gives 0.0 KB, and a missing
// size gives no text. progressShare clamps a percentage into 0..1, so 150 gives 1.0 and -5 gives
// 0.0.
void PanelLooksTest::attachmentSizes() {
    QCOMPARE(attachmentSizeText(1536), QStringLiteral("1.5 KB"));
    QCOMPARE(attachmentSizeText(0), QStringLiteral("0.0 KB"));
    QCOMPARE(attachmentSizeText(std::nullopt), std::nullopt);
    QCOMPARE(progressShare(150), 1.0);
    QCOMPARE(progressShare(-5), 0.0);
}

// A quick decision needs both source type "approval" and status waiting_approval. linkedApprovalId
// reads the source id only for approval cards, whatever their status. An unreadable id is still
// offered but yields no approval id.
void PanelLooksTest::quickDecisionsOnlyForApprovalCards_data() {
    QTest::addColumn<QString>("sourceType");
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<std::optional<qint64>>("approvalId");
    QTest::newRow("approval card") << "approval"
                                   << "101"
                                   << "waiting_approval" << true << std::optional<qint64>(101);
    // Its source id names a goal: read as an approval's id it would decide approval 101.
    QTest::newRow("goal card") << "goal"
                               << "101"
                               << "waiting_approval" << false << std::optional<qint64>();
    QTest::newRow("entity task") << "entity_task"
                                 << "7"
                                 << "waiting_approval" << false << std::optional<qint64>();
    QTest::newRow("no longer waiting") << "approval"
                                       << "101"
                                       << "done" << false << std::optional<qint64>(101);
    QTest::newRow("unreadable id") << "approval"
                                   << "abc"
                                   << "waiting_approval" << true << std::optional<qint64>();
}

void PanelLooksTest::quickDecisionsOnlyForApprovalCards() {
    QFETCH(QString, sourceType);
    QFETCH(QString, sourceId);
    QFETCH(QString, status);
    QFETCH(bool, offered);
    QFETCH(std::optional<qint64>, approvalId);
    TaskCard card;
    card.sourceType = sourceType;
    card.sourceId = sourceId;
    card.status = status;
    QCOMPARE(offersQuickDecision(card), offered);
    QCOMPARE(linkedApprovalId(card), approvalId);
}

QTEST_MAIN(PanelLooksTest)
#include "tst_panel_looks.moc"
