#pragma once

namespace torvane::testing {

class FakeChatApi;

// The demo's open question: the platform assistant (session 102) asks which accounts to open,
// so that opening its conversation shows the question sheet. Only the demo server adds it; the
// tests that open that conversation expect no question.
void addDemoQuestions(FakeChatApi& chat);

} // namespace torvane::testing
