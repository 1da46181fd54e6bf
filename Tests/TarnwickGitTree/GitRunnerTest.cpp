#include "Tarnwick/Core/GitTree/GitRunner.h"

#include <gtest/gtest.h>

#include "ScriptedRepo.h"

namespace tarnwick::gittree {
namespace {

using test::ScriptedRepo;

class GitRunnerTest : public testing::Test {
protected:
    test::GitIdentity identity;
    ScriptedRepo repo;
};

// The first status line of a change not yet staged starts with a space;
// trimming it made the path read ".txt".
TEST_F(GitRunnerTest, KeepsLeadingSpacesAndDropsTrailingLineBreaks) {
    repo.run("printf 'two\\n' >> a.txt && touch new.txt");
    EXPECT_EQ(GitRunner{}.git(repo.root(), {"status", "--porcelain"}), " M a.txt\n?? new.txt");
    const GitResult raw = GitRunner{}.gitResult(repo.root(), {"status", "--porcelain"});
    EXPECT_TRUE(raw.ok);
    EXPECT_EQ(raw.out, " M a.txt\n?? new.txt\n");
}

TEST_F(GitRunnerTest, FailuresAreNoOutputAndCarryGitsError) {
    struct Case {
        const char* name;
        GitRunner runner;
        std::vector<std::string> args;
        std::string errPart;
    };
    test::TempFolder bin;
    const std::string hang = bin.write("hang", "#!/bin/sh\nexec sleep 20\n", 0755);
    const std::string latin1 = bin.write("latin1", "#!/bin/sh\nprintf 'caf\\351\\n'\n", 0755);
    const Case cases[] = {
        {"a failing command", {}, {"rev-parse", "no-such-ref"}, "no-such-ref"},
        {"git that cannot start", {.executable = bin / "missing"}, {"status"}, ""},
        {"git past its limit is killed",
         {.executable = hang, .limit = std::chrono::milliseconds(200)},
         {"status"},
         "did not finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.runner.git(repo.root(), c.args), std::nullopt);
        const GitResult r = c.runner.gitResult(repo.root(), c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.err.empty());
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    }
    // Output that is not UTF-8 counts as none.
    EXPECT_EQ((GitRunner{.executable = latin1}.git(repo.root(), {})), std::nullopt);
    EXPECT_EQ((GitRunner{.executable = latin1}.gitResult(repo.root(), {})),
              (GitResult{.ok = true, .out = "", .err = ""}));
}

// A repository's config must not run programs for us: the folder can be
// any one a pane reported.
TEST_F(GitRunnerTest, RepositoryConfigRunsNothing) {
    repo.run("git config core.fsmonitor 'touch RAN-fsmonitor'");
    EXPECT_TRUE(GitRunner{}.git(repo.root(), {"status", "--porcelain"}));
    EXPECT_EQ(GitRunner::arguments("/r", {"log"}),
              (std::vector<std::string>{"-c", "core.fsmonitor=false", "-C", "/r", "log"}));
    EXPECT_EQ(repo.out("ls RAN-* 2>/dev/null"), "");
}

TEST(GitRevisionTest, OptionsAreNotRevisions) {
    EXPECT_TRUE(isRevisionArgument("abc123"));
    EXPECT_FALSE(isRevisionArgument("--output=/tmp/x"));
    EXPECT_FALSE(isRevisionArgument(""));
}

}  // namespace
}  // namespace tarnwick::gittree
