// The chat demo data of the fake tenant server: what a newcomer sees after signing in to the
// demo, and what the tests that use the demo data rely on.

#include "support/demo_ids.h"
#include "support/fake_chat_api.h"
#include "support/fake_times.h"
#include "support/test_images.h"

#include <QDate>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace torvane::testing {

using namespace demo;

namespace {

// Pace of the scripted replies: 3 characters every 5 ms. The client renders a growing reply at
// most every 50 ms, so each render adds about 30 characters: the text grows line by line.
constexpr int kTokenChars = 3;
constexpr int kTokenMs = 5;

// This week's sales by region; the sales assistant's table, chart and the group summary all
// come from these figures, so they agree with each other.
struct RegionWeek {
    // Holds UTF-8 bytes, so every use reads it through QString::fromUtf8.
    const char* name;
    int orders;
    double amount;   // 万元
    double lastWeek; // 万元
};
// The order of these entries sets the order of the table rows, the bars from left to right and the
// summary lines.
constexpr RegionWeek kRegions[] = {
    {"华东", 128, 356.4, 318.2},
    {"华南", 96, 241.0, 229.5},
    {"华北", 74, 188.7, 194.5},
};

QString amountText(double amount) {
    return QString::number(amount, 'f', 1);
}

// Rounds the week-on-week change to a whole percent, with a "+" only when it is zero or more. For
// example, 356.4 / 318.2 gives 12.005, so "+12%". 188.7 / 194.5 gives -2.98, which rounds to -3;
// the number brings its own minus sign, so "-3%".
QString changeText(const RegionWeek& region) {
    const int percent = qRound((region.amount / region.lastWeek - 1.0) * 100.0);
    return (percent >= 0 ? QStringLiteral("+") : QString()) + QString::number(percent) + '%';
}

// Gives 128 + 96 + 74 = 298. The group history's stored summary states 298 and 786.1 as literals,
// so it matches these figures. Last week's total of 742.2 against 786.1 is about +5.9%, which the
// texts round to 6%.
int totalOrders() {
    int total = 0;
    for (const RegionWeek& region : kRegions)
        total += region.orders;
    return total;
}

double totalAmount() {
    double total = 0;
    for (const RegionWeek& region : kRegions)
        total += region.amount;
    return total;
}

// The weekly chart of the sales reply: last week's (light) and this week's (dark) amount per
// region as bars over a grid of 100 万元 steps, sent inline as a PNG; the reply's caption names
// the colours. No text in the picture: the server is a console program, without fonts. Returns
// the base64 of the file.
QByteArray weeklyChartPng() {
    // The fill is needed because a new QImage's pixels are not initialised.
    QImage image(480, 220, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0xFF, 0xFF));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 24 px at the left, right and bottom and 16 px at the top, so the baseline is at y =
    // 196 and the top of the plot is at y = 16.
    const QRectF plot(24, 16, 432, 180);
    constexpr double top = 400; // 万元 at the top of the plot
    // Maps an amount linearly onto the plot. For example, 356.4 gives 196 - 180 × 356.4 / 400 ≈
    // 35.6, and 0 gives the baseline. An amount above 400 would be drawn past the top and cut off
    // by the clip.
    const auto yOf = [&](double amount) { return plot.bottom() - plot.height() * amount / top; };

    painter.setPen(QPen(QColor(0xE6, 0xEB, 0xF1), 1));
    // Five lines, at 0, 100, 200, 300 and 400, which fall at y = 196, 151, 106, 61 and 16.
    for (int step = 0; step <= 4; ++step) {
        const double y = yOf(step * 100.0);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    // Bars are filled only, with no outline.
    painter.setPen(Qt::NoPen);
    // Each region gets a slot of 432 / 3 = 144 px, and each bar is 37.44 px wide.
    const double slot = plot.width() / std::size(kRegions);
    const double bar = slot * 0.26;
    const double gap = 8;
    const auto drawBar = [&](double left, double amount, const QColor& colour) {
        QPainterPath path;
        // The rounded rectangle reaches 4 px below the baseline, and the clip cuts that part away.
        // Only the top corners stay rounded, and the bar sits square on the baseline. Clipping is
        // switched off again so that it does not carry over past this bar.
        path.addRoundedRect(QRectF(left, yOf(amount), bar, plot.bottom() - yOf(amount) + 4), 4, 4);
        painter.setClipRect(QRectF(left, plot.top(), bar, plot.height()));
        painter.fillPath(path, colour);
        painter.setClipping(false);
    };
    for (std::size_t i = 0; i < std::size(kRegions); ++i) {
        // Centres the pair of bars in its slot. For example, (144 - 2 × 37.44 - 8) / 2 = 30.56, so
        // the first region's light bar starts at x = 54.56.
        const double left = plot.left() + slot * i + (slot - 2 * bar - gap) / 2;
        drawBar(left, kRegions[i].lastWeek, QColor(0xA9, 0xC1, 0xFB));
        drawBar(left + bar + gap, kRegions[i].amount, QColor(0x2F, 0x6D, 0xF6));
    }
    // Ends painting before the image is encoded.
    painter.end();
    return pngBytes(image).toBase64();
}

QString salesReport() {
    // Qt numbers Monday 1 to Sunday 7, so a Wednesday steps back 2 days and a Sunday steps back 6.
    const QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek());
    // The separator row right-aligns the three number columns in Markdown.
    QString table =
        QStringLiteral("| 区域 | 订单数 | 金额（万元） | 环比 |\n|---|---:|---:|---:|\n");
    for (const RegionWeek& region : kRegions) {
        table += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                     .arg(QString::fromUtf8(region.name))
                     .arg(region.orders)
                     .arg(amountText(region.amount), changeText(region));
    }
    // %1 appears twice, in the heading and in the SQL date, and arg fills every occurrence of the
    // lowest marker. The final multi-argument arg fills %3, %4 and %5 in order. The base64 picture
    // sits in a data URL, so tokenReply sends it as a single frame.
    return QStringLiteral(
               "好的，这是**本周销售周报**（%1 至今）的要点。\n\n"
               "本周全国共成交 **%2 笔**订单，金额 **%3 万元**，比上周增长 6%。华东区继续领跑；"
               "华北区受两家大客户延期交付影响，小幅回落。\n\n"
               "需要关注的三件事：\n\n"
               "- 华东区新签客户 12 家，其中 3 家签了年度框架协议\n"
               "- 华南区回款率 91%，比上周提高 4 个百分点\n"
               "- 华北区有 2 笔合计 46 万元的订单推迟到下周交付\n\n"
               "%4\n"
               "按区域汇总的查询语句，可以直接在 BI 平台里运行：\n\n"
               "```sql\n"
               "SELECT region, COUNT(*) AS orders, SUM(amount) / 10000 AS amount_wan\n"
               "FROM sales_orders\n"
               "WHERE order_date >= DATE '%1'\n"
               "GROUP BY region\n"
               "ORDER BY amount_wan DESC;\n"
               "```\n\n"
               "各区域本周（深蓝）与上周（浅蓝）的金额对比：\n\n"
               "![](data:image/png;base64,%5)\n\n"
               "需要导出 Excel，或者按销售人员拆分明细的话，告诉我就行。")
        .arg(monday.toString(Qt::ISODate))
        .arg(totalOrders())
        .arg(amountText(totalAmount()), table, QString::fromLatin1(weeklyChartPng()));
}

// Builds one line per region, such as "- 华东 128 笔，356.4 万元", under totals taken from the same
// figures.
QString groupSummary() {
    QString lines;
    for (const RegionWeek& region : kRegions) {
        lines += QStringLiteral("- %1 %2 笔，%3 万元\n")
                     .arg(QString::fromUtf8(region.name))
                     .arg(region.orders)
                     .arg(amountText(region.amount));
    }
    return QStringLiteral("本周订单汇总：共 **%1 笔**，金额 **%2 万元**，比上周增长 6%。\n\n%3\n"
                          "明细已经发到各区域负责人的邮箱。")
        .arg(totalOrders())
        .arg(amountText(totalAmount()), lines);
}

// At this pace a 300-character text becomes 100 frames, 5 ms apart, which streams in about half a
// second.
FakeReplyScript pacedReply(const QString& text, const Json& doneExtra = Json::object()) {
    return tokenReply(text, kTokenMs, kTokenChars, doneExtra);
}

} // namespace

// Lists are replaced as a whole. Only history is cleared, while the reply maps and transcripts are
// written per key, so entries a test put under other keys remain.
void FakeChatApi::loadDemoData() {
    digitalEmployees = {
        Json{{"id", kPlatformAssistantXiaoxing},
             {"name", "小星助手"},
             {"description", "平台使用答疑、账号与权限、流程指引"},
             {"role", "平台助手"},
             {"avatar_emoji", "🤖"},
             {"owner_username", "admin"},
             {"last_at", timeAgo(85)},
             {"last_content", "已为您整理开通账号的步骤。"},
             {"is_platform_assistant", true}},
        Json{{"id", kSalesAssistantXiaolin},
             {"name", "销售助理·小林"},
             {"description", "销售数据查询、周报与客户跟进提醒"},
             {"role", "销售"},
             {"avatar_emoji", "📈"},
             {"owner_username", "admin"},
             {"last_at", timeAgo(12)},
             {"last_content", "上个月华东区回款 312.5 万元。"},
             {"is_platform_assistant", false}},
        Json{{"id", kFinanceClerkAcheng},
             {"name", "财务专员·阿诚"},
             {"description", "报销审核、发票核对与付款申请"},
             {"role", "财务"},
             {"avatar_emoji", "💰"},
             {"owner_username", "admin"},
             {"is_platform_assistant", false}},
        Json{{"id", kHrClerkXiaomei},
             {"name", "人事专员·小美"},
             {"description", "入转调离、考勤与培训安排"},
             {"role", "人事"},
             {"avatar_emoji", "🧑‍💼"},
             {"owner_username", "admin"},
             {"is_platform_assistant", false}},
    };
    // Filled before peers, which copy these two records as each peer's "peer" object.
    colleagues = {
        Json{{"id", kLina},
             {"username", "lina"},
             {"display_name", "李娜"},
             {"department", "销售部"},
             {"role", "member"}},
        Json{{"id", kZhangWei},
             {"username", "zhangwei"},
             {"display_name", "张伟"},
             {"department", "生产部"},
             {"role", "member"}},
    };
    // The third session, for the HR employee, is appended further down.
    sessions = {
        Json{{"id", kSalesSession}, {"digital_employee_id", kSalesAssistantXiaolin}},
        Json{{"id", kPlatformAssistantSession},
             {"digital_employee_id", kPlatformAssistantXiaoxing}},
    };
    // Drops every conversation, including any a test added, before the demo ones go in.
    history.clear();
    // The employee list's last_at and last_content for this employee match the answer here, stored
    // at timeAgo(12).
    history[keyOf("de", kSalesSession)] = {
        Json{{"id", kSalesQuestionMessage},
             {"role", "user"},
             {"content", "帮我查一下上个月华东区的回款情况"},
             {"created_at", timeAgo(14)},
             {"sender_id", kAdminWang}},
        Json{{"id", kSalesAnswerMessage},
             {"role", "assistant"},
             {"content", "上个月华东区回款 **312.5 万元**，完成率 94%。\n\n- 已回款客户 42 家\n- "
                         "逾期未回款 3 家，合计 18.6 万元\n\n明细见附件。"},
             {"created_at", timeAgo(12)},
             {"attachments",
              Json::array({Json{{"name", "华东区回款明细.xlsx"},
                                {"key", "demo/huadong-huikuan.xlsx"},
                                {"size", 18432},
                                {"mimeType", "application/vnd.openxmlformats-officedocument."
                                             "spreadsheetml.sheet"}}})}},
    };
    history[keyOf("de", kPlatformAssistantSession)] = {
        Json{{"id", kAssistantQuestionMessage},
             {"role", "user"},
             {"content", "怎么给新同事开通账号？"},
             {"created_at", timeAgo(86)},
             {"sender_id", kAdminWang}},
        Json{{"id", kAssistantAnswerMessage},
             {"role", "assistant"},
             {"content",
              "已为您整理开通账号的步骤：\n\n1. 打开「管理后台 → 成员」\n2. 点击「邀请成员」"
              "并填写手机号\n3. 选择部门与角色后发送邀请"},
             {"created_at", timeAgo(85)}},
    };
    // Each lastContent and lastAt matches the last message of that conversation's history.
    peers = {
        Json{{"conversationId", kLinaChat},
             {"peer", colleagues[0]},
             {"lastContent", "好的，下午三点会议室见"},
             {"lastAt", timeAgo(120)},
             {"unread", 1}},
        Json{{"conversationId", kZhangWeiChat},
             {"peer", colleagues[1]},
             {"lastContent", "这批货周四能发出"},
             {"lastAt", daysAgoAt(1, 16, 5)},
             {"unread", 0}},
    };
    // Messages between people carry an empty role; sender_id and sender_name say who wrote them.
    history[keyOf("peer", kLinaChat)] = {
        Json{{"id", kLinaChatFirstMessage},
             {"role", ""},
             {"content", "娜姐，明天的客户拜访材料准备好了吗？"},
             {"created_at", timeAgo(130)},
             {"sender_id", kAdminWang},
             {"sender_name", "王管理"}},
        Json{{"id", kLinaChatReplyMessage},
             {"role", ""},
             {"content", "好的，下午三点会议室见"},
             {"created_at", timeAgo(120)},
             {"sender_id", kLina},
             {"sender_name", "李娜"}},
    };
    history[keyOf("peer", kZhangWeiChat)] = {
        Json{{"id", kZhangWeiChatMessage},
             {"role", ""},
             {"content", "这批货周四能发出"},
             {"created_at", daysAgoAt(1, 16, 5)},
             {"sender_id", kZhangWei},
             {"sender_name", "张伟"}},
    };
    groups = {
        Json{{"id", kStarProjectGroup},
             {"name", "星辰项目组"},
             {"type", "all"},
             {"last_at", timeAgo(170)},
             {"last_content", "@销售助理·小林 把本周订单汇总发到群里"}},
    };
    history[keyOf("group", kStarProjectGroup)] = {
        Json{{"id", kGroupRequestMessage},
             {"role", ""},
             {"content", "@销售助理·小林 把本周订单汇总发到群里"},
             {"created_at", timeAgo(171)},
             {"sender_id", kLina},
             {"sender_name", "李娜"}},
        Json{{"id", kGroupSummaryMessage},
             {"role", "assistant"},
             {"content", "本周共 298 笔订单，金额 786.1 万元，较上周增长 6%。"},
             {"created_at", timeAgo(170)},
             {"sender_name", "销售助理·小林"}},
    };

    // All four employees get a scripted reply, so none of them falls back to echoing the message.
    replies[kPlatformAssistantXiaoxing] = pacedReply(
        QStringLiteral("可以的，工作台最常用的是这几处：\n\n"
                       "1. **左侧列表**：数字员工、同事和群聊都在这里，有新消息时显示未读数\n"
                       "2. **顶部「任务中心」**：审批、任务看板和通知\n"
                       "3. **输入框**：回车发送，Shift+Enter 换行，截图可以直接粘贴\n\n"
                       "数字员工处理需要您确认的事项（比如采购、付款）时，会在对话里发起审批卡片，"
                       "您在卡片上就能同意或驳回。\n\n"
                       "还有其他问题随时问我 🙂"));
    replies[kSalesAssistantXiaolin] = pacedReply(salesReport());
    replies[kFinanceClerkAcheng] =
        pacedReply(QStringLiteral("本月报销单据的处理情况如下：\n\n"
                                  "| 类型 | 单数 | 金额（元） | 状态 |\n"
                                  "|---|---:|---:|---|\n"
                                  "| 差旅 | 18 | 42,360 | 已付款 |\n"
                                  "| 招待 | 7 | 9,850 | 审核中 |\n"
                                  "| 办公用品 | 12 | 6,120 | 待补发票 |\n\n"
                                  "其中 **3 张办公用品发票**的抬头有误，已经通知申请人重新开具；"
                                  "其余单据预计本周五前付款。"));
    // tokenReply adds the senderName key to the "done" frame, next to "reply".
    groupReplies[kStarProjectGroup] =
        pacedReply(groupSummary(), Json{{"senderName", "销售助理·小林"}});
    unreadCount = 3;
    intelUnread = Json{{"count", 2}, {"latestAt", timeAgo(40)}};
    transcripts[QStringLiteral("demo/voice-1.m4a")] =
        QStringLiteral("明天上午十点开周会，记得带上销售数据。");

    // The HR employee's conversation: a run of proactive reports (folded in the list), and a
    // reply that first raises an approval (the panel's demo approval 101) and then streams.
    sessions.append(Json{{"id", kHrSession}, {"digital_employee_id", kHrClerkXiaomei}});
    history[keyOf("de", kHrSession)] = {
        Json{{"id", kHrQuestionMessage},
             {"role", "user"},
             {"content", "这周入职和考勤有什么需要我关注的？"},
             {"created_at", daysAgoAt(3, 9, 5)},
             {"sender_id", kAdminWang}},
        Json{{"id", kAttendanceReportMessage},
             {"role", "assistant"},
             {"msg_type", "report"},
             {"content", "## 考勤日报\n\n全员 126 人，迟到 **3** 人，请假 2 人。"},
             {"created_at", daysAgoAt(3, 9, 30)}},
        Json{{"id", kOnboardingReportMessage},
             {"role", "assistant"},
             {"msg_type", "report"},
             {"content", "## 入职进度\n\n- 销售部 3 人已签约\n- 生产部 1 人待体检"},
             {"created_at", daysAgoAt(2, 10, 30)}},
        Json{{"id", kTrainingReportMessage},
             {"role", "assistant"},
             {"msgType", "report"},
             {"content", "## 培训安排\n\n新人安全培训定于**周四 14:00**，地点 3 楼培训室。"},
             {"created_at", daysAgoAt(1, 9, 0)}},
    };
    FakeReplyScript hrReply =
        pacedReply(QStringLiteral("已为新同事的设备采购发起审批，请您确认。\n\n"
                                  "本周入职安排如下：\n\n"
                                  "1. **周一**：办理入职手续、领取工牌\n"
                                  "2. **周二**：部门介绍与导师见面\n"
                                  "3. **周四**：新人安全培训\n\n"
                                  "设备到位后我会再提醒您。"));
    // Put ahead of the token frames, so the approval frame is the first thing the stream sends,
    // before any text.
    hrReply.chunks.prepend(
        {20, chat_frames::approval(
                 Json{{"id", kLaptopPurchaseApproval},
                      {"title", "采购申请：20 台办公笔记本"},
                      {"description", "为下周入职的销售新人采购 20 台笔记本电脑，预算 ¥128,000。"},
                      {"action", "purchase_request"},
                      {"status", "pending"}})});
    // Stored only after the prepend, because assigning copies the script into the map.
    replies[kHrClerkXiaomei] = hrReply;
}

} // namespace torvane::testing
