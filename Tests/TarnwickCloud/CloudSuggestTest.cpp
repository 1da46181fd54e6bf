// The suggestion client against the stand-in: what leaves (masked, in the
// ledger first), the throttles on the cloud clock, the 401 silence and the
// candidate filters of each mode.
#include "Tarnwick/Core/Cloud/CloudSuggest.h"

#include <set>

#include <gtest/gtest.h>

#include "FakeCloud.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Cloud/CloudLedger.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeCloud;

// Two differently shaped secrets: one has a known prefix, the other is plain random characters.
// The tests plant them in command output, queries and candidates, then check that they are masked
// or refused.
const std::string openAIKey = "sk-proj-Q7vLm2Xr9TbK4wYp8NcJ3dHf";
const std::string randomKey = "Zq8Xr2Lm9Vb4Nc7Kd1Fs6Hg3Jt5Wy0PaQeRuTiOo";  // 40 characters

// Builds the outcome of a finished command. By default it has no output, no secrets and no working
// folder, so a test names just the parts it depends on.
CommandOutcome failure(std::string cmd, std::int64_t exit, std::vector<std::string> tail = {}, SecretMap secrets = {},
                       std::optional<std::string> cwd = std::nullopt) {
    CommandOutcome o;
    o.cmd = std::move(cmd);
    o.exit = exit;
    o.tail = std::move(tail);
    o.secretMap = std::move(secrets);
    o.cwd = std::move(cwd);
    return o;
}

class CloudSuggestTest : public testing::Test {
protected:
    CloudSuggestTest() {
        Keychain::useBackend(std::make_unique<FileKeychainBackend>(folder / "data/keychain.json"), "file");
        Keychain::set("cloudToken", "T");
        FakeCloud::reset({{"tokens", {{"T", {{"email", "a@b.test"}, {"tier", "pro"}}}}}});
        AppSettings::writeBool("cloudSuggest", true);
        TWDebugLog::setCaptureForTesting([this](std::string_view line) { log.emplace_back(line); });
    }
    // The log capture, the keychain backend and the cloud clock are shared by the whole process.
    // They are put back before the members go, since the capture holds `this` and writes into
    // `log`.
    ~CloudSuggestTest() override {
        TWDebugLog::setCaptureForTesting(nullptr);
        Keychain::useBackend(nullptr, "");
        CloudClock::reset();
    }

    static void script(const std::string& mode, const json& candidates, int status = 200) {
        FakeCloud::control({{"suggest", {{mode, {{"status", status}, {"candidates", candidates}}}}}});
    }
    // Turns the callback into a return value. The outer optional tells whether the callback has
    // run, the inner one is its result, so "answered with nothing" differs from "no answer yet". A
    // timeout fails the expectation and then also gives nullopt. `reply` and `command` work the
    // same way.
    std::optional<FailureSuggestion> fix(const CommandOutcome& outcome) {
        std::optional<std::optional<FailureSuggestion>> out;
        client.suggest(outcome, [&](auto s) { out = s; });
        EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }));
        return out.value_or(std::nullopt);
    }
    std::optional<std::string> reply(const std::string& screen) {
        std::optional<std::optional<std::string>> out;
        client.replySuggest(screen, AgentKind::claude, [&](auto r) { out = r; });
        EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }));
        return out.value_or(std::nullopt);
    }
    std::optional<std::string> command(const std::string& query) {
        std::optional<std::optional<std::string>> out;
        client.nlCommand(query, folder.path(), [&](auto c) { out = c; });
        EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }));
        return out.value_or(std::nullopt);
    }
    static std::size_t sent() { return FakeCloud::requests("POST", "/api/suggest").size(); }
    // Looks for `line` as a part of any line logged since the fixture was built, so an earlier
    // call in the same test can satisfy it too.
    bool logged(const std::string& line) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(line) != l.npos; });
    }

    test::TempFolder folder;
    test::ScopedEnv env{
        {{"XDG_CONFIG_HOME", folder / "config"}, {"XDG_DATA_HOME", folder / "data"}, {"HOME", folder / "home"}}};
    CloudLedger ledger{folder / "cloud-ledger.json"};
    std::vector<json> improve;
    CloudSuggest client{ledger, [this](const std::string& n, const json& p) { improve.push_back({{n, p}}); }};
    std::vector<std::string> log;
};

// The sudo candidate is skipped although its confidence is the highest. The second one comes back
// trimmed, and its confidence rises from 0.72 to 0.9.
TEST_F(CloudSuggestTest, AFailedCommandGoesMaskedIntoTheLedgerAndTheSafeCorroboratedFixComesBack) {
    const std::string home = folder.mkdir("home");
    script("shell_failure", {{{"text", "sudo git status"}, {"why", "root"}, {"confidence", 0.99}},
                             {{"text", "  git status "}, {"why", "typo"}, {"confidence", 0.72}}});
    // The output tail holds both keys and a path below the home folder, and the working folder is
    // the home folder itself. This gives the masking three things to catch in one request.
    const CommandOutcome outcome = failure("gti status", 127,
                                           {"export OPENAI_API_KEY=" + openAIKey, "token " + randomKey,
                                            "zsh: command not found: gti (in " + home + "/src)"},
                                           {}, home);
    const auto result = fix(outcome);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "git status");
    EXPECT_EQ(result->why, "typo");
    EXPECT_NEAR(result->confidence, 0.9, 1e-9);

    const json requests = FakeCloud::requests("POST", "/api/suggest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["authorization"], "Bearer T");
    EXPECT_EQ(requests[0]["contentType"], "application/json");
    const json& body = requests[0]["body"];
    EXPECT_EQ(body["v"], 1);
    EXPECT_EQ(body["mode"], "shell_failure");
    EXPECT_EQ(body["max"], 3);
    EXPECT_TRUE(body["locale"].is_string());
    EXPECT_EQ(body["env"]["app"].get<std::string>().rfind("tarnwick/", 0), 0u);
    EXPECT_EQ(body["ctx"]["command"], "gti status");
    EXPECT_EQ(body["ctx"]["exitCode"], 127);
    EXPECT_EQ(body["ctx"]["cwdKind"], "home");
    EXPECT_EQ(body["ctx"]["projectKind"], "unknown");
    const std::string tail = body["ctx"]["stderrTail"];
    EXPECT_EQ(tail.find(openAIKey), std::string::npos);
    EXPECT_EQ(tail.find(randomKey), std::string::npos);
    EXPECT_EQ(tail.find(home), std::string::npos);
    // The opening bracket shows that a placeholder took the place of a secret. The home path is
    // shortened to a tilde and keeps the rest, so the error line stays readable.
    EXPECT_NE(tail.find("⟨"), std::string::npos);
    EXPECT_NE(tail.find("~/src"), std::string::npos);
    EXPECT_EQ(body.dump().find(home), std::string::npos) << "the working folder is never sent";

    ASSERT_FALSE(ledger.entries().empty());
    const auto& entry = ledger.entries().front();
    EXPECT_EQ(entry.mode, "shell_failure");
    EXPECT_EQ(entry.payload, CloudLedger::payloadText(body));
    EXPECT_EQ(entry.status, 200);
    EXPECT_EQ(folder.read("cloud-ledger.json").find(openAIKey), std::string::npos);
    ASSERT_EQ(improve.size(), 1u);
    EXPECT_EQ(improve[0]["suggest.cloud"]["mode"], "shell_failure");
    EXPECT_EQ(improve[0]["suggest.cloud"]["ok"], true);
    EXPECT_EQ(improve[0]["suggest.cloud"]["status"], 200);
}

// The client sees placeholders while `secretMap` holds the real values. A suggestion that still
// contains a placeholder can be used only after the value is put back.
TEST_F(CloudSuggestTest, SecretsComeBackOnlyWhenJustTheCommandNameChanged) {
    const SecretMap secrets{{"⟨token:1⟩", openAIKey}};
    // The tool's own proposal vouches for it, but an argument changed.
    script("shell_failure", {{{"text", "git push ⟨token:1⟩"}, {"why", "w"}, {"confidence", 0.9}}});
    // The command name stays "git" and the argument "psuh" becomes "push". The secret is therefore
    // not restored and the whole suggestion is dropped, even though the tool's own output names
    // the same fix.
    EXPECT_FALSE(fix(failure("git psuh ⟨token:1⟩", 1, {"The most similar command is", "\tpush"}, secrets)));
    EXPECT_TRUE(logged("cloudSuggest: rehydrate refused, skip"));

    // Moves past the 3 s gap between two failure requests; otherwise the next call would be
    // throttled and give nothing.
    CloudClock::advance(4s);
    script("shell_failure", {{{"text", "git push ⟨token:1⟩"}, {"why", "w"}, {"confidence", 0.9}}});
    // Here just the first word differs, "gti" to "git", so the placeholder is replaced by the key
    // in the returned text. The confidence goes from 0.9 to 0.99.
    const auto restored = fix(failure("gti push ⟨token:1⟩", 127, {}, secrets));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->text, "git push " + openAIKey);
    EXPECT_NEAR(restored->confidence, 0.99, 1e-9);
}

// Two rules meet here: the same line and exit code must wait about a minute, and any two requests
// must lie more than 3 s apart. On the cloud clock the calls come at 0, 30, 61, 63 and 65 s, and
// those at 0, 61 and 65 are sent.
TEST_F(CloudSuggestTest, ShellFailureThrottlesHoldOnTheCloudClockAlsoAfterTransportFailures) {
    script("shell_failure", json::array());
    const CommandOutcome outcome = failure("gti status", 127);
    fix(outcome);
    CloudClock::advance(30s);
    fix(outcome);
    EXPECT_EQ(sent(), 1u) << "same line and exit 30 s later";
    CloudClock::advance(31s);
    fix(outcome);
    EXPECT_EQ(sent(), 2u) << "61 s after the first";
    CloudClock::advance(2s);
    // Exit code 1 makes this a different failure, so the one-minute rule does not apply and the
    // short gap alone holds it back.
    fix(failure("gti status", 1));
    EXPECT_EQ(sent(), 2u) << "within 3 s of the last";
    CloudClock::advance(2s);
    fix(failure("gti status", 1));
    EXPECT_EQ(sent(), 3u) << "another exit code goes after the gap";

    // Five in 300 s, transport failures included: the sixth stays home.
    script("shell_failure", json::array(), 0);
    // The limits are counted per client: the first one has already sent three requests within the
    // window, yet this one still gets its full five. It ignores its improvement events, so
    // `improve` keeps counting the first client alone.
    CloudSuggest fresh{ledger, [](auto&&...) {}};
    for (int i = 0; i < 6; ++i) {
        // Steps of 4 s clear the 3 s gap and each command is new, so nothing but the limit of five
        // can stop the sixth call. That one comes 20 s after the first, well inside the 300 s.
        CloudClock::advance(4s);
        bool done = false;
        fresh.suggest(failure("c" + std::to_string(i), 1), [&](auto) { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }
    // The network stack may resend a request that met no HTTP answer; count
    // the requests this client made.
    std::set<std::string> made;
    // A set folds resent requests into one. "c5" must be missing from it, and "gti status" is
    // there from the first client.
    for (const auto& r : FakeCloud::requests("POST", "/api/suggest")) made.insert(r["body"]["ctx"]["command"]);
    EXPECT_EQ(made, (std::set<std::string>{"gti status", "c0", "c1", "c2", "c3", "c4"}));
    EXPECT_EQ(ledger.entries().front().status, std::nullopt) << "no HTTP answer, no status";
    // Three events for the three requests sent: the throttled calls record none. An answer without
    // candidates still counts as ok.
    EXPECT_EQ(improve.size(), 3u);
    EXPECT_EQ(improve.back()["suggest.cloud"]["ok"], true);
}

TEST_F(CloudSuggestTest, RepliesTwoSecondsApartAreThrottledAndA401SilencesEveryMode) {
    script("agent_reply", json::array());
    reply("Proceed?");
    CloudClock::advance(2s);
    reply("Proceed?");
    // The second reply came 2 s after the first and stayed home. The log line shows one call
    // counted, so the short gap stopped it and not the limit of five.
    EXPECT_EQ(sent(), 1u);
    EXPECT_TRUE(logged("cloud: agent_reply throttled (calls=1/5 in 300s)"));

    FakeCloud::control({{"suggest", {{"agent_reply", {{"status", 401}}}}}});
    // Now 6 s after the first reply, so this one is sent and gets the 401. It is the second and
    // last request the count below allows.
    CloudClock::advance(4s);
    reply("Proceed?");
    EXPECT_TRUE(client.disabledForSession());
    // Waiting does not lift the silence: after two minutes a reply, a fix and a command each give
    // nothing, and the count stays at 2. The 401 came from one mode and holds for the others as
    // well.
    CloudClock::advance(120s);
    EXPECT_FALSE(reply("Proceed?"));
    EXPECT_FALSE(fix(failure("gti status", 127)));
    EXPECT_FALSE(command("list files"));
    EXPECT_EQ(sent(), 2u);

    CloudSuggest other{ledger, [](auto&&...) {}};
    FakeCloud::control({{"suggest", {{"nl_command", {{"status", 401}}}}}});
    bool done = false;
    other.nlCommand("list files", std::nullopt, [&](auto) { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(other.lastNlHTTPStatus(), 401);
    Keychain::remove("cloudToken");
    CloudSuggest signedOut{ledger, [](auto&&...) {}};
    done = false;
    signedOut.nlCommand("list files", std::nullopt, [&](auto) { done = true; });
    // Checked without waiting on the event loop: with no token the callback has to run before
    // nlCommand returns. The status then reads 401 as well, so callers see a missing token and a
    // refused one alike.
    ASSERT_TRUE(done) << "without a token nothing is sent";
    EXPECT_EQ(signedOut.lastNlHTTPStatus(), 401);
}

// Each case scripts a single candidate, so a refusal shows as nullopt. Wrapping brackets,
// asterisks, quotes and spaces are removed before the text is used, and a text made of nothing
// else is refused.
TEST_F(CloudSuggestTest, ReplyCandidatesAreStrippedBoundedAndDeclinesRefused) {
    struct Case {
        const char* name;
        json candidate;
        std::optional<std::string> accepted;
    };
    // Sits exactly on the upper bound: 80 characters pass and one more is refused.
    const std::string eighty(80, 'y');
    const Case cases[] = {
        {"corner brackets", {{"text", "「はい」"}, {"confidence", 0.9}}, "はい"},
        {"asterisks and quotes", {{"text", " **\"yes\"** \n"}, {"confidence", 0.8}}, "yes"},
        {"80 characters", {{"text", eighty}, {"confidence", 0.9}}, eighty},
        {"81 characters", {{"text", eighty + "y"}, {"confidence", 0.9}}, std::nullopt},
        {"none inside a word", {{"text", "Nonetheless"}, {"confidence", 0.9}}, std::nullopt},
        {"Japanese decline", {{"text", "この質問には答えられません"}, {"confidence", 0.9}}, std::nullopt},
        {"confidence 0.6", {{"text", "yes"}, {"confidence", 0.6}}, std::nullopt},
        {"confidence missing", {{"text", "yes"}}, std::nullopt},
        {"only wrappers", {{"text", "「」**"}, {"confidence", 0.9}}, std::nullopt},
        {"two lines", {{"text", "yes\nno"}, {"confidence", 0.9}}, std::nullopt},
        {"a key", {{"text", openAIKey}, {"confidence", 0.9}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One second more than the 300 s window. There are more than five cases, so without this
        // step the later ones would be throttled and give nullopt for the wrong reason.
        CloudClock::advance(301s);
        script("agent_reply", json::array({c.candidate}));
        EXPECT_EQ(reply("Continue?"), c.accepted);
    }
    // These lines tell the refusals apart, since the caller gets nullopt for each of them. The
    // threshold is 0.7, so 0.6 fails.
    EXPECT_TRUE(logged("cloud: 却下 conf=0.6 < 0.7 — \"yes\""));
    // A missing confidence counts as -1.0, so it falls below the threshold instead of passing as
    // unknown.
    EXPECT_TRUE(logged("cloud: 却下 conf=-1.0 < 0.7 — \"yes\""));
    EXPECT_TRUE(logged("cloud: 却下 — 81 字(上限 80) "));
    EXPECT_TRUE(logged("cloud: 却下 — 辞退文言 \"Nonetheless\""));
    // The log quotes the candidate as it arrived, still in its brackets, while the caller got the
    // stripped text.
    EXPECT_TRUE(logged("cloud: 採用 conf=0.9 \"「はい」\""));
    // The decline check ignores case and also catches a longer word that begins with "none", as
    // "Nonetheless" above. A plain "no" is a proper answer to a prompt and must get through.
    EXPECT_TRUE(CloudSuggest::isDecline("NONE"));
    EXPECT_FALSE(CloudSuggest::isDecline("no"));
}

TEST_F(CloudSuggestTest, CommandCandidatesAcceptCautionButNotDestructiveOrUnsureOnes) {
    AppSettings::writeBool("aiInvoke", true);
    struct Case {
        const char* name;
        json candidates;
        std::optional<std::string> accepted;
    };
    // The bound for commands is 0.5 and includes it: 0.5 passes and 0.49 does not. A refused
    // candidate does not end the search, so the one after "rm -rf /" is still taken. An entry that
    // is not an object is skipped without an error.
    const Case cases[] = {
        {"caution passes here", {{{"text", "git checkout main"}, {"confidence", 0.6}}}, "git checkout main"},
        {"destructive refused, next taken",
         {{{"text", "rm -rf /"}, {"confidence", 0.9}}, {{"text", " ls -la "}, {"confidence", 0.5}}},
         "ls -la"},
        {"below 0.5", {{{"text", "ls"}, {"confidence", 0.49}}}, std::nullopt},
        {"a key", {{{"text", "echo " + openAIKey}, {"confidence", 0.9}}}, std::nullopt},
        {"not a list of objects", {"ls"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two seconds are enough between commands, where a failed-command request needs more than
        // three.
        CloudClock::advance(2s);
        script("nl_command", c.candidates);
        EXPECT_EQ(command("show " + openAIKey), c.accepted);
        EXPECT_EQ(client.lastNlHTTPStatus(), 200);
    }
    const json body = FakeCloud::requests("POST", "/api/suggest").back()["body"];
    // The key typed into the query must not leave either. The context holds the two labels alone,
    // without a path or a command.
    EXPECT_EQ(body["nl"]["query"].get<std::string>().find(openAIKey), std::string::npos);
    EXPECT_EQ(body["ctx"], (json{{"cwdKind", "other"}, {"projectKind", "unknown"}}));
    EXPECT_EQ(body["max"], 1);
    // The same caution text is refused as a fix for a failed command.
    script("shell_failure", {{{"text", "git checkout main"}, {"why", "w"}, {"confidence", 0.9}}});
    // The tool's output names "checkout", so the fix is corroborated and the log has no such
    // complaint. What refuses it is the caution level, which a typed query accepts and a fix for a
    // failed command does not.
    EXPECT_FALSE(fix(failure("git chekout main", 1, {"The most similar command is", "\tcheckout"})));
    EXPECT_FALSE(logged("uncorroborated"));
}

// The labels come from marker files in the folder and are all the service learns about it.
TEST_F(CloudSuggestTest, ContextLabelsFollowTheFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* cwdKind;
        const char* projectKind;
    };
    // In the second case ".git" is a plain file, as in a git worktree, and must count like a
    // folder. In the third, package.json wins over requirements.txt, so the order of the checks
    // matters.
    const Case cases[] = {
        {"plain", {}, "other", "unknown"},
        {"git file and Cargo", {".git", "Cargo.toml"}, "git-repo", "rust"},
        {"node before python", {"package.json", "requirements.txt"}, "other", "node"},
        {"pyproject", {"pyproject.toml"}, "other", "python"},
        {"go", {"go.mod"}, "other", "go"},
        {"swift", {"Package.swift"}, "other", "swift"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = folder.mkdir("p" + std::to_string(n++));
        // `write` takes a path relative to the temporary folder, so the root and its slash are cut
        // off the absolute `dir` first.
        for (const auto& f : c.files) folder.write(dir.substr(folder.path().size() + 1) + "/" + f, "");
        EXPECT_EQ(CloudSuggest::cwdKind(dir), c.cwdKind);
        EXPECT_EQ(CloudSuggest::projectKind(dir), c.projectKind);
    }
    EXPECT_EQ(CloudSuggest::cwdKind(std::nullopt), "other");
    EXPECT_EQ(CloudSuggest::projectKind(std::nullopt), "unknown");
    // The home folder is the one HOME names, which the fixture points into the temporary folder.
    EXPECT_EQ(CloudSuggest::cwdKind(folder / "home"), "home");
}

}  // namespace
}  // namespace tarnwick
