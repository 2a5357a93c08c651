/*
 * Tests how deStyleFor gives a digital employee an icon, accent and background colour by matching
 * keywords, and how deAvatarFor lets the employee's own avatar emoji replace that icon while
 * keeping the colours. The employee helper builds the record from a name, description,
 * instructions and emoji, and hex renders colours so that a failed compare shows readable values.
 * The rows pin each of the fifteen keyword rows and the precedence: the name is searched first,
 * then the description and instructions together with the earlier row winning, and the robot with
 * the technology colours when nothing matches.
 */
#include "ui/de_style.h"

#include <QTest>

using namespace torvane;

namespace {

DigitalEmployee employee(const QString& name, const QString& description = {},
                         std::optional<QString> systemPrompt = {},
                         std::optional<QString> avatarEmoji = {}) {
    DigitalEmployee e;
    e.name = name;
    e.description = description;
    e.systemPrompt = std::move(systemPrompt);
    e.avatarEmoji = std::move(avatarEmoji);
    return e;
}

// Pads to eight hex digits, then upper-cases the whole string, x included: 0xFF3F51B5 becomes
// "0XFF3F51B5". Both sides of each compare go through it, so only the digits decide.
QString hex(QRgb colour) {
    return QStringLiteral("0x%1").arg(colour, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class DeStyleTest : public QObject {
    Q_OBJECT
private slots:
    void styleByKeywords_data();
    void styleByKeywords();
    void avatarEmojiReplacesIcon_data();
    void avatarEmojiReplacesIcon();
};

void DeStyleTest::styleByKeywords_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<std::optional<QString>>("systemPrompt");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<uint>("accent");
    QTest::addColumn<uint>("background");
    using T = std::optional<QString>;

    // every row of the table, found through the name
    QTest::newRow("1 technology") << "运维工程师"
                                  << "" << T() << "💻" << 0xFF3F51B5u << 0xFFE8EAF6u;
    QTest::newRow("2 legal") << "律师小助"
                             << "" << T() << "⚖️" << 0xFF283593u << 0xFFE8EAF6u;
    QTest::newRow("3 finance") << "报销专员"
                               << "" << T() << "💰" << 0xFF00897Bu << 0xFFE0F2F1u;
    QTest::newRow("4 people") << "HR Bot"
                              << "" << T() << "👤" << 0xFF00796Bu << 0xFFE0F2F1u;
    QTest::newRow("5 office") << "办公用品管家"
                              << "" << T() << "📋" << 0xFF546E7Au << 0xFFECEFF1u;
    QTest::newRow("6 adviser") << "战略参谋"
                               << "" << T() << "🧭" << 0xFF00838Fu << 0xFFE0F7FAu;
    QTest::newRow("7 secretary") << "秘书"
                                 << "" << T() << "📝" << 0xFF6A1B9Au << 0xFFF3E5F5u;
    QTest::newRow("8 operations") << "增长黑客"
                                  << "" << T() << "📈" << 0xFFEF6C00u << 0xFFFBE9E7u;
    QTest::newRow("9 marketing") << "品牌官"
                                 << "" << T() << "📢" << 0xFFD81B60u << 0xFFFCE4ECu;
    QTest::newRow("10 sales") << "线索跟进"
                              << "" << T() << "🏪" << 0xFF5D4037u << 0xFFEFEBE9u;
    QTest::newRow("11 service") << "客服"
                                << "" << T() << "🎧" << 0xFF0097A7u << 0xFFE0F7FAu;
    QTest::newRow("12 design") << "UX 设计"
                               << "" << T() << "🎨" << 0xFF8E24AAu << 0xFFF3E5F5u;
    QTest::newRow("13 data") << "BI 看板"
                             << "" << T() << "📊" << 0xFF3949ABu << 0xFFE8EAF6u;
    QTest::newRow("14 purchasing") << "供应链协调"
                                   << "" << T() << "📦" << 0xFF6D4C41u << 0xFFEFEBE9u;
    QTest::newRow("15 training") << "学习伙伴"
                                 << "" << T() << "🎓" << 0xFF2E7D32u << 0xFFE8F5E9u;

    // precedence
    QTest::newRow("the name wins over the description")
        << "IT小助手"
        << "负责法务合规与财务报销" << T("你是律师") << "💻" << 0xFF3F51B5u << 0xFFE8EAF6u;
    // The name's match on row 11 beats the description's match on row 1, so the name is searched
    // on its own before the rest.
    QTest::newRow("the name wins even over an earlier row in the description")
        << "客服小美"
        << "技术支持" << T() << "🎧" << 0xFF0097A7u << 0xFFE0F7FAu;
    QTest::newRow("no keyword in the name: the description")
        << "小法"
        << "负责合同审查与风险提示" << T() << "⚖️" << 0xFF283593u << 0xFFE8EAF6u;
    // "it" is found inside "with", so keywords match as substrings, not whole words.
    QTest::newRow("English description: 'it' inside 'with'")
        << "Helper"
        << "Works with everyone" << T() << "💻" << 0xFF3F51B5u << 0xFFE8EAF6u;
    QTest::newRow("instructions alone")
        << "小王"
        << "" << T("你负责招聘与面试") << "👤" << 0xFF00796Bu << 0xFFE0F2F1u;
    // The description matches row 11 and the instructions row 1, and row 1 wins, so the two are
    // searched as one text in which the lower row number wins.
    QTest::newRow("description and instructions: the earlier row wins")
        << "小王"
        << "客服" << T("你是技术专家") << "💻" << 0xFF3F51B5u << 0xFFE8EAF6u;
    // 助理 is a keyword of both rows 5 and 7, and the earlier row 5 takes it.
    QTest::newRow("rows 5 and 7 share 助理: row 5")
        << "总经理助理"
        << "" << T() << "📋" << 0xFF546E7Au << 0xFFECEFF1u;
    QTest::newRow("rows 5 and 7 share 文秘: row 5")
        << "小张"
        << "文秘" << T() << "📋" << 0xFF546E7Au << 0xFFECEFF1u;
    QTest::newRow("case ignored in the description")
        << "小李"
        << "DEVOPS 值守" << T() << "💻" << 0xFF3F51B5u << 0xFFE8EAF6u;
    // The description and instructions are joined with a blank, giving "ah rb"; joined without one
    // they would read "ahrb" and match the "hr" of row 4.
    QTest::newRow("no keyword across the blank between description and instructions")
        << "小赵"
        << "ah" << T("rb") << "🤖" << 0xFF3F51B5u << 0xFFE8EAF6u;
    QTest::newRow("nothing matches: the robot")
        << "数字员工"
        << "" << T() << "🤖" << 0xFF3F51B5u << 0xFFE8EAF6u;
}

void DeStyleTest::styleByKeywords() {
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(std::optional<QString>, systemPrompt);
    QFETCH(QString, icon);
    QFETCH(uint, accent);
    QFETCH(uint, background);

    const DeStyle style = deStyleFor(employee(name, description, systemPrompt));
    QCOMPARE(style.icon, icon);
    QCOMPARE(hex(style.accent), hex(accent));
    QCOMPARE(hex(style.background), hex(background));
}

// A trimmed emoji of the employee's own replaces the icon. The robot, padded or not, blanks, an
// empty string or no emoji all fall back to the keyword icon, here the finance row's 💰.
void DeStyleTest::avatarEmojiReplacesIcon_data() {
    QTest::addColumn<std::optional<QString>>("avatarEmoji");
    QTest::addColumn<QString>("icon");
    using T = std::optional<QString>;

    QTest::newRow("own emoji, trimmed") << T(" 🦊 ") << "🦊";
    QTest::newRow("emoji with a variation selector") << T("❤️") << "❤️";
    QTest::newRow("the robot is no own avatar") << T("🤖") << "💰";
    QTest::newRow("padded robot") << T("\t🤖 ") << "💰";
    QTest::newRow("blanks") << T("   ") << "💰";
    QTest::newRow("empty") << T("") << "💰";
    QTest::newRow("none") << T() << "💰";
}

void DeStyleTest::avatarEmojiReplacesIcon() {
    QFETCH(std::optional<QString>, avatarEmoji);
    QFETCH(QString, icon);

    // The name 财务助手 selects the finance row, whose colours must stay the same whatever emoji is
    // given.
    const DigitalEmployee finance = employee("财务助手", "", {}, avatarEmoji);
    const DeStyle avatar = deAvatarFor(finance);
    QCOMPARE(avatar.icon, icon);
    QCOMPARE(hex(avatar.accent), hex(0xFF00897Bu));
    QCOMPARE(hex(avatar.background), hex(0xFFE0F2F1u));
}

QTEST_GUILESS_MAIN(DeStyleTest)
#include "tst_de_style.moc"
