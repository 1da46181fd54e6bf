/*
 * Exercises the parts of ClaudeAccountSetup that carry one conversation from a source folder to a
 * target folder: comparing transcripts, placing the transcript, then its sidecar and file-history,
 * and writing a record. Folders builds the two sides and the records folder, and its place() fixes
 * the clock so that quarantine and temporary names can be predicted. Tests act as a second writer,
 * or end the process, from the reached hook, which is called with the name of a step. What the
 * tests hold to throughout is that displaced data can be found in the quarantine and that a
 * refused placement leaves the target's transcript as it was.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Setup = ClaudeAccountSetup;
using Compare = Setup::Compare;
using Strings = std::vector<std::string>;

constexpr const char* sid = "0123abcd-4567";
// Seconds, fixed so that names built from the time can be written out in the expectations: the
// quarantine folder is "<sid>-1700000000" and temporary names contain ".tw-1700000000".
constexpr std::int64_t now = 1700000000;
const std::string transcript = "{\"a\":1}\n{\"b\":2}\n";
// The first 8 bytes of transcript, and so the older version of it that a placement may replace.
const std::string firstLine = "{\"a\":1}\n";

// Two Claude folders and a records folder; the conversation runs in /w/p,
// whose project folder is "-w-p".
struct Folders {
    // Declared first because the paths below are built from it in declaration order; quarantine in
    // turn needs records.
    test::TempFolder tmp;
    std::string source = tmp / "src";
    std::string target = tmp / "dst";
    std::string records = tmp / "records";
    std::string quarantine = records + "/quarantine/" + sid + "-" + std::to_string(now);

    std::string sourceTranscript() const { return tmp / ("src/projects/-w-p/" + std::string(sid) + ".jsonl"); }
    std::string targetTranscript() const { return tmp / ("dst/projects/-w-p/" + std::string(sid) + ".jsonl"); }
    std::string targetRelative(const std::string& what) const { return "dst/projects/-w-p/" + what; }

    // Only the source transcript is written. Target and records stay absent until a test or a
    // placement makes them, which lets tests check that a refusal created nothing.
    Folders() { tmp.write("src/projects/-w-p/" + std::string(sid) + ".jsonl", transcript, 0600); }
    void writeTarget(const std::string& content) const {
        tmp.write(targetRelative(std::string(sid) + ".jsonl"), content, 0600);
    }
    std::string targetContent() const { return tmp.read(targetRelative(std::string(sid) + ".jsonl")); }

    Setup::Placement place(const Setup::PlacementHooks& extra = {}, std::optional<Setup::FileStamp> expectTarget = {},
                           const std::string& id = sid) const {
        Setup::PlacementHooks hooks = extra;
        // The clock is filled in only when the test gave none, so hooks with an empty now still
        // get the fixed second, and a retry can pass a later one.
        if (!hooks.now) hooks.now = [] { return now; };
        // The source is stamped at the moment of the call, so its check passes unless a hook
        // changes the file during the placement. An empty expectTarget means that the caller makes
        // no claim about the target: an existing one is then judged by its content alone.
        return Setup::placeConversation(id, "/w/p", source, target, sourceTranscript(),
                                        Setup::FileStamp::of(sourceTranscript()), expectTarget, records, hooks);
    }
    // Hidden temporary names left in the target's project folder.
    Strings leftovers() const {
        Strings names;
        std::error_code ec;
        // A target folder that was never made gives an empty range through the error_code
        // overload, so it counts as having no leftovers.
        for (const auto& e : fs::directory_iterator(tmp / "dst/projects/-w-p", ec))
            if (e.path().filename().string().find(".tw-") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }
};

// The temporary stream closes before the function returns, so a hook's text is in the file when
// the placement goes on.
void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

TEST(ConversationPlacement, ComparesTranscriptsWithoutLoadingThem) {
    test::TempFolder tmp;
    // Larger than one read chunk, differing in the last byte both hold.
    std::string big(Setup::compareChunkBytes + 1, 'x');
    // a and b agree on the whole first chunk and differ in the next byte, at offset
    // compareChunkBytes. b is also longer, so a comparison that stopped after one chunk could take
    // it for targetAhead.
    const auto a = tmp.write("a", big);
    big.back() = 'y';
    const auto b = tmp.write("b", big + "more");
    const auto empty1 = tmp.write("e1", "");
    const auto empty2 = tmp.write("e2", "");
    // Ends in the middle of a line: the comparison works on bytes, so this is still a prefix of
    // full.
    const auto prefix = tmp.write("prefix", "{\"a\"");
    const auto full = tmp.write("full", "{\"a\":1}\n");
    fs::create_hard_link(full, tmp / "hard");
    fs::create_symlink(full, tmp / "link");
    tmp.mkdir("folder");

    // The two sides are not treated alike: a missing target is a normal case with its own value,
    // while a missing source is unreadable. Links are not followed on either side, but a hard link
    // is recognised as the same file.
    struct Case {
        const char* name;
        std::string source, target;
        Compare expected;
    } cases[] = {
        {"diverged past the first chunk", a, b, Compare::diverged},
        {"two empty files", empty1, empty2, Compare::identical},
        {"empty target", full, empty1, Compare::sourceAhead},
        {"target is a prefix", full, prefix, Compare::sourceAhead},
        {"source is a prefix", prefix, full, Compare::targetAhead},
        {"hard link", full, tmp / "hard", Compare::sameFile},
        {"nothing at the target", full, tmp / "none", Compare::targetMissing},
        {"target a folder", full, tmp / "folder", Compare::unreadable},
        {"target a link", full, tmp / "link", Compare::unreadable},
        {"source a link", tmp / "link", full, Compare::unreadable},
        {"source missing", tmp / "none", full, Compare::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Setup::compareTranscript(c.source, c.target), c.expected);
    }
    EXPECT_TRUE(Setup::transcriptLooksSane(full));
    EXPECT_TRUE(Setup::transcriptLooksSane(tmp / "link"));  // followed, unlike the comparison
    // In order: no final line feed, empty, a blank line, a line that is JSON but not an object,
    // and a folder.
    for (const auto& bad : {prefix, empty1, tmp.write("one", "\n"), tmp.write("array", "[1]\n"), tmp / "folder"})
        EXPECT_FALSE(Setup::transcriptLooksSane(bad)) << bad;
    // Opening a pipe for reading normally blocks until someone writes, so the file's type has to
    // be dealt with before any read.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Setup::transcriptLooksSane(tmp / "fifo"));  // must not hang on a pipe

    EXPECT_EQ(Setup::FileStamp::of(full)->size, 8u);
    // A stamp describes a regular file only, so a link gives none even though its target is one.
    EXPECT_FALSE(Setup::FileStamp::of(tmp / "link"));
    EXPECT_FALSE(Setup::FileStamp::of(tmp / "folder"));
}

TEST(ConversationPlacement, CreatesAMissingTargetAndRecordsIt) {
    Folders fx;
    const auto result = fx.place();
    EXPECT_EQ(result, (Setup::Placement{.placed = {"transcript"}, .warnings = {}, .error = std::nullopt}));
    EXPECT_EQ(fx.targetContent(), transcript);
    // The quarantine is made only when something is displaced, and here the target was empty.
    EXPECT_FALSE(fs::exists(fx.records + "/quarantine"));
    EXPECT_TRUE(fx.leftovers().empty());

    const json record = json::parse(fx.tmp.read("records/" + std::string(sid) + ".json"));
    // The order of keys does not matter in this comparison. The empty list is spelled
    // json::array() because empty braces would not make an array.
    EXPECT_EQ(record, (json{{"sessionId", sid},
                            {"cwd", "/w/p"},
                            {"sourceDir", fx.source},
                            {"targetDir", fx.target},
                            {"placed", {"transcript"}},
                            {"warnings", json::array()},
                            {"at", now}}));
    struct stat st {};
    ASSERT_EQ(::stat(fx.records.c_str(), &st), 0);
    // The records folder also holds the quarantined conversations, so it is open to its owner
    // only. The mask drops the file type bits that st_mode carries as well.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ConversationPlacement, ReplacesAnOlderTargetOnlyAfterKeepingItInTheQuarantine) {
    Folders fx;
    fx.writeTarget(firstLine);
    // Taken after the target is written, so it matches and the replacement is allowed to go ahead.
    const auto stamp = Setup::FileStamp::of(fx.targetTranscript());
    const auto result = fx.place({}, stamp);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.placed, Strings{"transcript"});
    EXPECT_EQ(result.warnings, Strings{"transcript: 旧版を退避 " + fx.quarantine});
    EXPECT_EQ(fx.targetContent(), transcript);
    EXPECT_EQ(fx.tmp.read("records/quarantine/" + std::string(sid) + "-" + std::to_string(now) + "/transcript.jsonl"),
              firstLine);
    struct stat st {};
    ASSERT_EQ(::stat(fx.quarantine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The record repeats the warnings, so the place of the old version can still be found after
    // the result is gone.
    EXPECT_EQ(json::parse(fx.tmp.read("records/" + std::string(sid) + ".json"))["warnings"], json(result.warnings));
}

TEST(ConversationPlacement, NeverTouchesATargetThatIsNewerOrAnotherConversation) {
    // The second row is as long as the source, with 3 where the source has 2, so only reading the
    // bytes tells it apart from an identical target.
    struct Case {
        const char* name;
        std::string target;
        const char* error;
    } cases[] = {
        {"target went further", transcript + "{\"c\":3}\n", "切替先で同じ会話が先へ進んでいる"},
        {"one byte differs", "{\"a\":1}\n{\"b\":3}\n", "切替先に同じ id の別の会話がある"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders fx;
        fx.writeTarget(c.target);
        // A companion that could be carried: if placement went on after refusing the transcript,
        // it would show up in the target.
        fx.tmp.write("src/projects/-w-p/" + std::string(sid) + "/tool.txt", "sidecar");
        EXPECT_EQ(fx.place(), (Setup::Placement{.placed = {}, .warnings = {}, .error = c.error}));
        EXPECT_EQ(fx.targetContent(), c.target);
        EXPECT_FALSE(fs::exists(fx.records));  // no record, no quarantine, no companion
        EXPECT_FALSE(fs::exists(fx.tmp / fx.targetRelative(sid)));
    }
}

TEST(ConversationPlacement, RefusesBadInputWithoutTouchingAnything) {
    // Seven characters are too short for an id. The row with a line feed has eight good characters
    // before it, so the check must cover the id to its very end.
    struct Case {
        const char* name;
        std::function<void(Folders&)> setUp;
        std::string id;
        const char* error;
    } cases[] = {
        {"slash in id", {}, "ab/cd", "session id が不正"},
        {"dot in id", {}, "0123abcd.x", "session id が不正"},
        {"short id", {}, "0123abc", "session id が不正"},
        {"trailing line feed in id", {}, "0123abcd\n", "session id が不正"},
        {"no final line feed",
         [](Folders& fx) { fx.tmp.write("src/projects/-w-p/" + std::string(sid) + ".jsonl", "{\"a\":1}"); }, sid,
         "元の履歴が JSONL として読めない"},
        {"empty source", [](Folders& fx) { fx.tmp.write("src/projects/-w-p/" + std::string(sid) + ".jsonl", ""); }, sid,
         "元の履歴が JSONL として読めない"},
        {"target a folder", [](Folders& fx) { fx.tmp.mkdir(fx.targetRelative(std::string(sid) + ".jsonl")); }, sid,
         "transcript が通常ファイルでない・読めない"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders fx;
        // The rows with a bad id have no setUp, and calling an empty std::function would throw.
        if (c.setUp) c.setUp(fx);
        const auto result =
            Setup::placeConversation(c.id, "/w/p", fx.source, fx.target, fx.sourceTranscript(), std::nullopt,
                                     std::nullopt, fx.records, {.now = [] { return now; }, .reached = {}});
        EXPECT_EQ(result, (Setup::Placement{.placed = {}, .warnings = {}, .error = c.error}));
        EXPECT_FALSE(fs::exists(fx.records));
        // The project folder may exist in one case only: the row that puts a folder at the
        // transcript's path makes its parent too. In every other row its existence would mean that
        // the placement had begun to write.
        EXPECT_FALSE(fs::exists(fx.tmp / "dst/projects/-w-p") && !fs::is_directory(fx.targetTranscript()));
    }

    // A source reached through a link is not a regular file.
    Folders fx;
    fx.tmp.write("elsewhere.jsonl", transcript);
    fs::remove(fx.sourceTranscript());
    // What the link leads to is a good transcript, and transcriptLooksSane follows links. The
    // refusal therefore comes from the comparison, which does not, and that is why the message
    // differs from the JSONL one.
    fs::create_symlink(fx.tmp / "elsewhere.jsonl", fx.sourceTranscript());
    EXPECT_EQ(Setup::placeConversation(sid, "/w/p", fx.source, fx.target, fx.sourceTranscript(), std::nullopt,
                                       std::nullopt, fx.records)
                  .error,
              "transcript が通常ファイルでない・読めない");

    // The caller's stamps: the source grew, the target changed.
    Folders grown;
    // Stamped before the append, so the size no longer fits when the placement looks again.
    const auto before = Setup::FileStamp::of(grown.sourceTranscript());
    append(grown.sourceTranscript(), "{\"c\":3}\n");
    EXPECT_EQ(Setup::placeConversation(sid, "/w/p", grown.source, grown.target, grown.sourceTranscript(), before,
                                       std::nullopt, grown.records)
                  .error,
              "元の履歴が確認後に変わった");
    grown.writeTarget(firstLine);
    // place() stamps the grown source anew, which gets this call past the source check and on to
    // the target's. There the size of 1 does not fit the 8 bytes of firstLine, so a target that
    // could be replaced by its content is refused.
    EXPECT_EQ(grown.place({}, Setup::FileStamp{.size = 1, .mtimeNs = 0}).error, "切替先の履歴が確認後に変わった");
    EXPECT_EQ(grown.targetContent(), firstLine);
}

TEST(ConversationPlacement, IdenticalTargetStillCarriesTheCompanions) {
    Folders fx;
    fx.writeTarget(transcript);
    fx.tmp.write("src/projects/-w-p/" + std::string(sid) + "/tool-results/r.txt", "result");
    fx.tmp.write("src/file-history/" + std::string(sid) + "/f@v1", "v1");
    fx.tmp.write("src/file-history/" + std::string(sid) + "/deep/f@v2", "v2");
    // Only the target has this file. The companion folder is exchanged as a whole and not merged,
    // so it must end up in the quarantine and be gone from the target.
    fx.tmp.write("dst/file-history/" + std::string(sid) + "/old", "old");

    const auto result = fx.place();
    EXPECT_EQ(result.placed, (Strings{"transcript(既に同一)", "sidecar", "file-history"}));
    EXPECT_EQ(result.warnings, Strings{"file-history: 旧実体を退避 " + fx.quarantine});
    EXPECT_EQ(fx.tmp.read(fx.targetRelative(std::string(sid) + "/tool-results/r.txt")), "result");
    EXPECT_EQ(fx.tmp.read("dst/file-history/" + std::string(sid) + "/deep/f@v2"), "v2");
    EXPECT_FALSE(fs::exists(fx.tmp / ("dst/file-history/" + std::string(sid) + "/old")));
    EXPECT_EQ(fx.tmp.read("records/quarantine/" + std::string(sid) + "-" + std::to_string(now) + "/file-history/old"),
              "old");
    // An identical transcript is not replaced, so nothing of it is evacuated even though
    // file-history is.
    EXPECT_FALSE(fs::exists(fx.quarantine + "/transcript.jsonl"));

    // The same folder on both sides is left as it is.
    const auto again = Setup::placeConversation(sid, "/w/p", fx.target, fx.target, fx.targetTranscript(), std::nullopt,
                                                std::nullopt, fx.records);
    EXPECT_EQ(again.placed, (Strings{"transcript(既に同一)", "sidecar(同じ実体)", "file-history(同じ実体)"}));
}

TEST(ConversationPlacement, CompanionsSkipLinksAndPipesAndEvacuateWhatTheSourceLacks) {
    Folders fx;
    const std::string history = "src/file-history/" + std::string(sid);
    fx.tmp.write(history + "/kept", "kept");
    // Following this link would copy a file from outside the conversation, so it is skipped with a
    // warning. The pipe below it is skipped as well, since it is no regular file.
    fs::create_symlink("/etc/passwd", fx.tmp / (history + "/link"));
    ASSERT_EQ(::mkfifo((fx.tmp / (history + "/pipe")).c_str(), 0600), 0);
    // The source has no sidecar at all. The target's one is still evacuated, because it does not
    // belong to the transcript now placed; "sidecar" therefore appears in the warnings but not in
    // placed.
    fx.tmp.write(fx.targetRelative(std::string(sid) + "/stale"), "target's sidecar");

    const auto result = fx.place();
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.placed, (Strings{"transcript", "file-history"}));
    EXPECT_EQ(result.warnings,
              (Strings{"sidecar: 旧実体を退避 " + fx.quarantine, "file-history: symlink をスキップ: link",
                       "file-history: 通常ファイルでないのでスキップ: pipe"}));
    EXPECT_EQ(fx.tmp.read("dst/file-history/" + std::string(sid) + "/kept"), "kept");
    // symlink_status looks at the link itself; a plain exists() would follow it and miss a copied
    // link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fx.tmp / ("dst/file-history/" + std::string(sid) + "/link"))));
    EXPECT_EQ(fx.tmp.read("records/quarantine/" + std::string(sid) + "-" + std::to_string(now) + "/sidecar/stale"),
              "target's sidecar");
    EXPECT_FALSE(fs::exists(fx.tmp / fx.targetRelative(sid)));

    // A source companion that is a link is not carried.
    Folders linked;
    linked.tmp.mkdir("real");
    fs::create_directories(linked.tmp / "src/file-history");
    // Here the companion folder itself is the link, not an entry in it, so the whole companion is
    // left out with one warning.
    fs::create_symlink(linked.tmp / "real", linked.tmp / ("src/file-history/" + std::string(sid)));
    EXPECT_EQ(linked.place().warnings, Strings{"file-history: 元が symlink なので運ばない"});
}

TEST(ConversationPlacement, AnUnwritableRecordIsOnlyAWarning) {
    Folders fx;
    fx.tmp.write("file", "x");
    // A folder cannot be made below a regular file, so writing the record fails for certain. By
    // then the conversation is in place, so the failure must not turn the result into an error.
    // Nothing is displaced here, so no quarantine is needed either.
    const auto result = Setup::placeConversation(sid, "/w/p", fx.source, fx.target, fx.sourceTranscript(), std::nullopt,
                                                 std::nullopt, fx.tmp / "file/records");
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.placed, Strings{"transcript"});
    EXPECT_EQ(result.warnings, Strings{"記録を書けない: Not a directory"});
    EXPECT_EQ(fx.targetContent(), transcript);
}

TEST(ConversationPlacement, WritersRacingThePlacementNeverLoseData) {
    {
        // The agent appends while the copy is made.
        Folders fx;
        const auto result = fx.place({.now = {}, .reached = [&](std::string_view step) {
                                          // The copy no longer matches the source, which now has a
                                          // third line. Nothing may be placed, and the temporary
                                          // copy has to be removed.
                                          if (step == "copied") append(fx.sourceTranscript(), "{\"c\":3}\n");
                                      }});
        EXPECT_EQ(result, (Setup::Placement{.placed = {}, .warnings = {}, .error = "元の履歴がコピー中に変わった"}));
        EXPECT_FALSE(fs::exists(fx.targetTranscript()));
        EXPECT_TRUE(fx.leftovers().empty());
    }
    {
        // Another agent starts the same conversation in the target meanwhile.
        Folders fx;
        const auto result = fx.place({.now = {}, .reached = [&](std::string_view step) {
                                          // The comparison had found no target, so the last step
                                          // must check again instead of writing over whatever is
                                          // there.
                                          if (step == "copied") fx.writeTarget("{\"other\":1}\n");
                                      }});
        EXPECT_EQ(result.error, "transcript を置けない: 切替先の履歴が確認後に変わった");
        EXPECT_EQ(fx.targetContent(), "{\"other\":1}\n");
        EXPECT_TRUE(fx.leftovers().empty());
    }
    {
        // The old target grows after it was kept in the quarantine.
        Folders fx;
        fx.writeTarget(firstLine);
        const auto result = fx.place({.now = {}, .reached = [&](std::string_view step) {
                                          // The saved copy lacks this late line, so replacing the
                                          // target now would lose it. The placement stops, keeps
                                          // the grown target and still reports where the saved
                                          // copy is.
                                          if (step == "evacuating") append(fx.targetTranscript(), "{\"z\":0}\n");
                                      }});
        EXPECT_EQ(result.error, "transcript を置けない: 切替先の履歴が確認後に変わった");
        EXPECT_EQ(result.warnings, Strings{"transcript: 旧版を退避 " + fx.quarantine});
        EXPECT_EQ(fx.targetContent(), firstLine + "{\"z\":0}\n");
        EXPECT_TRUE(fx.leftovers().empty());
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(ConversationPlacementDeathTest, ACrashMidwayLeavesEveryCopyAndTheNextPlacementFinishes) {
    struct Case {
        const char* step;
        std::function<void(const Folders&)> check;  // what the crash left
    } cases[] = {
        {"evacuating",
         [](const Folders& fx) {
             // The old transcript is copied to the quarantine, not moved, so at this point it
             // exists in both places and the target is still complete.
             EXPECT_EQ(fx.targetContent(), firstLine);
             EXPECT_EQ(fx.tmp.read("records/quarantine/" + std::string(sid) + "-" + std::to_string(now) +
                                   "/transcript.jsonl"),
                       firstLine);
             EXPECT_EQ(fx.leftovers(), Strings{"." + std::string(sid) + ".tw-" + std::to_string(now) + ".jsonl"});
         }},
        {"sidecar:evacuated",
         [](const Folders& fx) {
             // Between the two moves the companion lives only in the quarantine.
             EXPECT_FALSE(fs::exists(fx.tmp / fx.targetRelative(sid)));
             EXPECT_EQ(
                 fx.tmp.read("records/quarantine/" + std::string(sid) + "-" + std::to_string(now) + "/sidecar/old"),
                 "old sidecar");
             // The new sidecar is fully prepared under a temporary name beside its final place
             // before the old one is moved away, so just one move is left to do.
             EXPECT_EQ(fx.tmp.read(fx.targetRelative(std::string(sid) + ".tw-" + std::to_string(now) + "/new")),
                       "new sidecar");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Folders fx;
        fx.writeTarget(firstLine);
        fx.tmp.write("src/projects/-w-p/" + std::string(sid) + "/new", "new sidecar");
        fx.tmp.write(fx.targetRelative(std::string(sid) + "/old"), "old sidecar");
        const std::string step = c.step;
        // The placement runs in a child process, so fx survives in the parent while the files the
        // child wrote stay on disk. _exit skips destructors, so neither the placement's cleanup
        // nor the removal of the temporary folder runs, as in a real crash. The empty pattern
        // accepts any output.
        EXPECT_EXIT(fx.place({.now = {},
                              .reached =
                                  [&](std::string_view at) {
                                      if (at == step) ::_exit(9);
                                  }}),
                    ::testing::ExitedWithCode(9), "");
        EXPECT_EQ(fx.tmp.read("src/projects/-w-p/" + std::string(sid) + ".jsonl"), transcript);
        c.check(fx);

        // The next try, a second later, leaves the crash's files alone and finishes.
        const auto retry = fx.place({.now = [] { return now + 1; }, .reached = {}});
        EXPECT_EQ(retry.error, std::nullopt);
        // Only the last entry is compared, since the one for the transcript depends on how far the
        // crashed run got.
        EXPECT_EQ(retry.placed.back(), "sidecar");
        EXPECT_EQ(fx.targetContent(), transcript);
        EXPECT_EQ(fx.tmp.read(fx.targetRelative(std::string(sid) + "/new")), "new sidecar");
    }
}

TEST(ConversationPlacement, ALeftoverOfTheSameSecondIsReplaced) {
    Folders fx;
    // These are the two temporary names a placement at this same second will use, one for the
    // transcript and one for the sidecar folder, as after a crash and a retry within one second.
    fx.tmp.write(fx.targetRelative("." + std::string(sid) + ".tw-" + std::to_string(now) + ".jsonl"), "junk");
    fx.tmp.write(fx.targetRelative(std::string(sid) + ".tw-" + std::to_string(now) + "/junk"), "junk");
    fx.tmp.write("src/projects/-w-p/" + std::string(sid) + "/new", "new sidecar");
    const auto result = fx.place();
    EXPECT_EQ(result.placed, (Strings{"transcript", "sidecar"}));
    EXPECT_EQ(fx.targetContent(), transcript);
    // The leftover folder must be cleared before it is filled again; otherwise its junk would move
    // into the target together with the new sidecar.
    EXPECT_FALSE(fs::exists(fx.tmp / fx.targetRelative(std::string(sid) + "/junk")));
    EXPECT_TRUE(fx.leftovers().empty());
}

}  // namespace
}  // namespace tarnwick
