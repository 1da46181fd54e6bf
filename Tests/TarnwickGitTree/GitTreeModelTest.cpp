/*
 * Drives a GitTreeModel over real scratch repositories and checks the commit graph, the working
 * tree, the details and diffs, and the reset and restore operations. A test builds a repository
 * with shell commands, opens a model on it and waits until the first refresh is out; later changes
 * in the repository show up after another refresh. Refreshes and operations finish asynchronously,
 * so their results are read after such a wait. The counters for refreshes started, refreshes
 * published and graph loads show whether work was merged, skipped or repeated.
 */
#include "Tarnwick/Core/GitTree/GitTreeModel.h"

#include <filesystem>
#include <fstream>

#include <QObject>

#include <gtest/gtest.h>

#include "ScriptedRepo.h"
#include "Support/Inotify.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::output;
using test::ScriptedRepo;
using test::sh;
using test::waitUntil;

class GitTreeModelTest : public testing::Test {
protected:
    // The timer and the watcher stay out of the way: refreshes come from the
    // test.
    GitTreeModel::Services services(std::int64_t limit = GitTreeModel::pageSize) {
        GitTreeModel::Services s;
        s.store = &store;
        // Longer than a test runs, so the periodic refresh cannot add to the counts the tests
        // compare.
        s.interval = 1h;
        s.watchFiles = false;
        s.limit = limit;
        return s;
    }
    std::unique_ptr<GitTreeModel> open(const std::string& root, GitTreeModel::Services s) {
        auto model = std::make_unique<GitTreeModel>(root, std::move(s));
        // The constructor starts the first refresh itself, so a freshly opened model already
        // stands at one started and one published. Tests that expect exact counts build on that.
        EXPECT_TRUE(waitUntil([&] { return model->refreshesPublished() >= 1; }));
        return model;
    }
    std::unique_ptr<GitTreeModel> open(const std::string& root) { return open(root, services()); }
    // Waits until every refresh started so far has published.
    static void settle(GitTreeModel& model) {
        // Being idle is not enough: the published count must also have caught up with the started
        // one, or a test could read values from before the last refresh.
        EXPECT_TRUE(
            waitUntil([&] { return !model.loading() && model.refreshesPublished() >= model.refreshesStarted(); }));
    }
    // Runs a reset or restore and waits for it and for the refresh it forces.
    static void runOp(GitTreeModel& model, const std::function<void()>& op) {
        bool finished = false;
        QObject::connect(&model, &GitTreeModel::opFinished, &model, [&] { finished = true; });
        op();
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        // An operation that was refused starts no refresh, and then there is nothing left to wait
        // for here.
        settle(model);
    }

    test::GitIdentity identity;
    // Models get a pointer to this store through services(). As a fixture member it outlives the
    // models, which are locals of the test bodies.
    GitCheckpointStore store;
};

// Lists the lanes in the order of commits(), newest first, so 0 0 1 0 lines up with the subjects
// C3 C2 B1 C1.
std::vector<std::int64_t> lanes(const GitTreeModel& m) {
    std::vector<std::int64_t> out;
    for (const auto& c : m.commits()) out.push_back(c.lane);
    return out;
}

std::vector<std::string> subjects(const GitTreeModel& m) {
    std::vector<std::string> out;
    for (const auto& c : m.commits()) out.push_back(c.subject);
    return out;
}

TEST_F(GitTreeModelTest, GraphOverScriptedRepositories) {
    struct Case {
        const char* name;
        std::string script;  // run in an empty folder
        // The number of commits the model may load, passed on as Services::limit. Most scripts
        // stay below 60; the window case sets 3 to cut the history short.
        std::int64_t limit;
        // Gets the root as well, for a check that compares the model with what git itself answers
        // in that folder.
        std::function<void(const GitTreeModel&, const std::string& root)> check;
    };
    const std::string init = "git init -q -b main . && ";
    const Case cases[] = {
        {"merge of a side branch: lanes 0 0 1 0",
         init + "git commit -q --allow-empty -m C1 && git checkout -q -b side && git commit -q --allow-empty -m B1 && "
                "git checkout -q main && git merge -q --no-ff side -m C2 && git commit -q --allow-empty -m C3 && "
                "git branch -q -D side",
         60,
         [](const GitTreeModel& m, const std::string&) {
             EXPECT_EQ(subjects(m), (std::vector<std::string>{"C3", "C2", "B1", "C1"}));
             // The merge's first parent continues on lane 0 and the side commit B1 moves to lane
             // 1. C1, the parent of both C2 and B1, returns to lane 0.
             EXPECT_EQ(lanes(m), (std::vector<std::int64_t>{0, 0, 1, 0}));
             EXPECT_TRUE(m.commits()[1].isMerge);
             // C3 to C2, C2 to C1, C2 to B1 and B1 to C1: the merge contributes two edges, and the
             // root commit has none of its own.
             EXPECT_EQ(m.edges().size(), 4u);
             EXPECT_EQ(m.branch(), "main");
             // The side branch was deleted by the script, so its commit is reachable only through
             // the merge and main is the one name left.
             EXPECT_EQ(m.commits()[0].branchTips, std::vector<std::string>{"main"});
         }},
        {"a window of three: no edge leaves it",
         init + "git commit -q --allow-empty -m C1 && git checkout -q -b side && git commit -q --allow-empty -m B1 && "
                "git checkout -q main && git merge -q --no-ff side -m C2 && git commit -q --allow-empty -m C3",
         3,
         [](const GitTreeModel& m, const std::string&) {
             ASSERT_EQ(subjects(m), (std::vector<std::string>{"C3", "C2", "B1"}));
             const auto& c = m.commits();
             // C1 is the fourth commit and falls outside the window. The edges C2 to C1 and B1 to
             // C1 would end at a commit that is not loaded, so two of the four remain.
             EXPECT_EQ(m.edges(), (std::vector<gittree::Edge>{{c[0].id, c[1].id}, {c[1].id, c[2].id}}));
         }},
        {"two tips not yet reached take lanes 0 and 1",
         init +
             "git commit -q --allow-empty -m base && git checkout -q -b a && git commit -q --allow-empty -m A1 && "
             "git commit -q --allow-empty -m A2 && git checkout -q -b b main && git commit -q --allow-empty -m B1 && "
             "git commit -q --allow-empty -m B2 && git branch -q -D main",
         60,
         [](const GitTreeModel& m, const std::string&) {
             ASSERT_EQ(m.commits().size(), 5u);
             // Collects lanes in commit order without naming the branches, so the check holds
             // whichever of a and b is listed first.
             std::vector<std::int64_t> tipLanes;
             for (const auto& c : m.commits())
                 if (!c.branchTips.empty()) tipLanes.push_back(c.lane);
             EXPECT_EQ(tipLanes, (std::vector<std::int64_t>{0, 1}));
             EXPECT_EQ(m.commits().back().subject, "base");
             // Both branches come down to base, which takes the lower of their two lanes.
             EXPECT_EQ(m.commits().back().lane, 0);
         }},
        {"an annotated tag labels its commit",
         init + "git commit -q --allow-empty -m one && git tag -a v1 -m release && git commit -q --allow-empty -m two",
         60,
         [](const GitTreeModel& m, const std::string&) {
             ASSERT_EQ(m.commits().size(), 2u);
             EXPECT_TRUE(m.commits()[0].tags.empty());
             // An annotated tag is an object with an id of its own. The label must go to the
             // commit it points at, here the older one, and not be looked up by the tag's id.
             EXPECT_EQ(m.commits()[1].tags, std::vector<std::string>{"v1"});
         }},
        {"a bare origin: origin/HEAD is no tip, the two commits ahead are unpushed",
         init + "git init -q --bare -b main origin.git && git commit -q --allow-empty -m one && "
                "git remote add origin \"$PWD/origin.git\" && git push -q -u origin main && "
                "git remote set-head origin main && git commit -q --allow-empty -m two && "
                "git commit -q --allow-empty -m three && echo origin.git > .git/info/exclude",
         60,
         [](const GitTreeModel& m, const std::string&) {
             ASSERT_EQ(m.commits().size(), 3u);
             EXPECT_EQ(m.ahead(), 2);
             EXPECT_EQ(m.behind(), 0);
             EXPECT_EQ(m.upstreamSha(), m.commits()[2].id);
             // set-head made origin/HEAD point at the same commit, yet origin/main is the one
             // remote name listed.
             EXPECT_EQ(m.commits()[2].remoteTips, std::vector<std::string>{"origin/main"});
             std::vector<bool> unpushed;
             for (const auto& c : m.commits()) unpushed.push_back(c.unpushed);
             // Newest first: three and two lie above the upstream commit, one is the upstream
             // commit itself. The count of true values agrees with ahead().
             EXPECT_EQ(unpushed, (std::vector<bool>{true, true, false}));
         }},
        {"trailers and authors mark agent commits",
         init + "git commit -q --allow-empty -m one -m 'Co-Authored-By: CLAUDE <x@example.com>' && "
                "GIT_AUTHOR_NAME='renovate[bot]' git commit -q --allow-empty -m two && "
                "GIT_AUTHOR_NAME=codex git commit -q --allow-empty -m three",
         60,
         [](const GitTreeModel& m, const std::string&) {
             std::vector<bool> agent;
             for (const auto& c : m.commits()) agent.push_back(c.agent);
             // Newest first, so the values belong to three, two and one. An author named just
             // codex is not marked, while the [bot] name is, and so is the trailer although its
             // name is in capitals.
             EXPECT_EQ(agent, (std::vector<bool>{false, true, true}));
         }},
        {"deletions only",
         init + "printf '1\\n2\\n3\\n' > x && printf '1\\n2\\n3\\n' > y && git add . && git commit -qm one && "
                "printf '1\\n' > x && printf '3\\n' > y && git commit -qam two",
         60,
         [](const GitTreeModel& m, const std::string&) {
             ASSERT_EQ(m.commits().size(), 2u);
             EXPECT_EQ(m.commits()[0].add, 0);
             // Each of the two files goes from three lines to one, which makes 2 + 2 deletions.
             // The first commit added 3 + 3 lines.
             EXPECT_EQ(m.commits()[0].del, 4);
             EXPECT_EQ(m.commits()[1].add, 6);
         }},
        {"the limit counts every branch together",
         init +
             "for i in $(seq 40); do git commit -q --allow-empty -m m$i; done && git checkout -q -b other HEAD~20 && "
             "for i in $(seq 30); do git commit -q --allow-empty -m o$i; done",
         60, [](const GitTreeModel& m, const std::string&) { EXPECT_EQ(m.commits().size(), 60u); }},
        {"separator bytes in a subject and an author keep the commit, its tag and its edges",
         init + "git commit -q --allow-empty -m one && "
                "GIT_AUTHOR_NAME=\"$(printf 'Eve\\036\\037x')\" git commit -q --allow-empty "
                "-m \"$(printf 'two\\036\\037end')\" && git tag mid && git commit -q --allow-empty -m three",
         60,
         [](const GitTreeModel& m, const std::string&) {
             // The literal is split after \x1f because a hex escape takes in as many hex digits as
             // follow, and the e of "end" is one. The x after the same escape in the author's name
             // is not a hex digit and needs no split.
             ASSERT_EQ(subjects(m), (std::vector<std::string>{"three",
                                                              "two\x1e\x1f"
                                                              "end",
                                                              "one"}));
             EXPECT_EQ(m.commits()[1].author, "Eve\x1e\x1fx");
             EXPECT_EQ(m.commits()[1].tags, std::vector<std::string>{"mid"});
             // A record cut at one of these bytes would lose its parent, and with it the lane and
             // one of the two edges.
             EXPECT_EQ(lanes(m), (std::vector<std::int64_t>{0, 0, 0}));
             EXPECT_EQ(m.edges().size(), 2u);
         }},
        {"a detached HEAD is named HEAD",
         init + "git commit -q --allow-empty -m one && git commit -q --allow-empty -m two && git checkout -q --detach "
                "HEAD~1",
         60,
         [](const GitTreeModel& m, const std::string& root) {
             EXPECT_EQ(m.branch(), "HEAD");
             EXPECT_EQ(m.headSha(), output(root, "git rev-parse HEAD"));
             // HEAD sits on the older commit, but the newer one is still listed because main
             // points at it.
             EXPECT_EQ(m.commits().size(), 2u);
         }},
        {"a folder that is not a repository: an empty model", "true", 60,
         [](const GitTreeModel& m, const std::string&) {
             EXPECT_EQ(m.branch(), "");
             EXPECT_EQ(m.headSha(), "");
             EXPECT_TRUE(m.commits().empty());
             EXPECT_TRUE(m.wipFiles().empty());
             EXPECT_EQ(m.upstreamSha(), std::nullopt);
             // The failed load counts as a load, so the model can tell that it has already tried
             // this folder.
             EXPECT_EQ(m.graphLoads(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the model, so the model is destroyed first and the folder is still there
        // while it shuts down.
        test::TempFolder folder;
        sh(folder.path(), c.script);
        auto model = open(folder.path(), services(c.limit));
        c.check(*model, folder.path());
    }
}

TEST_F(GitTreeModelTest, WorkingTreeKeepsTheFirstStatusLineWhole) {
    ScriptedRepo repo;
    // The scratch repository starts with a.txt holding "one". Replacing it with four other lines
    // gives 4 added and 1 deleted; the zero bytes make git treat bin.dat as binary.
    repo.run(
        "printf '\\0\\1' > bin.dat && git add bin.dat && git commit -qm bin && printf 'x\\ny\\nz\\nw\\n' > a.txt && "
        "printf '\\0\\2' > bin.dat && touch new.txt");
    auto model = open(repo.root());
    // A changed binary file counts as 0 and 0, while an untracked file has no counts at all. a.txt
    // comes first on purpose: its status line begins with a space, and losing that would shift the
    // path.
    EXPECT_EQ(model->wipFiles(),
              (std::vector<gittree::FileChange>{
                  {"M", "a.txt", 4, 1}, {"M", "bin.dat", 0, 0}, {"?", "new.txt", std::nullopt, std::nullopt}}));
    EXPECT_EQ(model->wipAdd(), 4);
    EXPECT_EQ(model->wipDel(), 1);
}

TEST_F(GitTreeModelTest, WorkingTreeIsAssignedOnlyWhenItChanged) {
    ScriptedRepo repo;
    auto model = open(repo.root());
    int changes = 0;
    QObject::connect(model.get(), &GitTreeModel::changed, model.get(), [&] { ++changes; });
    // Feeds the text of git status and of git diff --numstat straight in, so no git call or
    // refresh takes part. From a clean tree the file list, the added total and the deleted total
    // all change, one signal for each.
    model->applyWip(" M a.txt\n", "4\t1\ta.txt\n");
    EXPECT_EQ(changes, 3);  // files, added, deleted
    model->applyWip(" M a.txt\n", "4\t1\ta.txt\n");
    EXPECT_EQ(changes, 3);
    // The added total stays at 4, so it sends no signal; the file list differs because it carries
    // the counts of its files.
    model->applyWip(" M a.txt\n", "4\t2\ta.txt\n");
    EXPECT_EQ(changes, 5);  // files (the counts) and deleted
}

// A status call can fail (killed at its limit on a loaded machine): that is
// no reading of a clean tree.
TEST_F(GitTreeModelTest, AFailedStatusKeepsTheLastWorkingTree) {
    ScriptedRepo repo;
    repo.run("printf 'two\\n' >> a.txt");
    test::TempFolder tools;
    const std::string git = tools.path() + "/git";
    const std::string mark = tools.path() + "/fail-status";
    // Stands in for git and passes calls on to the real one, except that a status call exits with
    // 128 once the mark file exists. The spaces around $* let the pattern match status as a whole
    // argument, even in first or last place.
    std::ofstream(git) << "#!/bin/sh\ncase \" $* \" in *\" status \"*) [ -e '" << mark
                       << "' ] && exit 128;; esac\nexec /usr/bin/git \"$@\"\n";
    std::filesystem::permissions(git, std::filesystem::perms::owner_all);
    auto s = services();
    s.runner.executable = git;
    auto model = open(repo.root(), s);
    ASSERT_EQ(model->wipFiles().size(), 1u);

    // Creating the mark only now lets the first refresh read the edited file; from here on status
    // calls fail.
    std::ofstream(mark) << "";
    model->refresh();
    settle(*model);
    // The refresh did publish, so the remaining entry is the earlier reading that was kept and not
    // a refresh still under way.
    EXPECT_EQ(model->wipFiles().size(), 1u);
}

TEST_F(GitTreeModelTest, RefreshesDuringFlightCollapseIntoOne) {
    ScriptedRepo repo;
    auto model = open(repo.root());
    // Opening made refresh 1. The first call here starts refresh 2, and the other nine arrive
    // while it runs and leave a single pending mark, which becomes refresh 3.
    for (int i = 0; i < 10; ++i) model->refresh();
    EXPECT_EQ(model->refreshesStarted(), 2u);
    EXPECT_TRUE(model->pendingRefresh());
    EXPECT_TRUE(waitUntil([&] { return model->refreshesPublished() == 3; }));
    settle(*model);
    // Settling first gives a fourth refresh the chance to show up, had more than one of the nine
    // calls been remembered.
    EXPECT_EQ(model->refreshesStarted(), 3u);
}

TEST_F(GitTreeModelTest, FileEventsRefreshAtMostOncePerWindow) {
    ScriptedRepo repo;
    gittree::Time now{std::chrono::seconds(1000)};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    auto s = services();
    s.now = [&] { return now; };
    // Keeps the delayed work instead of running it, so the test decides when the delay is over and
    // can look at the length that was asked for.
    s.schedule = [&](std::chrono::milliseconds delay, std::function<void()> run) {
        scheduled.emplace_back(delay, std::move(run));
    };
    auto model = open(repo.root(), s);

    model->kickRefresh();  // the first kick refreshes at once
    EXPECT_EQ(model->refreshesStarted(), 2u);
    settle(*model);
    now += 100ms;
    model->kickRefresh();
    now += 50ms;
    model->kickRefresh();
    // The first kick opened a window of 250 ms. At 100 ms the second kick schedules a refresh for
    // the 150 ms that are left; the third, at 150 ms, finds it scheduled and adds nothing.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, 150ms);
    EXPECT_TRUE(model->kickScheduled());
    EXPECT_EQ(model->refreshesStarted(), 2u);

    // Brings the clock to 250 ms, the moment the scheduled refresh is due, before the test runs it
    // by hand.
    now += 100ms;
    scheduled[0].second();
    EXPECT_FALSE(model->kickScheduled());
    EXPECT_EQ(model->refreshesStarted(), 3u);
    settle(*model);
    now += 300ms;  // past the window since the scheduled kick
    model->kickRefresh();
    EXPECT_EQ(model->refreshesStarted(), 4u);
    // The kick at 550 ms comes 300 ms after the last one and refreshes directly, so the only
    // scheduled entry is still the earlier one.
    EXPECT_EQ(scheduled.size(), 1u);
    settle(*model);
}

TEST_F(GitTreeModelTest, AnEditedFileRepublishesWithoutReloadingTheGraph) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    ScriptedRepo repo;
    auto s = services();
    s.watchFiles = true;
    auto model = open(repo.root(), s);
    ASSERT_TRUE(model->watching());
    ASSERT_EQ(model->graphLoads(), 1u);
    const auto published = model->refreshesPublished();
    repo.run("printf 'two\\n' >> a.txt");
    // The timer is set to an hour, so a change seen within three seconds must have come from the
    // watcher.
    ASSERT_TRUE(waitUntil([&] { return !model->wipFiles().empty(); }, 3s));
    EXPECT_GT(model->refreshesPublished(), published);
    // An edit moves no branch and no HEAD, so the commits are kept and the working tree alone is
    // read again.
    EXPECT_EQ(model->graphLoads(), 1u);

    repo.run("git commit -qam two");
    ASSERT_TRUE(waitUntil([&] { return model->commits().size() == 2; }, 3s));
    // Committing moves main, which calls for one more load. Several file events may arrive for one
    // commit, but the later ones find the refs as they were.
    EXPECT_EQ(model->graphLoads(), 2u);
    model->shutdown();
    EXPECT_FALSE(model->watching());
    EXPECT_FALSE(model->ticking());
}

TEST_F(GitTreeModelTest, APushThatLowersAheadSetsThePulse) {
    ScriptedRepo repo;
    // The bare origin lies inside the working tree, so it is excluded to keep it from appearing as
    // an untracked folder.
    repo.run(
        "git init -q --bare -b main origin.git && echo origin.git > .git/info/exclude && "
        "git remote add origin \"$PWD/origin.git\" && git push -q -u origin main && "
        "git commit -q --allow-empty -m two && git commit -q --allow-empty -m three");
    const gittree::Time now{std::chrono::seconds(1234)};
    auto s = services();
    s.now = [&] { return now; };
    auto model = open(repo.root(), s);
    EXPECT_EQ(model->ahead(), 2);

    repo.run("git commit -q --allow-empty -m four");  // ahead rises: no pulse
    model->refresh();
    settle(*model);
    EXPECT_EQ(model->ahead(), 3);
    // The pulse marks a fall of the ahead count. Going from 2 to 3 is a rise and must leave it
    // unset.
    EXPECT_EQ(model->pushPulseAt(), std::nullopt);

    const auto loads = model->graphLoads();
    model->refresh();  // nothing changed: the graph stays
    settle(*model);
    EXPECT_EQ(model->graphLoads(), loads);

    repo.run("git push -q");
    model->refresh();
    settle(*model);
    // The push moves origin/main up to HEAD, so ahead drops from 3 to 0 and the pulse takes the
    // time of the injected clock.
    EXPECT_EQ(model->ahead(), 0);
    EXPECT_EQ(model->pushPulseAt(), now);
}

TEST_F(GitTreeModelTest, LoadMoreAsksForTheNextPageAndAFolderOutsideGitLoadsOnce) {
    ScriptedRepo repo;
    // With the commit the repository starts with this makes 71, which is more than one page of 60
    // and less than two.
    repo.run("for i in $(seq 70); do git commit -q --allow-empty -m c$i; done");
    auto model = open(repo.root());
    EXPECT_EQ(model->commits().size(), 60u);
    model->loadMore();
    settle(*model);
    EXPECT_EQ(model->limit(), 120);
    // The limit is a ceiling, not a count: 120 are asked for and the 71 that exist are loaded.
    EXPECT_EQ(model->commits().size(), 71u);
    EXPECT_EQ(model->graphLoads(), 2u);

    test::TempFolder plain;
    auto empty = open(plain.path());
    empty->refresh();
    settle(*empty);
    empty->refresh();
    settle(*empty);
    // An empty result does not mean the graph is still to be loaded; otherwise a folder outside
    // git would run the load again at each refresh.
    EXPECT_EQ(empty->graphLoads(), 1u);
}

TEST_F(GitTreeModelTest, DetailsAndDiffsLoadOnDemand) {
    ScriptedRepo repo;
    // The commit has 25 files, a.bin and f1 to f24, more than a detail lists. Its message holds a
    // separator byte and a line shaped like a numstat entry, and the config names programs that
    // would leave a RAN- file if git ran them.
    repo.run(
        "printf '\\0\\1' > a.bin && for i in $(seq 24); do echo $i > f$i.txt; done && git add . && "
        "git commit -qm 'many files' -m \"$(printf 'with a body\\036\\n9\\t9\\tplanted.txt')\" && "
        "git config diff.external 'touch RAN-diff' && "
        "echo '*.txt diff=conv' > .git/info/attributes && git config diff.conv.textconv 'touch RAN-conv; cat' && "
        "echo more >> a.txt");
    auto model = open(repo.root());
    const std::string head = repo.head();
    const std::string first = repo.out("git rev-parse HEAD~1");

    model->loadDetailIfNeeded(head);
    model->loadFileDiffIfNeeded(head, "f1.txt");
    model->loadFileDiffIfNeeded(first, "f1.txt");  // the same path under another sha
    model->loadWipDiff();
    // The diff with no output gets an entry too, so two entries mean that both requests were
    // answered.
    ASSERT_TRUE(
        waitUntil([&] { return model->details().count(head) && model->fileDiffs().size() == 2 && model->wipDiff(); }));

    const auto& detail = model->details().at(head);
    EXPECT_EQ(detail.author, "tester");
    // A separator byte in the message neither cuts it nor lists a file.
    EXPECT_EQ(detail.body, "many files\n\nwith a body\x1e\n9\t9\tplanted.txt");
    // The list stops at 20 of the 25 files. They come in git's order by name, which puts a.bin
    // first and f1.txt second.
    ASSERT_EQ(detail.files.size(), 20u);
    // A binary file in a commit has no counts, unlike one in the working tree, where they are 0.
    EXPECT_EQ(detail.files[0], (gittree::FileChange{"", "a.bin", std::nullopt, std::nullopt}));
    EXPECT_EQ(detail.files[1], (gittree::FileChange{"", "f1.txt", 1, 0}));

    // The key joins sha and path, so the two answers for f1.txt do not overwrite each other. The
    // stored text keeps the line break that comes before the diff header.
    EXPECT_TRUE(model->fileDiffs().at(GitTreeModel::fileDiffKey(head, "f1.txt")).starts_with("\ndiff --git a/f1.txt"));
    // git prints nothing for a path the commit did not touch.
    EXPECT_EQ(model->fileDiffs().at(GitTreeModel::fileDiffKey(first, "f1.txt")), "");
    EXPECT_NE(model->wipDiff()->find("+more"), std::string::npos);
    // The repository's config ran none of its programs.
    EXPECT_EQ(repo.out("ls RAN-* 2>/dev/null"), "");

    int changes = 0;
    QObject::connect(model.get(), &GitTreeModel::changed, model.get(), [&] { ++changes; });
    model->loadDetailIfNeeded(head);
    model->loadFileDiffIfNeeded(head, "f1.txt");
    // The condition never holds, so this waits the full 200 ms and gives a repeated load time to
    // show itself by a signal.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(changes, 0);
}

TEST_F(GitTreeModelTest, ResetStashesLocalWorkFirst) {
    struct Case {
        const char* name;
        std::string script;
        std::string stashList;  // after the reset
        bool headMoved;
    };
    const Case cases[] = {
        {"a clean tree makes no stash entry", "true", "", true},
        {"untracked files alone are stashed", "touch new.txt", "stash@{0}: On main: tarnwick: 巻き戻し前の退避", true},
        {"edits are stashed", "echo x >> a.txt", "stash@{0}: On main: tarnwick: 巻き戻し前の退避", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRepo repo;
        const std::string target = repo.head();
        // The commit two is what the reset goes back over; the case's script then leaves its own
        // local work on top.
        repo.run("git commit -q --allow-empty -m two && " + c.script);
        auto model = open(repo.root());
        const auto loads = model->graphLoads();
        runOp(*model, [&] { model->reset(target); });
        EXPECT_EQ(model->lastOpError(), std::nullopt);
        // Both kinds of local work must end up in the stash: reset --hard would discard the edit
        // and would leave the untracked file lying in the tree.
        EXPECT_EQ(repo.out("git stash list"), c.stashList);
        EXPECT_EQ(repo.head(), target);
        EXPECT_EQ(model->headSha(), target);
        EXPECT_EQ(repo.out("git status --porcelain"), "");
        // The reset moves main, so the refresh it forces loads the graph exactly once more.
        EXPECT_EQ(model->graphLoads(), loads + 1);
    }
}

TEST_F(GitTreeModelTest, FailedStepsAreReported) {
    std::vector<std::string> logged;
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { logged.emplace_back(line); });
    struct Case {
        const char* name;
        std::function<std::string(const test::TempFolder&)> script;  // returns the revision
        std::string errorPart;
        // Whether the reset got as far as starting a refresh. It does once git reset itself was
        // run, even if that failed, and does not when an earlier step stopped the operation.
        bool refreshed;
    };
    const Case cases[] = {
        {"a vanished sha: git's error, and the graph still reloads",
         [](const test::TempFolder& f) {
             // The tree is clean, so no stash is needed, and the returned text has the form of a
             // sha. The failure therefore comes from the reset step and not from a check before
             // it.
             sh(f.path(), "git init -q -b main . && git commit -q --allow-empty -m one");
             return std::string(40, '0');
         },
         "0000000000", true},
        {"a failed stash: nothing runs after it",
         [](const test::TempFolder& f) {
             // The untracked file makes the tree dirty, so the stash has to run first, and it is
             // the step that fails.
             sh(f.path(), "git init -q -b main . && touch new.txt");  // no commit yet: stash refuses
             return std::string("HEAD");
         },
         "initial commit", false},
        {"an option in place of a revision is refused",
         [](const test::TempFolder& f) {
             sh(f.path(), "git init -q -b main . && git commit -q --allow-empty -m one");
             return std::string("--output=x");
         },
         "not a revision", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string revision = c.script(folder);
        const std::string before = output(folder.path(), "git rev-parse HEAD");
        auto model = open(folder.path());
        const auto started = model->refreshesStarted();
        // Drops what was logged while the model opened, so the count below covers the reset alone.
        logged.clear();
        runOp(*model, [&] { model->reset(revision); });
        ASSERT_TRUE(model->lastOpError());
        EXPECT_NE(model->lastOpError()->find(c.errorPart), std::string::npos) << *model->lastOpError();
        EXPECT_EQ(model->refreshesStarted() > started, c.refreshed);
        // Holds for all three cases: a failed operation leaves HEAD where it was.
        EXPECT_EQ(output(folder.path(), "git rev-parse HEAD"), before);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].starts_with("git: op ")) << logged[0];
    }
    TWDebugLog::setCaptureForTesting(nullptr);
}

// Status fails on a submodule whose git folder is gone, while reset --hard
// does not: counting that as a clean tree reset over unstashed edits.
TEST_F(GitTreeModelTest, AFailedStatusRefusesTheReset) {
    test::TempFolder source;
    sh(source.path(), "git init -q -b main . && git commit -q --allow-empty -m s");
    ScriptedRepo repo;
    const std::string target = repo.head();
    // Git by default refuses to clone a submodule from a local path, hence the protocol setting.
    // Removing .git/modules/sub leaves the submodule's folder pointing at a git folder that is
    // gone, which makes status fail.
    repo.run("git -c protocol.file.allow=always submodule add -q '" + source.path() +
             "' sub && git commit -qm sub && rm -rf .git/modules/sub && echo edit >> a.txt");
    const std::string head = repo.head();
    auto model = open(repo.root());
    const auto started = model->refreshesStarted();
    runOp(*model, [&] { model->reset(target); });
    ASSERT_TRUE(model->lastOpError());
    EXPECT_NE(model->lastOpError()->find("not a git repository"), std::string::npos) << *model->lastOpError();
    EXPECT_EQ(repo.head(), head);
    // The edit is neither reset nor stashed: without a reading of the tree the operation stops
    // before its first change, and so starts no refresh.
    EXPECT_EQ(repo.folder().read("a.txt"), "one\nedit\n");
    EXPECT_EQ(repo.out("git stash list"), "");
    EXPECT_EQ(model->refreshesStarted(), started);

    // The same for a restore.
    model->setLastOpError(std::nullopt);
    runOp(*model, [&] { model->restore({.id = target, .repoRoot = repo.root(), .date = {}, .label = ""}); });
    EXPECT_TRUE(model->lastOpError());
    EXPECT_EQ(repo.folder().read("a.txt"), "one\nedit\n");
}

TEST_F(GitTreeModelTest, RestoreStashesThenAppliesTheCheckpointOnHead) {
    ScriptedRepo repo;
    repo.run("echo turn >> a.txt");
    // Makes a stash commit without listing it and without changing the tree, so the list checked
    // later holds just the entry the restore adds.
    const std::string checkpoint = repo.out("git stash create");
    // Takes the recorded edit out again and leaves a staged file as the local work that the
    // restore has to put away first.
    repo.run("git checkout -q a.txt && echo later > b.txt && git add b.txt");
    auto model = open(repo.root());
    const std::string head = repo.head();
    // The checkpoint's repoRoot names another folder, and the restore still works on the folder
    // the model was opened with.
    runOp(*model, [&] { model->restore({.id = checkpoint, .repoRoot = "/elsewhere", .date = {}, .label = ""}); });
    EXPECT_EQ(model->lastOpError(), std::nullopt);
    EXPECT_EQ(repo.out("git stash list"), "stash@{0}: On main: tarnwick: チェックポイント復元前の退避");
    EXPECT_EQ(repo.folder().read("a.txt"), "one\nturn\n");
    // Reading a missing file gives an empty text: b.txt went into the stash and was not brought
    // back.
    EXPECT_FALSE(repo.folder().read("b.txt").size());
    // Applying a checkpoint changes the working tree and adds no commit, so the turn's line shows
    // up as a local edit of a.txt.
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(model->wipFiles(), (std::vector<gittree::FileChange>{{"M", "a.txt", 1, 0}}));
}

TEST_F(GitTreeModelTest, FailTrimsTheErrorAndFallsBackToTheStep) {
    ScriptedRepo repo;
    auto model = open(repo.root());
    std::vector<std::string> logged;
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { logged.emplace_back(line); });
    // The log and the stored error are cut at different lengths, 200 and 300 characters; 500 is
    // beyond both.
    model->fail("reset", std::string(500, 'e'));
    model->fail("checkpoint", "");
    TWDebugLog::setCaptureForTesting(nullptr);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "git: op reset failed: " + std::string(200, 'e'));
    EXPECT_EQ(model->lastOpError(), "checkpoint");
    // Repeated because the call with the empty error replaced the first message. The log capture
    // is already off, so the two logged lines above stay two.
    model->fail("reset", std::string(500, 'e'));
    EXPECT_EQ(model->lastOpError(), std::string(300, 'e'));
}

TEST_F(GitTreeModelTest, CheckpointsOfTheStoreAppearAtTheNextRefresh) {
    ScriptedRepo repo;
    auto model = open(repo.root());
    EXPECT_TRUE(model->checkpoints().empty());
    // A clean tree records nothing, so there has to be an edit before the capture.
    repo.run("echo x >> a.txt");
    store.captureIfNeeded(repo.root(), "claude");
    ASSERT_TRUE(waitUntil([&] { return store.capturesInFlight() == 0; }));
    // The capture went to the shared store without the model taking part; the model picks up the
    // store's list when it refreshes.
    model->refresh();
    settle(*model);
    ASSERT_EQ(model->checkpoints().size(), 1u);
    EXPECT_EQ(model->checkpoints()[0].label, "Before turn #1 · claude");
}

}  // namespace
}  // namespace tarnwick
