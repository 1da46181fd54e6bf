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

// A folder name that is not UTF-8 (a pane's shell in it) lost its bytes on
// the way to git: no branch in the header, no status.
TEST_F(GitRunnerTest, AFolderNamedInBytesThatAreNotUtf8) {
    repo.run(
        "mkdir \"$(printf 'caf\\351')\" && cd caf* && git init -q -b main . && "
        "printf 'x\\n' > x && git add x && git commit -qm one");
    const std::string folder = repo.root() + "/caf\xe9";
    EXPECT_EQ(GitRunner{}.git(folder, {"symbolic-ref", "--short", "HEAD"}), "main");
    EXPECT_EQ(GitRunner{}.git(folder, {"status", "--porcelain"}), "");
    // Gone, it is an error, never the program's own folder.
    const GitResult missing = GitRunner{}.gitResult(repo.root() + "/gone\xe9", {"status", "--porcelain"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.out, "");
}

// A repository's config must not run programs for us: the folder can be
// any one a pane reported. Each case sets one program up in the repository
// (a script that leaves RAN-<name>), changes a tracked file and runs the
// calls the header and the git tree make, the reset and the stash included.
TEST_F(GitRunnerTest, RepositoryConfigRunsNothing) {
    struct Case {
        const char* name;
        std::string setup;
    };
    const Case cases[] = {
        {"fsmonitor", "git config core.fsmonitor \"${RUN}fsmonitor\""},
        {"clean filter", "git config filter.x.clean \"${RUN}clean\" && echo '* filter=x' > .git/info/attributes"},
        {"smudge filter", "git config filter.x.smudge \"${RUN}smudge\" && echo '* filter=x' > .git/info/attributes"},
        {"required process filter",
         "git config filter.x.process \"${RUN}process\" && git config filter.x.required true && "
         "echo '* filter=x' > .git/info/attributes"},
        {"a filter named with =",
         "git config 'filter.a=b.clean' \"${RUN}equals\" && echo '* filter=a=b' > .git/info/attributes"},
        {"a filter from an included file",
         "printf '[filter \"inc\"]\\n\\tclean = %s\\n' \"${RUN}include\" > .git/extra && "
         "git config include.path extra && echo '* filter=inc' > .git/info/attributes"},
        {"merge driver", "git config merge.m.driver \"${RUN}merge\" && echo '* merge=m' > .git/info/attributes"},
        {"textconv and diff command",
         "git config diff.d.textconv \"${RUN}textconv\" && git config diff.d.command \"${RUN}diffcmd\" && "
         "echo '* diff=d' > .git/info/attributes"},
        {"external diff", "git config diff.external \"${RUN}external\""},
        {"signature check", "git config log.showSignature true && git config gpg.program \"${RUN}gpg\""},
        {"hooks",
         "for h in post-checkout post-index-change reference-transaction post-rewrite; do "
         "printf '#!/bin/sh\\n%s\\n' \"${RUN}$h\" > .git/hooks/$h; chmod +x .git/hooks/$h; done"},
    };
    const GitRunner writer{.limit = GitRunner::writeLimit};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRepo r;
        r.run("RUN=\"touch $PWD/RAN-\"; " + c.setup + " && printf 'two\\n' >> a.txt");
        EXPECT_EQ(GitRunner{}.git(r.root(), {"--no-optional-locks", "status", "--porcelain", "--untracked-files=no"}),
                  " M a.txt");
        EXPECT_TRUE(GitRunner{}.git(r.root(), {"log", "-1", "--format=%s"}));
        EXPECT_TRUE(GitRunner{}.git(r.root(), {"diff", "--no-ext-diff", "--no-textconv", "HEAD"}));
        // The user's own actions still work.
        EXPECT_TRUE(writer.gitResult(r.root(), {"stash", "push", "-m", "keep"}).ok);
        EXPECT_TRUE(writer.gitResult(r.root(), {"stash", "apply"}).ok);
        EXPECT_TRUE(writer.gitResult(r.root(), {"reset", "--hard", "HEAD"}).ok);
        EXPECT_EQ(r.out("cat a.txt"), "one");
        EXPECT_EQ(r.out("ls RAN-* 2>/dev/null"), "");
    }
}

TEST(GitRunnerConfigTest, OnlyTheRepositorysOwnDriversAreSwitchedOff) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    using namespace std::string_literals;
    const std::string listing =
        "local\0filter.x.clean\0global\0filter.lfs.smudge\0worktree\0filter.a=b.process\0"
        "local\0filter.x.required\0system\0merge.y.driver\0command\0diff.z.command\0"s;
    EXPECT_EQ(GitRunner::driverOverrides(listing),
              (Entries{{"filter.x.clean", ""}, {"filter.a=b.process", ""}, {"filter.x.required", "false"}}));
    EXPECT_EQ(GitRunner::driverOverrides(""), Entries{});
    EXPECT_EQ(GitRunner::driverOverrides("local"s), Entries{});  // cut short
}

TEST(GitRevisionTest, OptionsAreNotRevisions) {
    EXPECT_TRUE(isRevisionArgument("abc123"));
    EXPECT_FALSE(isRevisionArgument("--output=/tmp/x"));
    EXPECT_FALSE(isRevisionArgument(""));
}

}  // namespace
}  // namespace tarnwick::gittree
