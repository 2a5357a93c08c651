#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

// The ids of the fake tenant server's demo data, by what each record is. The demo data defines
// its records with these names and the tests that pick a demo record use them, so a test says
// which record it means and the data cannot drift away from the tests.
namespace torvane::testing::demo {

// Users of the tenant directory. Colleagues, senders and commenters carry the same ids.
inline constexpr qint64 kAdminWang = 1;        // 王管理, "admin" of star-mfg: the signed-in user
inline constexpr qint64 kLina = 2;             // 李娜, "lina", 销售部
inline constexpr qint64 kZhangWei = 3;         // 张伟, "zhangwei", 生产部: a colleague only
inline constexpr qint64 kTeacherChen = 101;    // 陈老师, "teacher" of bright-school
inline constexpr qint64 kSupportStaffZhou = 7; // 技术支持小周, who answered the earlier guest

// Digital employees.
inline constexpr qint64 kPlatformAssistantXiaoxing = 1; // 小星助手, the platform assistant
inline constexpr qint64 kSalesAssistantXiaolin = 2;     // 销售助理·小林
inline constexpr qint64 kFinanceClerkAcheng = 3;        // 财务专员·阿诚: no conversation yet
inline constexpr qint64 kHrClerkXiaomei = 4;            // 人事专员·小美
inline constexpr qint64 kMathTeacherWang = 11; // 初二数学老师·王老师 of bright-school

// Conversations with the digital employees (sessions).
inline constexpr qint64 kSalesSession = 101;             // with 销售助理·小林
inline constexpr qint64 kPlatformAssistantSession = 102; // with 小星助手
inline constexpr qint64 kHrSession = 103;           // with 人事专员·小美: the folded reports
inline constexpr qint64 kMathTeacherSession = 1101; // with 初二数学老师·王老师

// Direct conversations with colleagues.
inline constexpr qint64 kLinaChat = 11;     // with 李娜, one unread
inline constexpr qint64 kZhangWeiChat = 12; // with 张伟

// Groups.
inline constexpr qint64 kStarProjectGroup = 21; // 星辰项目组

// Messages of the conversations above, oldest first in each.
inline constexpr qint64 kSalesQuestionMessage = 1; // "帮我查一下上个月华东区的回款情况"
inline constexpr qint64 kSalesAnswerMessage = 2;       // the reply with the spreadsheet
inline constexpr qint64 kAssistantQuestionMessage = 3; // "怎么给新同事开通账号？"
inline constexpr qint64 kAssistantAnswerMessage = 4;
inline constexpr qint64 kLinaChatFirstMessage = 5; // "娜姐，明天的客户拜访材料准备好了吗？"
inline constexpr qint64 kLinaChatReplyMessage = 6; // "好的，下午三点会议室见"
inline constexpr qint64 kZhangWeiChatMessage = 7;  // "这批货周四能发出"
inline constexpr qint64 kGroupRequestMessage = 8; // "@销售助理·小林 把本周订单汇总发到群里"
inline constexpr qint64 kGroupSummaryMessage = 9;
inline constexpr qint64 kHrQuestionMessage = 31;
inline constexpr qint64 kAttendanceReportMessage = 32; // 考勤日报
inline constexpr qint64 kOnboardingReportMessage = 33; // 入职进度
inline constexpr qint64 kTrainingReportMessage = 34;   // 培训安排 ("msgType")
inline constexpr qint64 kTeacherExercisesQuestionMessage = 9101;
inline constexpr qint64 kTeacherExercisesMessage = 9102; // the two loose exercises
inline constexpr qint64 kTeacherPaperQuestionMessage = 9103;
inline constexpr qint64 kTeacherPaperMessage = 9104; // the practice paper
inline constexpr qint64 kTeacherExamQuestionMessage = 9105;
inline constexpr qint64 kTeacherExamMessage = 9106; // the exam

// Approvals.
inline constexpr qint64 kLaptopPurchaseApproval = 101; // 采购申请：20 台办公笔记本, pending
inline constexpr qint64 kContractSealApproval = 102; // 合同盖章：远航物流, pending
inline constexpr qint64 kCustomerEmailApproval = 103; // 对外发送邮件, pending, not ours to decide
inline constexpr qint64 kTravelExpenseApproval = 98; // 差旅报销, approved
inline constexpr qint64 kEventBudgetApproval = 97;   // 预算调整：市场活动, rejected
inline constexpr qint64 kArticleApproval = 96; // 发布公众号文章, sent back for revision

// Task board cards.
inline constexpr qint64 kSalesLeadsTask = 201;      // 整理 Q3 销售线索, running
inline constexpr qint64 kLaptopPurchaseTask = 202;  // of the laptop purchase approval
inline constexpr qint64 kContractSealTask = 203;    // of the contract seal approval
inline constexpr qint64 kWeeklyBriefTask = 204;     // 生成周报, done
inline constexpr qint64 kPriceWatchTask = 205;      // 竞品价格监控, cancelled
inline constexpr qint64 kCrmSyncTask = 206;         // 同步 CRM 客户数据, failed
inline constexpr qint64 kContractPaymentTask = 207; // 跟进远航物流合同回款, running

// Inbox notifications.
inline constexpr qint64 kNewApprovalNotice = 501; // 新的审批：采购 20 台办公笔记本, unread
inline constexpr qint64 kApprovalCommentNotice = 502;  // 李娜评论了审批, unread ("is_read")
inline constexpr qint64 kReturnedApprovalNotice = 503; // 审批被退回
inline constexpr qint64 kMentionNotice = 504;          // 李娜在私聊中提到了你
inline constexpr qint64 kQuotaAlertNotice = 505;       // 数字员工额度即将用完
inline constexpr qint64 kApprovedNotice = 506;         // 审批已通过：差旅报销, read
inline constexpr qint64 kMaintenanceNotice = 507;      // 系统维护通知, read ("read_at")
inline constexpr qint64 kWeeklyReportNudge = 508;      // 试试让数字员工帮你写周报
// The colleague chat the mention notice links to, one the lists do not show.
inline constexpr qint64 kMentionedChat = 5;

// Intelligence cards.
inline constexpr qint64 kMesPriceCutCard = 301;     // 云智造下调报价, competitor, unread
inline constexpr qint64 kFactoryPolicyCard = 302;   // 智能工厂行动方案, read and bookmarked
inline constexpr qint64 kServicePraiseCard = 303;   // 售后响应获好评
inline constexpr qint64 kManualComplaintCard = 304; // 说明书难懂; its id is sent as text
inline constexpr qint64 kPmiCard = 305;             // 制造业 PMI, no link
inline constexpr qint64 kFundingRoundCard = 306;    // 衡石工业融资, read

// The analyst's consultations.
inline constexpr qint64 kCompetitorsConsultation = 1; // 最值得关注的竞品有哪些？
inline constexpr qint64 kSubsidyConsultation = 2;     // 智能工厂补贴政策解读
inline constexpr qint64 kPricingConsultation = 3;     // 华东区报价应对
inline constexpr qint64 kNextConsultation = 4;        // the id a new one gets

// Reception: the desk's sessions, their visitors' session ids, and the leads.
// 陈先生 of 远航物流, waiting for a person.
inline constexpr QLatin1String kChenReception("rs-1001");
inline constexpr QLatin1String kVisitor7781Reception("rs-1002"); // 访客 7781, new, after-sales
inline constexpr QLatin1String kZhaoReception("rs-1003"); // 赵女士 of 蓝湾科技, served by 王管理
inline constexpr QLatin1String kLiuReception("rs-0999"); // 刘工 of 北辰机械, resolved
inline constexpr QLatin1String kChenVisitor("v-8f3a21");
inline constexpr QLatin1String kVisitor7781("v-77c0d9");
inline constexpr QLatin1String kZhaoVisitor("v-1b2e44");
inline constexpr QLatin1String kLiuVisitor("v-0a0a01");
inline constexpr QLatin1String kSunVisitor("v-5d6e71"); // 孙经理 of 恒远汽配, the hot lead
inline constexpr QLatin1String kSunLead("lead-31");
inline constexpr QLatin1String kZhouLead("lead-30"); // 周女士 of 清禾食品

// The guest help chat's earlier session, answered by a person.
inline constexpr qint64 kEarlierGuestSession = 9000;
inline constexpr QLatin1String kEarlierGuestToken("guest-demo-9000");

// Exercises of the maths teacher.
inline constexpr qint64 kLinearFunctionExercise = 1;  // single choice, in a reply and the bank
inline constexpr qint64 kQuadraticExercise = 2;       // multiple choice, in a reply and the bank
inline constexpr qint64 kParallelLinesExercise = 11;  // judge, practice paper
inline constexpr qint64 kPythagorasExercise = 12;     // fill in, practice paper
inline constexpr qint64 kTriangleAnglesExercise = 13; // single choice with a figure, practice
inline constexpr qint64 kLinearEquationExercise = 21; // single choice, exam, 30 points
inline constexpr qint64 kFactoringExercise = 22;      // fill in, exam, 30 points
inline constexpr qint64 kCongruenceExercise = 23;     // short answer, exam, 40 points
inline constexpr qint64 kOppositeNumberExercise = 31; // single choice, bank
inline constexpr qint64 kMonomialDegreeExercise = 32; // judge, bank

// Papers, wrong questions and reported exercises of the education tenant.
inline constexpr qint64 kGeometryPracticePaper = 7; // 八年级数学 · 几何基础练习
inline constexpr qint64 kUnitExamPaper = 8; // 八年级数学 · 第二单元小测, 40 minutes
inline constexpr qint64 kPythagorasWrongQuestion = 501;
inline constexpr qint64 kQuadraticWrongQuestion = 502;
inline constexpr qint64 kTriangleAnglesFlag = 1; // "答案错误"
inline constexpr qint64 kMonomialDegreeFlag = 2; // "解析不清"
inline constexpr qint64 kNextFlag = 3;           // the id a new report gets

} // namespace torvane::testing::demo

namespace torvane::testing {

// `text` with the ids put in for %1, %2 and on, for a route or body that names demo records.
template <typename... Ids> QString withIds(const char* text, const Ids&... ids) {
    QString out = QString::fromUtf8(text);
    ((out = out.arg(ids)), ...);
    return out;
}

} // namespace torvane::testing
