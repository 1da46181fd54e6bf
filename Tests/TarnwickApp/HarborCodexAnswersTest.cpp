// The notch companion's Codex answers over a fake state bridge and a fake
// injector: which requests are typed, what is sent back, and what is
// remembered.
#include "Tarnwick/UI/Companion/HarborCodexAnswers.h"

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using nlohmann::json;
using Outcome = HarborCodexAnswers::Outcome;

const std::string noPane = HarborCodexAnswers::noPaneError;

// The panes, the Codex bindings and the bridge's connection as the flow sees
// them; what it types and sends is recorded.
struct FakeWorld {
    std::vector<CodexStateBridge::Candidate> candidates;
    // Pane ID to the thread its terminal UI is connected to, kept apart from candidates so that a
    // test can make the two disagree.
    std::map<std::string, std::string> connectedThreads;
    // Only the pointer tells one pane from another: livePane hands it out as a pointer to const
    // void, so the int cannot be read there.
    std::map<std::string, std::shared_ptr<int>> panes;
    std::set<std::string> codexPanes;
    bool connected = true;

    // One call of the type service, held open. Nothing calls done until a test does, so the
    // request stays in flight until then.
    struct Typing {
        CodexQuestionAnswer answer;
        std::string pane;
        std::function<bool()> stillValid;
        AgentInjector::Completion done;
    };
    std::vector<Typing> typed;
    std::vector<json> sent;

    // Pane P1 runs Codex, bound to thread T1 with its terminal UI connected.
    void bindP1() {
        candidates = {{.paneID = "P1", .threadId = "T1", .tuiConnected = true}};
        connectedThreads["P1"] = "T1";
        // Makes a new object at each call, so binding P1 a second time looks like another pane
        // under the same ID.
        panes["P1"] = std::make_shared<int>(1);
        codexPanes.insert("P1");
    }

    // The lambdas keep this and read the fields at each call, so changes made after
    // HarborCodexAnswers is built are seen. The FakeWorld must stay in place and outlive it, hence
    // world is declared first in the tests.
    HarborCodexAnswers::Services services() {
        return {
            .candidates = [this] { return candidates; },
            .connectedThreadId = [this](const std::string& id) -> std::optional<std::string> {
                const auto it = connectedThreads.find(id);
                if (it == connectedThreads.end()) return std::nullopt;
                return it->second;
            },
            .livePane = [this](const std::string& id) -> std::shared_ptr<const void> {
                const auto it = panes.find(id);
                return it == panes.end() ? nullptr : it->second;
            },
            .runsCodex = [this](const std::string& id) { return codexPanes.contains(id); },
            .connected = [this] { return connected; },
            .type =
                [this](const CodexQuestionAnswer& a, const std::string& pane, std::function<bool()> valid,
                       AgentInjector::Completion done) {
                    typed.push_back({a, pane, valid, done});
                },
            .send = [this](const std::string& text) { sent.push_back(json::parse(text)); },
        };
    }
};

// The default thread is the one bindP1 binds. In nlohmann brace lists, pairs that start with a
// string make an object, while the plain strings A and B stay an array.
std::string request(const std::string& id, const std::string& thread = "T1") {
    return json{
        {"requestId", id}, {"threadId", thread}, {"question", "Which?"}, {"options", {"A", "B"}}, {"answer", "A"}}
        .dump();
}

// Replies are compared as parsed JSON: key order does not matter, but error must be there even
// when it is empty.
json result(const std::string& id, bool accepted, const std::string& error) {
    return {{"requestId", id}, {"accepted", accepted}, {"error", error}};
}

// Fields a row leaves out are empty: without finish no typing is completed, without after nothing
// is sent later.
struct Case {
    const char* name;
    std::function<void(FakeWorld&)> arrange;
    std::vector<std::string> before;  // requests sent before typing ends
    // How the first typing ends, when one started.
    std::optional<Outcome> finish;
    std::vector<std::string> after;  // requests sent afterwards
    std::size_t typed;
    std::vector<json> sent;
};

TEST(HarborCodexAnswers, RequestsTypedRepliedAndRemembered) {
    const Case cases[] = {
        {.name = "no pane bound to the thread: the fixed error, again without typing",
         .arrange = [](FakeWorld&) {},
         .before = {"r1", "r1"},
         .typed = 0,
         .sent = {result("r1", false, noPane), result("r1", false, noPane)}},
        {.name = "bound pane whose terminal UI disconnected",
         .arrange =
             [](FakeWorld& w) {
                 w.bindP1();
                 w.connectedThreads.clear();
                 w.candidates[0].tuiConnected = false;
             },
         .before = {"r1"},
         .typed = 0,
         .sent = {result("r1", false, noPane)}},
        {.name = "bound pane connected to another thread",
         .arrange =
             [](FakeWorld& w) {
                 w.bindP1();
                 // The candidate still says T1 while the connection says T2. The binding alone is
                 // not enough to type; the connected thread has to match too.
                 w.connectedThreads["P1"] = "T2";
             },
         .before = {"r1"},
         .typed = 0,
         .sent = {result("r1", false, noPane)}},
        {.name = "bound pane no longer live",
         .arrange =
             [](FakeWorld& w) {
                 w.bindP1();
                 w.panes.clear();
             },
         .before = {"r1"},
         .typed = 0,
         .sent = {result("r1", false, noPane)}},
        {.name = "bound pane no longer runs Codex",
         .arrange =
             [](FakeWorld& w) {
                 w.bindP1();
                 w.codexPanes.clear();
             },
         .before = {"r1"},
         .typed = 0,
         .sent = {result("r1", false, noPane)}},
        {.name = "repeated while typing: one result, for the first; again later: the same, nothing typed",
         .arrange = [](FakeWorld& w) { w.bindP1(); },
         .before = {"r1", "r1", "r1"},
         .finish = Outcome{.accepted = true},
         .after = {"r1"},
         .typed = 1,
         .sent = {result("r1", true, ""), result("r1", true, "")}},
        {.name = "the injector's refusal is remembered and sent",
         .arrange = [](FakeWorld& w) { w.bindP1(); },
         .before = {"r1"},
         .finish = Outcome{.accepted = false, .error = AgentInjector::messages::noScreen},
         .after = {"r1"},
         .typed = 1,
         .sent = {result("r1", false, AgentInjector::messages::noScreen),
                  result("r1", false, AgentInjector::messages::noScreen)}},
        {.name = "an empty error is sent as the empty string",
         .arrange = [](FakeWorld& w) { w.bindP1(); },
         .before = {"r1"},
         .finish = Outcome{.accepted = false, .error = ""},
         .typed = 1,
         .sent = {result("r1", false, "")}},
        {.name = "other requests go their own way while one types",
         .arrange = [](FakeWorld& w) { w.bindP1(); },
         .before = {"r1", "r2"},
         .finish = Outcome{.accepted = true},
         .typed = 2,
         .sent = {result("r1", true, "")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        c.arrange(world);
        HarborCodexAnswers answers(world.services());
        // Sent back to back before any done call, so a repeat meets a request still in flight.
        // With r1 three times, only the first is typed and the repeats add no reply of their own.
        for (const auto& id : c.before) answers.receive(request(id));
        if (c.finish) {
            // The next lines read typed[0], so an empty list has to stop here. ASSERT leaves the
            // whole test, and later rows do not run.
            ASSERT_FALSE(world.typed.empty());
            EXPECT_EQ(world.typed[0].pane, "P1");
            EXPECT_EQ(world.typed[0].answer.answer, "A");
            // Ends only the first typing. In the row with r1 and r2 the second stays open, which
            // is why two typings give one result.
            world.typed[0].done(c.finish->accepted, c.finish->error);
        }
        for (const auto& id : c.after) answers.receive(request(id));
        EXPECT_EQ(world.typed.size(), c.typed);
        EXPECT_EQ(world.sent, c.sent);
    }
}

// No pane is bound here, so a request that could be read would be answered with noPane, as in the
// table above. An empty sent list therefore shows that the text was dropped before the pane
// lookup.
TEST(HarborCodexAnswers, TextThatIsNoAnswerGetsNoReply) {
    FakeWorld world;
    HarborCodexAnswers answers(world.services());
    json missingOptions = json::parse(request("r1"));
    missingOptions.erase("options");
    json numericId = json::parse(request("r1"));
    numericId["requestId"] = 7;
    // The last text is not valid UTF-8; receive has to return normally for it instead of letting a
    // parse error out.
    for (const std::string text : {std::string(), std::string("not json"), std::string("[]"), std::string("{}"),
                                   missingOptions.dump(), numericId.dump(), std::string("\xff\xfe{")})
        answers.receive(text);
    EXPECT_TRUE(world.sent.empty());
    EXPECT_EQ(answers.rememberedCount(), 0u);
}

TEST(HarborCodexAnswers, RemembersAtMost128OutcomesThenOnlyTheLatest) {
    FakeWorld world;
    HarborCodexAnswers answers(world.services());
    // With no pane bound each request fails at once, so its outcome is stored without a typing to
    // finish.
    for (int i = 1; i <= 128; ++i) answers.receive(request("r" + std::to_string(i)));
    EXPECT_EQ(answers.rememberedCount(), 128u);
    EXPECT_TRUE(answers.remembered("r1").has_value());
    // The full store is emptied, not trimmed by one: after 128 outcomes the next leaves a count of
    // 1.
    answers.receive(request("r129"));
    EXPECT_EQ(answers.rememberedCount(), 1u);
    EXPECT_EQ(answers.remembered("r129"), (Outcome{.accepted = false, .error = noPane}));
    EXPECT_FALSE(answers.remembered("r1").has_value());
    // A forgotten request is new again: looked up and answered afresh.
    world.bindP1();
    // Were the first outcome still remembered, the old error would be sent again and nothing
    // typed, although the pane is now there.
    answers.receive(request("r1"));
    EXPECT_EQ(world.typed.size(), 1u);
    EXPECT_TRUE(answers.inFlight("r1"));
}

TEST(HarborCodexAnswers, TypingGoesOnOnlyWhileTheBindingHolds) {
    FakeWorld world;
    world.bindP1();
    HarborCodexAnswers answers(world.services());
    answers.receive(request("r1"));
    ASSERT_EQ(world.typed.size(), 1u);
    const auto valid = world.typed[0].stillValid;
    EXPECT_TRUE(valid());

    const std::pair<const char*, std::function<void(FakeWorld&)>> breaks[] = {
        {"the companion disconnected", [](FakeWorld& w) { w.connected = false; }},
        {"another pane took the id", [](FakeWorld& w) { w.panes["P1"] = std::make_shared<int>(2); }},
        {"the pane closed", [](FakeWorld& w) { w.panes.clear(); }},
        {"the terminal UI moved to another thread", [](FakeWorld& w) { w.connectedThreads["P1"] = "T2"; }},
        {"Codex left the pane", [](FakeWorld& w) { w.codexPanes.clear(); }},
    };
    for (const auto& [name, breakIt] : breaks) {
        SCOPED_TRACE(name);
        const auto saved = world.panes;
        breakIt(world);
        EXPECT_FALSE(valid());
        // bindP1 repairs the candidates, thread and Codex entry but makes a new pane object, which
        // would count as another pane. The saved pointers must go back after it, and connected is
        // set separately because bindP1 leaves it alone.
        world.bindP1();
        world.panes = saved;
        world.connected = true;
        // The check is made afresh at each call: an earlier false does not stick once the binding
        // is back.
        EXPECT_TRUE(valid());
    }
}

}  // namespace
}  // namespace tarnwick
