/*
 * Checks a streaming reader of a JSON list, readListInText, against a reference reading that
 * parses the whole reply with parseJson and walks the tree. Each table row gives reply text and
 * the outcome expected, stored as the int of a ListText. compareReadings first confirms that the
 * parsed reading finds that outcome, then requires the streamed reading to find the same outcome.
 * The streamed reading must also raise a refusal exactly when the parsed one meets a refused
 * element, and hand out the same elements when a list was read without one. One table looks for
 * the list under the member "items" and the other takes the whole reply as the list. A last test
 * makes the same comparison for typed IntelCard records.
 */
#include "api/chat_records.h"
#include "api/list_text_reader.h"
#include "api/panel_records.h"

#include <QTest>

#include <optional>

using namespace torvane;

namespace {

// Gives `depth` opening brackets followed by as many closing ones, so nested(2) is "[[]]": empty
// arrays nested `depth` levels deep.
QByteArray nested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// What one reading gave: the elements as one list (from the last start of the list), or what
// it raised.
struct Reading {
    // Stays notJson only when readParsed finds the text is not JSON; readStreamed always
    // overwrites it with what readListInText returns or, on a refusal, with read.
    ListText found = ListText::notJson;
    Json elements = Json::array();
    bool raised = false;
};

// Elements that are neither objects nor null are refused, as the record readers do.
// A null `member`: the reply is the list.
Reading readStreamed(const QByteArray& text, const char* member) {
    Reading reading;
    try {
        // The first callback runs at each start of the list and clears what was gathered. When the
        // member appears twice, only the elements of its last list remain, as the row "list given
        // twice: the last" requires.
        reading.found = readListInText(
            text, member, [&] { reading.elements = Json::array(); },
            [&](const Json& element) {
                // This throw stands in for a record reader refusing a scalar. The rows require
                // that a refusal from a list later replaced by another one never surfaces, and
                // that one followed by a cut in the text gives notJson rather than the exception.
                if (!element.is_object() && !element.is_null())
                    throw RecordFormatError(QStringLiteral("element"));
                reading.elements.push_back(element);
            });
    } catch (const RecordFormatError&) {
        reading.found = ListText::read; // raised only for a list read to its end
        reading.raised = true;
    }
    return reading;
}

// The same text parsed into one tree first.
Reading readParsed(const QByteArray& text, const char* member) {
    Reading reading;
    const std::optional<Json> reply = parseJson(text);
    if (!reply)
        return reading;
    // Past the parse the text is JSON, so any early return below means notAList.
    reading.found = ListText::notAList;
    // With a member, the reply must be an object holding that member; without one, the reply
    // itself must be the array, which the next check covers.
    if (member && (!reply->is_object() || !reply->contains(member)))
        return reading;
    const Json& list = member ? (*reply)[member] : *reply;
    if (!list.is_array())
        return reading;
    reading.found = ListText::read;
    // Stops at the first refused element, so elements then holds only those before it.
    // compareReadings ignores elements whenever raised is set, so that prefix is never compared.
    for (const Json& element : list) {
        if (!element.is_object() && !element.is_null()) {
            reading.raised = true;
            break;
        }
        reading.elements.push_back(element);
    }
    return reading;
}

} // namespace

// The first two slots read each table row both ways and compare the results; the third checks the
// typed record reader built on the same streaming reader.
class TestListTextReader : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheParsedReplyDoes_data();
    void readsAsTheParsedReplyDoes();
    void readsTheReplyThatIsTheList_data();
    void readsTheReplyThatIsTheList();
    void recordsAreThoseOfTheParsedReply();

private:
    // The streamed reading agrees with the parsed one, which finds `found`.
    static void compareReadings(const QByteArray& text, const char* member, int found);
};

void TestListTextReader::readsAsTheParsedReplyDoes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("found");

    // ListText values go into the table as int, a type QTest columns take without registering the
    // enum.
    const int read = int(ListText::read);
    const int notAList = int(ListText::notAList);
    const int notJson = int(ListText::notJson);
    QTest::newRow("objects") << QByteArray(R"({"items":[{"id":1,"title":"甲"},{"id":"2"}]})")
                             << read;
    QTest::newRow("members around the list")
        << QByteArray(R"({"total":2,"page":{"items":[9]},"items":[{"a":[1,{"b":null}]}],)"
                      R"("more":[[{"items":[]}]],"x":"y"})")
        << read;
    QTest::newRow("nested values inside an element")
        << QByteArray(R"({"items":[{"tags":[{"k":[1,2.5,true,null]},[]],"meta":{"n":{}}}]})")
        << read;
    QTest::newRow("null element") << QByteArray(R"({"items":[null,{"id":3}]})") << read;
    QTest::newRow("a key twice in an element")
        << QByteArray(R"({"items":[{"id":1,"id":2}]})") << read;
    QTest::newRow("empty list") << QByteArray(R"({"items":[]})") << read;
    QTest::newRow("scalar element refused")
        << QByteArray(R"({"items":[{"id":1},5,{"id":2}]})") << read;
    // The first list holds a scalar that would be refused, yet the expected reading comes from the
    // second list alone, with nothing raised.
    QTest::newRow("list given twice: the last")
        << QByteArray(R"({"items":[{"id":1},7],"items":[{"id":2}]})") << read;
    // A later value of the member that is not an array wins over the earlier list, so the outcome
    // is notAList even though a list was streamed first.
    QTest::newRow("list, then not a list")
        << QByteArray(R"({"items":[{"id":1}],"items":5})") << notAList;
    QTest::newRow("member is an object") << QByteArray(R"({"items":{"id":1}})") << notAList;
    QTest::newRow("member only deeper")
        << QByteArray(R"({"data":{"items":[{"id":1}]}})") << notAList;
    QTest::newRow("no member") << QByteArray(R"({"other":[{"id":1}]})") << notAList;
    QTest::newRow("top is a list") << QByteArray(R"([{"items":[{"id":1}]}])") << notAList;
    QTest::newRow("top is text") << QByteArray(R"("items")") << notAList;
    QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>") << notJson;
    QTest::newRow("empty body") << QByteArray() << notJson;
    // The refused 5 comes before the cut, but the whole reply still counts as not JSON and nothing
    // may be raised.
    QTest::newRow("cut after a refused element")
        << QByteArray(R"({"items":[5,{"id":1},{"id":)") << notJson;
    QTest::newRow("cut in the list") << QByteArray(R"({"items":[{"id":1},{"id":2)") << notJson;
    // A second value after the object means the text is not one JSON document.
    QTest::newRow("text after the object") << QByteArray(R"({"items":[]} {})") << notJson;
    QTest::newRow("ill-formed UTF-8 in a string")
        << QByteArray("{\"items\":[{\"title\":\"\xC3\x28\"}]}") << notJson;
    QTest::newRow("surrogate in UTF-8")
        << QByteArray("{\"items\":[{\"t\":\"\xED\xA0\x80\"}]}") << notJson;
    QTest::newRow("number too large") << QByteArray(R"({"items":[{"n":1e400}]})") << notJson;
    // Depth count: the outer object, the items array and the element object make three levels, and
    // nested(kMaxJsonDepth - 3) adds the rest, for exactly kMaxJsonDepth. The next row adds one
    // more level and must be refused.
    QTest::newRow("as deep as allowed")
        << QByteArray("{\"items\":[{\"a\":" + nested(kMaxJsonDepth - 3) + "}]}") << read;
    QTest::newRow("deeper than allowed")
        << QByteArray("{\"items\":[{\"a\":" + nested(kMaxJsonDepth - 2) + "}]}") << notJson;
    // The over-deep value sits in a member other than the list, so the streaming reader must check
    // the depth of what it skips too.
    QTest::newRow("deep in another member")
        << QByteArray("{\"x\":" + nested(kMaxJsonDepth + 10) + ",\"items\":[]}") << notJson;
}

void TestListTextReader::readsAsTheParsedReplyDoes() {
    QFETCH(QByteArray, text);
    QFETCH(int, found);
    // Every row of this table looks for the list under the member "items".
    compareReadings(text, "items", found);
}

void TestListTextReader::readsTheReplyThatIsTheList_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("found");
    const int read = int(ListText::read);
    const int notAList = int(ListText::notAList);
    const int notJson = int(ListText::notJson);
    QTest::newRow("objects") << QByteArray(R"([{"id":1,"name":"甲"},{"id":"2"}])") << read;
    QTest::newRow("nested values inside an element")
        << QByteArray(R"([{"tags":[{"k":[1,2.5,true,null]},[]],"meta":{"n":{}}},null])") << read;
    // The inner array is neither an object nor null, so both readings reach the end and both
    // raise.
    QTest::newRow("lists inside the list") << QByteArray(R"([[{"id":1}],{"id":2}])") << read;
    QTest::newRow("empty list") << QByteArray("[]") << read;
    QTest::newRow("scalar element refused") << QByteArray(R"([{"id":1},5,{"id":2}])") << read;
    QTest::newRow("an object holding a list") << QByteArray(R"({"items":[{"id":1}]})") << notAList;
    QTest::newRow("null") << QByteArray("null") << notAList;
    QTest::newRow("text") << QByteArray(R"("[]")") << notAList;
    QTest::newRow("a proxy's page") << QByteArray("<html>502 Bad Gateway</html>") << notJson;
    QTest::newRow("cut in the list") << QByteArray(R"([{"id":1},{"id":2)") << notJson;
    QTest::newRow("text after the list") << QByteArray("[] []") << notJson;
    QTest::newRow("ill-formed UTF-8 in a string")
        << QByteArray("[{\"name\":\"\xC3\x28\"}]") << notJson;
    // Here the list is the first level and the element object the second, so nested(kMaxJsonDepth
    // - 2) reaches exactly kMaxJsonDepth.
    QTest::newRow("as deep as allowed")
        << QByteArray("[{\"a\":" + nested(kMaxJsonDepth - 2) + "}]") << read;
    QTest::newRow("deeper than allowed")
        << QByteArray("[{\"a\":" + nested(kMaxJsonDepth - 1) + "}]") << notJson;
}

void TestListTextReader::readsTheReplyThatIsTheList() {
    QFETCH(QByteArray, text);
    QFETCH(int, found);
    // A null member makes both readers take the whole reply as the list.
    compareReadings(text, nullptr, found);
}

void TestListTextReader::compareReadings(const QByteArray& text, const char* member, int found) {
    const Reading parsed = readParsed(text, member);
    QCOMPARE(int(parsed.found), found); // the table itself is right about the text
    const Reading streamed = readStreamed(text, member);
    QCOMPARE(int(streamed.found), found);
    // readParsed only sets raised after finding a list, so for notJson and notAList rows the
    // streamed reading must not raise either.
    QCOMPARE(streamed.raised, parsed.raised);
    // What was handed out counts only when the list was read (it could not be known before).
    if (found == int(ListText::read) && !parsed.raised)
        QCOMPARE(streamed.elements.dump(), parsed.elements.dump());
}

// Reads typed IntelCard records from text, requires them to equal the records read from the parsed
// tree, and then spot-checks a few field conversions.
void TestListTextReader::recordsAreThoseOfTheParsedReply() {
    const QByteArray text = R"({"total":3,"items":[
        {"id":"7","category":"competitor","title":"新品发布","isRead":true,"sourceUrl":null},
        null,
        {"id":8.5,"summary":"摘要","is_bookmarked":true,"extra":{"items":[1]}}]})";
    const QList<IntelCard> streamed = recordsInText<IntelCard>(text, "items");
    QCOMPARE(streamed.size(), 3);
    QCOMPARE(streamed, recordsIn<IntelCard>(*parseJson(text), "items"));
    // The string id "7" comes out as the number 7.
    QCOMPARE(streamed[0].id, 7);
    QVERIFY(streamed[0].isRead);
    // The null element still yields a record, whose category the assertion expects to be
    // "industry".
    QCOMPARE(streamed[1].category, QStringLiteral("industry"));
    // The snake_case key is_bookmarked sets isBookmarked.
    QVERIFY(streamed[2].isBookmarked);

    // A refused element fails the list the same way; anything that is not the list gives none.
    QVERIFY_THROWS_EXCEPTION(RecordFormatError,
                             recordsInText<IntelCard>(R"({"items":[{"id":1},"x"]})", "items"));
    // The refused "x" sits in a list that a later empty one replaces, so nothing is raised and no
    // records come back.
    QVERIFY(recordsInText<IntelCard>(R"({"items":[{"id":1},"x"],"items":[]})", "items").isEmpty());
    // A later null value of the member means there is no list, so the result is empty with no
    // exception.
    QVERIFY(recordsInText<IntelCard>(R"({"items":[{"id":1}],"items":null})", "items").isEmpty());
    QVERIFY(recordsInText<IntelCard>("not json", "items").isEmpty());
}

QTEST_GUILESS_MAIN(TestListTextReader)
#include "tst_list_text_reader.moc"
