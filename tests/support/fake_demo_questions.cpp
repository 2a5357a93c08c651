/*
 * Seeds the fake chat API with one pending question request for the platform assistant's session,
 * shaped as the JSON the client receives: two questions, the first single-choice with two options,
 * the second multi-select with three.
 */
#include "support/fake_demo_questions.h"

#include "support/demo_ids.h"
#include "support/fake_chat_api.h"

namespace torvane::testing {

void addDemoQuestions(FakeChatApi& chat) {
    const Json request{
        {"questions",
         Json::array(
             {Json{{"header", "账号类型"},
                   {"question", "要为新同事开通哪种账号？"},
                   {"multiSelect", false},
                   {"options", Json::array({Json{{"label", "普通成员"}, {"value", "member"}},
                                            Json{{"label", "部门管理员"}, {"value", "manager"}}})}},
              Json{{"header", "开通的应用"},
                   {"question", "需要开通哪些应用？（可多选）"},
                   {"multiSelect", true},
                   {"options", Json::array({Json{{"label", "审批"}, {"value", "approvals"}},
                                            Json{{"label", "任务看板"}, {"value", "tasks"}},
                                            Json{{"label", "情报"}, {"value", "intel"}}})}}})}};
    // Assignment replaces whatever was pending for that session with this one-element list; the
    // conversation id is the session number written as decimal text.
    chat.pendingQuestions[demo::kPlatformAssistantSession] = {
        Json{{"toolCallId", "demo-account-setup"},
             {"request", request},
             {"conversationId", std::to_string(demo::kPlatformAssistantSession)}}};
}

} // namespace torvane::testing
