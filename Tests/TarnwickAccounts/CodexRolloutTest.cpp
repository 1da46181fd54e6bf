/*
 * Runs CodexRollout on real files in temporary folders: finding a thread's rollout by its id,
 * matching the first line against the thread, and copying the file from one home to another. Homes
 * supplies a source file and a target path with nothing at it, and its place() passes in a sleep
 * that does not wait and a callback told of the step just reached. Tests change files from inside
 * those two callbacks, so races happen at a fixed point instead of by chance. Outcomes are then
 * read from the returned Placement and from the target, the quarantine and the temporary names on
 * disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Accounts/CodexRollout.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Kind = CodexRollout::Lookup::Kind;
using Probe = CodexRollout::Stamp::Probe;
using Strings = std::vector<std::string>;

constexpr const char* thread = "0199aabb-ccdd-7eef-8001-122334455667";
// rollout starts with exactly these bytes, so a target that holds only head counts as an older
// version of it. The replacement and refusal tests rely on that.
const std::string head = std::string(R"({"type":"session_meta","payload":{"id":")") + thread + "\"}}\n";
const std::string rollout = head + "{\"type\":\"turn\"}\n";
const std::string relative = "2026/12/15/rollout-2026-12-15T10-00-00-" + std::string(thread) + ".jsonl";

// tmp must stay the first member: members are initialised in declaration order and the others
// build their paths from it. Construction writes the source but neither the target home nor the
// quarantine, so a test can show by their absence that nothing was created.
struct Homes {
    test::TempFolder tmp;
    std::string source = tmp.write("a/sessions/" + relative, rollout);
    std::string sourceHome = tmp / "a";
    std::string targetHome = tmp / "b";
    std::string target = tmp / ("b/sessions/" + relative);
    std::string quarantine = tmp / "q/one";

    CodexRollout::Placement place(std::optional<CodexRollout::Stamp> expectTarget = {},
                                  std::function<void(std::string_view)> reached = {},
                                  std::function<void()> eachSleep = {}) const {
        return CodexRollout::place(source, sourceHome, targetHome, thread, expectTarget, quarantine,
                                   {.sleep =
                                        [=](std::chrono::seconds) {
                                            // Calling an empty std::function throws, so tests that
                                            // pass no eachSleep need this check. The duration is
                                            // dropped, so waiting for the source to settle costs
                                            // no real time.
                                            if (eachSleep) eachSleep();
                                        },
                                    .reached = reached});
    }
    std::optional<CodexRollout::Stamp> targetStamp() const {
        const auto probe = CodexRollout::Stamp::probe(target);
        // place() takes nullopt to mean that preflight saw no target, so this result can be passed
        // on as it is.
        if (probe.kind != Probe::Kind::present) return std::nullopt;
        return probe.stamp;
    }
    void writeTarget(const std::string& content) const { tmp.write("b/sessions/" + relative, content); }
    Strings temporaries() const {
        Strings names;
        std::error_code ec;
        // With the error_code overload a missing folder gives an empty range instead of an
        // exception, so a placement that never made the target's folder reports no temporaries.
        for (const auto& e : fs::directory_iterator(fs::path(target).parent_path(), ec))
            if (e.path().filename().string().starts_with(".tw-")) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST(CodexRollout, FindsOneRolloutOfAThread) {
    test::TempFolder tmp;
    tmp.write("one/sessions/" + relative, rollout);
    tmp.write("two/sessions/" + relative, rollout);
    // Another day and another middle part of the name, but the same thread id. Two candidates make
    // the lookup ambiguous, and it returns no path instead of choosing one.
    tmp.write("two/sessions/2026/12/14/rollout-x-" + std::string(thread) + ".jsonl", rollout);
    tmp.write("out/sessions/archive/rollout-" + std::string(thread) + ".jsonl", rollout);
    tmp.write("file/sessions", "not a folder");
    // A missing sessions folder is notFound, but one that is a plain file is unlistable, because
    // no search could be made. Malformed ids give unlistable too: "abc" is refused, while
    // "0123abcd", with eight characters, is searched for and gives notFound.
    struct Case {
        const char* name;
        std::string home, id;
        CodexRollout::Lookup expected;
    } cases[] = {
        {"one match", tmp / "one", thread, {Kind::found, tmp / ("one/sessions/" + relative)}},
        {"two day folders", tmp / "two", thread, {Kind::ambiguous, {}}},
        {"outside a year folder", tmp / "out", thread, {Kind::notFound, {}}},
        {"no sessions folder", tmp / "none", thread, {Kind::notFound, {}}},
        {"sessions not a folder", tmp / "file", thread, {Kind::unlistable, {}}},
        {"short id", tmp / "one", "abc", {Kind::unlistable, {}}},
        {"id with a slash", tmp / "one", "0123abcd/../x", {Kind::unlistable, {}}},
        {"other thread", tmp / "one", "0123abcd", {Kind::notFound, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexRollout::lookupRollout(c.home, c.id), c.expected);
    }
}

TEST(CodexRollout, HeadMatchesOnlyTheThreadsOwnFirstLine) {
    test::TempFolder tmp;
    // When both keys are present id decides, so 0123abcd there fails the match although session_id
    // names the thread. The oversized row is valid JSON with the right id; its padding alone is
    // maxHeadBytes long, so the whole line is over the limit. Cutting one character off head
    // removes just the line feed, which is enough to fail.
    struct Case {
        const char* name;
        std::string content;
        bool expected;
    } cases[] = {
        {"id", rollout, true},
        {"session_id", std::string(R"({"type":"session_meta","payload":{"session_id":")") + thread + "\"}}\n", true},
        {"id wins over session_id",
         std::string(R"({"type":"session_meta","payload":{"id":"0123abcd","session_id":")") + thread + "\"}}\n", false},
        {"other type", std::string(R"({"type":"turn","payload":{"id":")") + thread + "\"}}\n", false},
        {"payload not an object",
         R"({"type":"session_meta","payload":"x"})"
         "\n",
         false},
        {"no line feed", head.substr(0, head.size() - 1), false},
        {"first line over 64 KiB",
         std::string(R"({"type":"session_meta","pad":")") + std::string(CodexRollout::maxHeadBytes, 'x') +
             R"(","payload":{"id":")" + thread + "\"}}\n",
         false},
        {"not JSON", "{\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexRollout::headMatches(tmp.write("f", c.content), thread), c.expected);
    }
    EXPECT_FALSE(CodexRollout::headMatches(tmp / "missing", thread));
}

TEST(CodexRollout, PlacesAMissingTargetThroughAnExclusiveLink) {
    Homes fx;
    int sleeps = 0;
    const auto result = fx.place({}, {}, [&] { ++sleeps; });
    EXPECT_EQ(result, (CodexRollout::Placement{.placed = true, .warnings = {}, .error = std::nullopt}));
    // Even a source that nobody writes to costs one sleep, since stillness shows only by looking
    // again after a wait.
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(fx.tmp.read("b/sessions/" + relative), rollout);
    EXPECT_TRUE(fx.temporaries().empty());
    EXPECT_FALSE(fs::exists(fx.quarantine));

    // Seen at preflight, gone since: placed with a note.
    Homes gone;
    // The numbers are arbitrary: with no file at the target there is nothing to compare them with.
    const auto seen = CodexRollout::Stamp{.dev = 1, .ino = 2, .size = 3, .mtimeNs = 4};
    EXPECT_EQ(gone.place(seen).warnings, Strings{"目標の既存 rollout が preflight 後に消えていた"});
}

TEST(CodexRollout, JudgesAnExistingTargetBeforeReplacingIt) {
    // Content decides, not size: the "different" row is exactly as long as rollout and differs in
    // one letter. Only a byte prefix is replaced, because then the source already holds everything
    // the target had.
    struct Case {
        const char* name;
        std::string target;
        CodexRollout::Placement expected;
    } cases[] = {
        {"byte prefix", head, {.placed = true, .warnings = {"rollout: 旧版を退避 Q"}, .error = std::nullopt}},
        {"identical",
         rollout,
         {.placed = false, .warnings = {"目標に同じ内容があった(置換なし)"}, .error = std::nullopt}},
        {"longer", rollout + "{}\n", {.placed = false, .warnings = {}, .error = "切替先で同じ会話が先へ進んでいる"}},
        {"different",
         head + "{\"type\":\"tUrn\"}\n",
         {.placed = false, .warnings = {}, .error = "切替先に同じ id の別の会話がある"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Homes fx;
        fx.writeTarget(c.target);
        // The stamp is taken after writeTarget, so it matches and each row is decided by the
        // content.
        auto result = fx.place(fx.targetStamp());
        // The quarantine lies in a temporary folder that is new for each row, so its path becomes
        // Q to match the fixed text in the table.
        for (auto& w : result.warnings)
            if (auto at = w.find(fx.quarantine); at != std::string::npos) w.replace(at, fx.quarantine.size(), "Q");
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(fx.tmp.read("b/sessions/" + relative), c.expected.placed ? rollout : c.target);
        EXPECT_EQ(fx.tmp.read("q/one/rollout.jsonl"), c.expected.placed ? c.target : "");
        EXPECT_TRUE(fx.temporaries().empty());
    }
}

TEST(CodexRollout, RefusesWhenTheTargetIsNotWhatPreflightSaw) {
    {
        Homes fx;
        fx.writeTarget(head);
        // head could be replaced by its content, so the stamp alone causes both refusals: with
        // none the target counts as new, with a default one as changed.
        EXPECT_EQ(fx.place().error, "preflight 後に目標へ同じ会話が現れた");
        EXPECT_EQ(fx.place(CodexRollout::Stamp{}).error, "preflight 後に目標の会話が変わった");
        EXPECT_EQ(fx.tmp.read("b/sessions/" + relative), head);
    }
    {
        Homes fx;
        fx.tmp.mkdir("b/sessions/2026/12/15");
        // If followed, this link would lead to the source's own bytes and look identical.
        fs::create_symlink(fx.source, fx.target);
        EXPECT_EQ(fx.place().error, "目標が通常ファイルでない");
        EXPECT_TRUE(fs::is_symlink(fx.target));
    }
    {
        // Another writer creates the target between the look and the link.
        Homes fx;
        const auto result = fx.place({}, [&](std::string_view step) {
            if (step == "probedTarget") fx.writeTarget("{\"other\":1}\n");
        });
        EXPECT_EQ(result.error, "配置直前に目標へ同じ会話が現れた");
        EXPECT_EQ(fx.tmp.read("b/sessions/" + relative), "{\"other\":1}\n");
        EXPECT_TRUE(fx.temporaries().empty());
    }
    {
        // The old target grows after it was saved: kept, with the saved copy.
        Homes fx;
        fx.writeTarget(head);
        const auto result = fx.place(fx.targetStamp(), [&](std::string_view step) {
            // The temporary stream closes at the end of the statement, so the line is in the file
            // before place() goes on.
            if (step == "evacuated") std::ofstream(fx.target, std::ios::app) << "{\"late\":1}\n";
        });
        EXPECT_EQ(result.error, "置換直前に目標の会話が変わった");
        EXPECT_EQ(result.warnings, Strings{"rollout: 旧版を退避 " + fx.quarantine});
        EXPECT_EQ(fx.tmp.read("b/sessions/" + relative), head + "{\"late\":1}\n");
        EXPECT_EQ(fx.tmp.read("q/one/rollout.jsonl"), head);
        EXPECT_TRUE(fx.temporaries().empty());
    }
}

TEST(CodexRollout, RefusesASourceThatIsBadOrStillBeingWritten) {
    {
        Homes fx;
        int sleeps = 0;
        // Codex appends a line every second for six seconds.
        const auto result = fx.place({}, {}, [&] {
            // Sleeps one to six each append a line; a seventh would find the file still. The
            // refusal therefore needs settleTries to be at most six.
            if (++sleeps <= 6) std::ofstream(fx.source, std::ios::app) << "{\"n\":" << sleeps << "}\n";
        });
        EXPECT_EQ(result.error, "元の rollout が追記中");
        EXPECT_EQ(sleeps, CodexRollout::settleTries);
        EXPECT_FALSE(fs::exists(fx.target));
    }
    {
        Homes fx;
        EXPECT_EQ(fx.place({}, {}, [&] { fs::remove(fx.source); }).error, "元の rollout が消えた");
    }
    {
        // Settles after two appends: placed with what it had then.
        Homes fx;
        int sleeps = 0;
        const auto result = fx.place({}, {}, [&] {
            // Sleeps one and two append, the third sees no change, and the copy then includes both
            // new lines.
            if (++sleeps <= 2) std::ofstream(fx.source, std::ios::app) << "{}\n";
        });
        EXPECT_TRUE(result.placed);
        EXPECT_EQ(fx.tmp.read("b/sessions/" + relative), rollout + "{}\n{}\n");
    }
    struct Case {
        const char* name;
        std::string source, sourceHome;
    };
    Homes fx;
    // Initialisers run in order, so a/x.jsonl from the first row exists when the second is judged.
    // That second path starts with the sessions folder as text, but ".." leads back to this file,
    // so it is refused for where it leads and not for being missing.
    const Case cases[] = {
        {"outside the sessions folder", fx.tmp.write("a/x.jsonl", rollout), fx.sourceHome},
        {"climbs out of the home", fx.sourceHome + "/sessions/../x.jsonl", fx.sourceHome},
        {"another thread's head", fx.tmp.write("a/sessions/2026/r-0123abcd.jsonl", "{\"type\":\"x\"}\n"),
         fx.sourceHome},
        {"no final line feed", fx.tmp.write("a/sessions/2026/half.jsonl", head + "{"), fx.sourceHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexRollout::place(c.source, c.sourceHome, fx.targetHome, thread, std::nullopt, fx.quarantine,
                                      {.sleep = [](auto) {}, .reached = {}})
                      .error,
                  "元の rollout が不正");
    }
    // The source is judged before anything is created, so after all rows not even the target home
    // exists.
    EXPECT_FALSE(fs::exists(fx.targetHome));
}

}  // namespace
}  // namespace tarnwick
