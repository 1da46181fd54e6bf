#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <vector>

#include "Tarnwick/Core/Suggest/LocalAgentNL.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

// Every announced state, in order, as the prompt bar's sprite sees them.
struct Announcements {
    explicit Announcements(LocalAgentNL& service) {
        QObject::connect(&service, &LocalAgentNL::presentationDidChange,
                         [this](const QString& state) { states.push_back(state.toStdString()); });
    }
    // Runs the event loop until `count` announcements came; the cap only
    // ends a failing test.
    bool waitFor(std::size_t count) {
        QElapsedTimer waited;
        waited.start();
        while (states.size() < count && waited.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return states.size() >= count;
    }
    // Lets every queued announcement arrive.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    std::vector<std::string> states;
};

TEST(LocalAgentNL, PresentationFollowsOnlyTheCurrentGeneration) {
    LocalAgentNL service;
    Announcements seen(service);
    const auto first = service.beginPresentation("thinking");
    const auto second = service.beginPresentation("thinking");
    EXPECT_EQ(second, first + 1);
    // Events and ends of the older run change nothing and post nothing.
    service.notePhase("running", first);
    service.noteProgress(first);
    service.endPresentation(first);
    EXPECT_EQ(service.presentationState(), "thinking");
    service.notePhase("running", second);
    EXPECT_EQ(service.presentationState(), "running");
    // Progress announces though the phase stays.
    service.noteProgress(second);
    service.endPresentation(second);
    EXPECT_EQ(service.presentationState(), "running") << "the phase outlives its presentation";
    ASSERT_TRUE(seen.waitFor(5));
    seen.settle();
    EXPECT_EQ(seen.states, (std::vector<std::string>{"thinking", "thinking", "running", "running", "running"}));
}

TEST(LocalAgentNL, CancelWithNothingRunningPostsOneChange) {
    LocalAgentNL service;
    service.beginPresentation("thinking");
    Announcements seen(service);
    seen.settle();
    seen.states.clear();
    service.cancel();
    ASSERT_TRUE(seen.waitFor(1));
    seen.settle();
    EXPECT_EQ(seen.states.size(), 1u);
}

TEST(LocalAgentNL, SilenceReadsStalledUntilTheNextEvent) {
    LocalAgentNL service;
    service.setStallAfter(std::chrono::milliseconds(300));
    Announcements seen(service);
    const auto generation = service.beginPresentation("running");
    // The re-check announces once the silence passed the threshold.
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.states, (std::vector<std::string>{"running", "stalled"}));
    EXPECT_EQ(service.presentationState(), "stalled");
    service.noteProgress(generation);
    EXPECT_EQ(service.presentationState(), "running");
    // An ended presentation is not re-checked: after progress and end, a
    // second presentation's re-check is the only one that comes.
    service.endPresentation(generation);
    const auto next = service.beginPresentation("thinking");
    ASSERT_TRUE(seen.waitFor(6));
    EXPECT_EQ(seen.states,
              (std::vector<std::string>{"running", "stalled", "running", "running", "thinking", "stalled"}));
    service.endPresentation(next);
}

TEST(LocalAgentNL, PromptIsTheInstructionThenTheMaskedRequest) {
    const std::string& instruction = LocalAgentNL::instructionPrompt();
    EXPECT_EQ(instruction.size(), 901u);
    EXPECT_TRUE(instruction.starts_with("あなたはターミナル内アシスタント。"));
    EXPECT_TRUE(instruction.ends_with("\n\nユーザー依頼: "));
    EXPECT_NE(instruction.find("\n   {\"kind\":\"answer\""), std::string::npos);
    EXPECT_EQ(LocalAgentNL::prompt("how much disk is free here"), instruction + "how much disk is free here");
    // A credential pasted into the request never reaches the agent's service.
    const std::string bearer = test::randomFrom(test::alnum, 30, 41);
    EXPECT_EQ(LocalAgentNL::prompt("curl with Bearer " + bearer), instruction + "curl with Bearer ⟨token⟩");
}

TEST(LocalAgentNL, ArgumentsAndChildPath) {
    EXPECT_EQ(
        LocalAgentNL::arguments("claude", "P"),
        (std::vector<std::string>{"-p", "P", "--allowedTools", "Bash", "--output-format", "stream-json", "--verbose"}));
    EXPECT_EQ(LocalAgentNL::arguments("codex", "P"),
              (std::vector<std::string>{"exec", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral",
                                        "--json", "P"}));
    struct Case {
        std::string agentFolder, merged, expected;
    };
    const Case cases[] = {
        {"/home/a/bin", "/usr/bin:/bin", "/usr/local/bin:/home/a/bin:/usr/bin:/bin"},
        {"/home/a/bin", "/opt/homebrew/bin:/usr/local/bin::/home/a/bin:/opt/homebrew/sbin:/bin",
         "/usr/local/bin:/home/a/bin:/bin"},
        {"/usr/local/bin", "", "/usr/local/bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalAgentNL::childPath(c.agentFolder, c.merged), c.expected) << c.merged;
}

TEST(LocalAgentNL, OnlyPlainNamesAreLookedUp) {
    LocalAgentNL service;
    // These would otherwise run in the login shell's command line.
    for (const char* name : {"", "codex; touch /tmp/x", "$(id)", "-v", "a b", "x\ny"})
        EXPECT_EQ(service.resolveBinary(name), std::nullopt) << name;
}

}  // namespace
}  // namespace tarnwick
