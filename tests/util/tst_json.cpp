/*
 * Checks that parseJson accepts ordinary JSON and nesting up to kMaxJsonDepth, and rejects
 * malformed text and anything nested deeper. It also checks that brackets inside strings do not
 * count towards the depth, and that any accepted value can be written back by textOf.
 */
#include "util/json.h"

#include <QTest>

using namespace torvane;

namespace {

// Wraps inner in depth '[' and depth ']'; for example nested(3, "1") gives [[[1]]].
QByteArray nested(int depth, const QByteArray& inner = {}) {
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

class JsonTest : public QObject {
    Q_OBJECT
private slots:
    void parseJson_data();
    void parseJson();
    void deeplyNestedReplyCanBeWrittenBack();
};

void JsonTest::parseJson_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    QTest::newRow("object") << QByteArray(R"({"a":[1,{"b":"x"}]})") << true;
    QTest::newRow("scalar root") << QByteArray("7") << true;
    QTest::newRow("not json") << QByteArray("{oops") << false;
    QTest::newRow("at the depth limit") << nested(kMaxJsonDepth) << true;
    QTest::newRow("one level deeper") << nested(kMaxJsonDepth + 1) << false;
    QTest::newRow("very deep") << nested(200000) << false;
    // Brackets inside strings, also after escaped quotes, do not nest.
    QTest::newRow("brackets in a string")
        << nested(kMaxJsonDepth - 1, "\"" + QByteArray(4000, '[') + "\"") << true;
    // The escaped quote does not end the string, so the four '[' after it stay string content and
    // the depth stays one under the limit.
    QTest::newRow("escaped quote keeps the string open")
        << nested(kMaxJsonDepth - 1, R"("\"[[[[")") << true;
}

void JsonTest::parseJson() {
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    QCOMPARE(torvane::parseJson(text).has_value(), parsed);
}

void JsonTest::deeplyNestedReplyCanBeWrittenBack() {
    // Whatever parses can be shown as text without running out of stack.
    const std::optional<Json> value = torvane::parseJson(nested(kMaxJsonDepth));
    QVERIFY(value);
    // Depth d gives d '[' and d ']' with no white space, so the compact text is exactly 2 ×
    // kMaxJsonDepth characters.
    QCOMPARE(textOf(*value).size(), kMaxJsonDepth * 2);
}

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
