/*
 * Picks a digital employee's icon and colours from a fixed table of role keywords. deStyleFor
 * lowers the name and searches the table through rowMatching. Only when no keyword hits does it
 * search the description joined with the system prompt. deAvatarFor starts from that style and
 * swaps in the employee's own emoji. The table is built on the first call, and its row order
 * decides which role wins when keywords of several rows appear.
 */
#include "ui/de_style.h"

using namespace Qt::Literals::StringLiterals;

namespace torvane {

namespace {

// The fallback icon; deAvatarFor also treats an avatar equal to it as no avatar, so a matched
// role's icon is kept over it.
const QString kRobot = QStringLiteral("🤖");

// The first row with a keyword inside `text`; nothing when no row has one.
const DeRoleStyle* rowMatching(const QString& text) {
    // Rows are tried in table order and keywords in row order, so the first hit in that order
    // wins, not the longest keyword or the one earliest in the text.
    for (const DeRoleStyle& row : deRoleStyles()) {
        for (const QString& keyword : row.keywords) {
            if (text.contains(keyword))
                return &row;
        }
    }
    return nullptr;
}

} // namespace

const QList<DeRoleStyle>& deRoleStyles() {
    // Keywords are plain substrings: "it" also matches inside "with". Rows 5 and 7 share two
    // keywords; the earlier row wins.
    static const QList<DeRoleStyle> rows{
        // indigo
        {{u"it"_s, u"技术"_s, u"运维"_s, u"研发"_s, u"开发"_s, u"工程"_s, u"程序员"_s, u"测试"_s,
          u"架构"_s, u"devops"_s, u"云"_s},
         u"💻"_s,
         0xFF3F51B5u,
         0xFFE8EAF6u},
        // dark indigo
        {{u"法务"_s, u"合规"_s, u"法律"_s, u"法规"_s, u"律师"_s, u"协议"_s, u"条款"_s, u"风险"_s},
         u"⚖️"_s,
         0xFF283593u,
         0xFFE8EAF6u},
        // teal
        {{u"财务"_s, u"会计"_s, u"税务"_s, u"报销"_s, u"出纳"_s, u"对账"_s, u"发票"_s, u"付款"_s,
          u"预算"_s, u"费控"_s},
         u"💰"_s,
         0xFF00897Bu,
         0xFFE0F2F1u},
        // dark teal
        {{u"人事"_s, u"人力"_s, u"hr"_s, u"招聘"_s, u"考勤"_s, u"假期"_s, u"绩效"_s, u"薪酬"_s,
          u"面试"_s, u"入职"_s},
         u"👤"_s,
         0xFF00796Bu,
         0xFFE0F2F1u},
        // blue grey
        {{u"行政"_s, u"后勤"_s, u"综合"_s, u"办公室"_s, u"文秘"_s, u"助理"_s, u"会议室"_s,
          u"公告"_s, u"接待"_s, u"办公用品"_s},
         u"📋"_s,
         0xFF546E7Au,
         0xFFECEFF1u},
        // dark cyan
        {{u"顾问"_s, u"咨询"_s, u"战略"_s}, u"🧭"_s, 0xFF00838Fu, 0xFFE0F7FAu},
        // dark purple
        {{u"秘书"_s, u"助理"_s, u"文秘"_s}, u"📝"_s, 0xFF6A1B9Au, 0xFFF3E5F5u},
        // orange
        {{u"运营"_s, u"增长"_s}, u"📈"_s, 0xFFEF6C00u, 0xFFFBE9E7u},
        // pink
        {{u"市场"_s, u"品牌"_s, u"公关"_s}, u"📢"_s, 0xFFD81B60u, 0xFFFCE4ECu},
        // dark brown
        {{u"销售"_s, u"商务"_s, u"业务"_s, u"客户"_s, u"商机"_s, u"订单"_s, u"营销"_s, u"线索"_s,
          u"售后"_s},
         u"🏪"_s,
         0xFF5D4037u,
         0xFFEFEBE9u},
        // cyan
        {{u"客服"_s, u"服务"_s, u"支持"_s}, u"🎧"_s, 0xFF0097A7u, 0xFFE0F7FAu},
        // purple
        {{u"设计"_s, u"ui"_s, u"ux"_s}, u"🎨"_s, 0xFF8E24AAu, 0xFFF3E5F5u},
        // indigo
        {{u"数据"_s, u"分析"_s, u"bi"_s}, u"📊"_s, 0xFF3949ABu, 0xFFE8EAF6u},
        // brown
        {{u"采购"_s, u"供应链"_s, u"库存"_s}, u"📦"_s, 0xFF6D4C41u, 0xFFEFEBE9u},
        // green
        {{u"培训"_s, u"学习"_s}, u"🎓"_s, 0xFF2E7D32u, 0xFFE8F5E9u},
    };
    // A function-local static, built once on the first call and the same object every time, so the
    // row pointers rowMatching returns stay valid.
    return rows;
}

DeStyle deStyleFor(const DigitalEmployee& employee) {
    // Keywords are lower case ("devops", "hr"), so the name is lowered first. Example: "HR
    // Assistant" becomes "hr assistant", misses the first three rows and hits "hr" in the fourth;
    // "Writer" becomes "writer", which contains "it" and takes the first row.
    const DeRoleStyle* row = rowMatching(employee.name.toLower());
    if (!row) {
        const QString about =
            employee.description + QLatin1Char(' ') + employee.systemPrompt.value_or(QString());
        row = rowMatching(about.toLower());
    }
    if (!row)
        return DeStyle{0xFFE8EAF6u, 0xFF3F51B5u, kRobot};
    // DeRoleStyle stores accent before background and DeStyle the reverse, so the fields are
    // picked by name here.
    return DeStyle{row->background, row->accent, row->icon};
}

DeStyle deAvatarFor(const DigitalEmployee& employee) {
    DeStyle style = deStyleFor(employee);
    // Trimmed so an avatar with stray spaces still compares equal to kRobot, and a blank one
    // counts as none.
    const QString emoji = employee.avatarEmoji.value_or(QString()).trimmed();
    if (!emoji.isEmpty() && emoji != kRobot)
        style.icon = emoji;
    return style;
}

} // namespace torvane
