/*
 * Feeds canned git output to the parsers for log, status, numstat, show and diff text and checks
 * the structures they return, without running git. loadGraph takes its git access as a callable,
 * so FakeGit can answer from a table, while record builds the log text field by field. Most tests
 * are tables of cases run through one loop, where SCOPED_TRACE makes a failure name its case. For
 * lane and edge checks the Graph is first reduced to plain vectors, which compare and print
 * easily.
 */
#include "Tarnwick/Core/GitTree/GitTreeText.h"

#include <map>

#include <gtest/gtest.h>

namespace tarnwick::gittree {
namespace {

using namespace std::string_literals;

// One log record as "log --pretty=format:%x00%H%x00...%x00<trailers>
// --shortstat" prints it.
std::string record(const std::string& id, const std::string& parents, const std::string& author = "dev",
                   const std::string& trailers = "", const std::string& stat = "",
                   const std::string& subject = "subject", const std::string& at = "1700000000") {
    // Each separator needs the s suffix: "\0"s is a string of one byte, whereas the plain literal
    // would end at its first NUL and append nothing. The short id is the first three characters,
    // or the whole id when it is shorter, so an id of "m" fills both fields with "m".
    std::string r = "\0"s + id + "\0"s + id.substr(0, 3) + "\0"s + parents + "\0"s + author + "\0"s + at + "\0"s +
                    subject + "\0"s + trailers;
    // With an empty stat nothing follows the trailers, so the NUL that opens the next record comes
    // directly after them.
    if (!stat.empty()) r += "\n " + stat + "\n";
    return r;
}

// Answers each git call from a table keyed by its first two arguments and
// records the calls.
struct FakeGit {
    // A nullopt value and a missing key give the same reply, a failed call, so a test can leave a
    // call out or script its failure through a case field.
    std::map<std::string, std::optional<std::string>> answers;
    // Keys in call order, including those that got no answer.
    std::vector<std::string> asked;
    GitCall call() {
        // The callable holds a pointer to this object, so the FakeGit must stay in place for as
        // long as the callable is used.
        return [this](const std::vector<std::string>& args) -> std::optional<std::string> {
            // Arguments from the third on take no part in the key: a log call with a limit and a
            // format still looks up "log --topo-order". Two calls that differ only there share one
            // answer.
            std::string key = args.at(0) + (args.size() > 1 ? " " + args[1] : "");
            asked.push_back(key);
            auto it = answers.find(key);
            return it == answers.end() ? std::nullopt : it->second;
        };
    }
};

std::vector<std::int64_t> lanes(const Graph& g) {
    std::vector<std::int64_t> out;
    for (const auto& c : g.commits) out.push_back(c.lane);
    return out;
}

// Writes each edge as child>parent in the order of g.edges, so a comparison checks the order as
// well as the pairs.
std::vector<std::string> edges(const Graph& g) {
    std::vector<std::string> out;
    for (const auto& e : g.edges) out.push_back(e.childSha + ">" + e.parentSha);
    return out;
}

TEST(GitTreeTextTest, LanesAndEdgesFollowTopologicalOrder) {
    struct Case {
        const char* name;
        std::string log;
        std::vector<std::int64_t> lanes;
        std::vector<std::string> edges;
    };
    // The merge case traced: c3 takes lane 0 and leaves it waiting for c2; c2 keeps lane 0 for its
    // first parent c1 and opens lane 1 for b1; b1 then waits for c1 too, and c1 lands on 0, the
    // lower of the two lanes. In the "already awaited" case m2 holds 0 for a and 1 for b, so m1
    // starts on 2; its second parent b is already expected on 1, and no lane 3 appears.
    const Case cases[] = {
        {"linear: one lane, no edge to a parent outside the window",
         record("c3", "c2") + record("c2", "c1") + record("c1", "c0"),
         {0, 0, 0},
         {"c3>c2", "c2>c1"}},
        {"merge: the second parent opens lane 1, the fork point frees both",
         record("c3", "c2") + record("c2", "c1 b1") + record("b1", "c1") + record("c1", ""),
         {0, 0, 1, 0},
         {"c3>c2", "c2>c1", "c2>b1", "b1>c1"}},
        {"two tips not yet reached keep their lanes down to the common base",
         record("a2", "a1") + record("b2", "b1") + record("a1", "base") + record("b1", "base") + record("base", ""),
         {0, 1, 0, 1, 0},
         {"a2>a1", "b2>b1", "a1>base", "b1>base"}},
        {"a second parent already awaited opens no lane",
         record("m2", "a b") + record("m1", "c b") + record("a", "base") + record("c", "base") + record("b", "base") +
             record("base", ""),
         {0, 2, 0, 2, 1, 0},
         {"m2>a", "m2>b", "m1>c", "m1>b", "a>base", "c>base", "b>base"}},
        {"a root frees its lane for the next tip",
         record("r1", "") + record("x2", "x1") + record("x1", ""),
         {0, 0, 0},
         {"x2>x1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGit git;
        // Only the log is answered. The upstream lookup fails, which leaves the commits, lanes and
        // edges unaffected.
        git.answers["log --topo-order"] = c.log;
        const Graph g = loadGraph("", 60, git.call());
        EXPECT_EQ(lanes(g), c.lanes);
        EXPECT_EQ(edges(g), c.edges);
    }
}

TEST(GitTreeTextTest, CommitFieldsLabelsAgentsAndStatistics) {
    struct Case {
        const char* name;
        // This member hides the record function only inside Case; the table below still calls the
        // function.
        std::string record;
        bool agent;
        std::int64_t add, del;
    };
    // Two things can mark a commit as an agent's: a co-author trailer, matched in any letter case
    // and at any place in the semicolon-separated list, and the author name. The name is judged
    // more strictly: Codex counts as a co-author but not as an author. In the statistics a missing
    // half reads as 0, so "5 deletions(-)" alone gives add 0 and del 5.
    const Case cases[] = {
        {"co-author trailer in any case", record("x", "", "dev", "CLAUDE <noreply@x>"), true, 0, 0},
        {"one of several co-authors", record("x", "", "dev", "bob <b@x>;Codex <c@x>"), true, 0, 0},
        {"a bot author", record("x", "", "renovate[bot]"), true, 0, 0},
        {"an author named claude", record("x", "", "Claude"), true, 0, 0},
        {"an author named codex alone is not an agent", record("x", "", "codex"), false, 0, 0},
        {"deletions without insertions", record("x", "", "dev", "", "2 files changed, 5 deletions(-)"), false, 0, 5},
        {"both counts", record("x", "", "dev", "", "1 file changed, 3 insertions(+), 1 deletion(-)"), false, 3, 1},
        {"no statistics (an empty commit)", record("x", ""), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGit git;
        git.answers["log --topo-order"] = c.record;
        const Graph g = loadGraph("", 60, git.call());
        // Stops the test here on a wrong count, before the lines below index the first commit.
        ASSERT_EQ(g.commits.size(), 1u);
        EXPECT_EQ(g.commits[0].agent, c.agent);
        EXPECT_EQ(g.commits[0].add, c.add);
        EXPECT_EQ(g.commits[0].del, c.del);
    }

    FakeGit git;
    git.answers["log --topo-order"] = record("m", "p q", "dev", "", "", "merge it", "1700000001") +
                                      record("p", "", "dev", "", "", "") + "\0short\0record"s;
    // Each line holds an object id, a peeled id and a ref name, split by tabs; the middle one is
    // empty except for the annotated tag. Labels lose their refs/heads/, refs/tags/ or
    // refs/remotes/ prefix. The remote's HEAD, the stash and the line without tabs must add
    // nothing to the label lists checked below.
    const std::string refs =
        "m\t\trefs/heads/main\n"
        "m\t\trefs/heads/topic\n"
        "tagobject\tm\trefs/tags/v1\n"  // annotated: labels the commit it peels to
        "p\t\trefs/tags/light\n"
        "m\t\trefs/remotes/origin/main\n"
        "m\t\trefs/remotes/origin/HEAD\n"
        "p\t\trefs/stash\n"
        "broken line\n";
    const Graph g = loadGraph(refs, 60, git.call());
    ASSERT_EQ(g.commits.size(), 2u);  // the cut-off record of two fields is skipped
    const Commit& m = g.commits[0];
    EXPECT_EQ(m.shortSha, "m");
    // The parent field is split at spaces with the order kept, since the first parent decides
    // which line the commit continues.
    EXPECT_EQ(m.parents, (std::vector<std::string>{"p", "q"}));
    EXPECT_TRUE(m.isMerge);
    EXPECT_EQ(m.subject, "merge it");
    EXPECT_EQ(m.date, Time(std::chrono::seconds(1700000001)));
    EXPECT_EQ(m.branchTips, (std::vector<std::string>{"main", "topic"}));
    EXPECT_EQ(m.remoteTips, std::vector<std::string>{"origin/main"});
    EXPECT_EQ(m.tags, std::vector<std::string>{"v1"});
    const Commit& p = g.commits[1];
    // An empty parent field means no parents, not one parent with an empty id.
    EXPECT_TRUE(p.parents.empty());
    EXPECT_FALSE(p.isMerge);
    EXPECT_EQ(p.subject, "");  // an empty subject still makes seven fields
    EXPECT_EQ(p.tags, std::vector<std::string>{"light"});
    EXPECT_TRUE(p.branchTips.empty());
}

// A commit can carry megabytes in its subject, its author and its message;
// what is kept is what a card and its popover can lay out.
TEST(GitTreeTextTest, LongSubjectsAuthorsAndMessagesAreCut) {
    // Must be longer than both subjectLimit and messageLimit, or the cut lengths expected below
    // could not be reached. One-byte characters make a count of characters and a count of bytes
    // agree.
    const std::string huge(2'000'000, 'x');
    FakeGit git;
    git.answers["log --topo-order"] = record("big", "", huge, "", "1 file changed, 2 insertions(+)", huge) +
                                      record("small", "", "dev", "", "", std::string(subjectLimit, 's'));
    const Graph g = loadGraph("", 60, git.call());
    ASSERT_EQ(g.commits.size(), 2u);
    EXPECT_EQ(g.commits[0].subject, std::string(subjectLimit, 'x'));
    EXPECT_EQ(g.commits[0].author, std::string(subjectLimit, 'x'));
    // The statistics stand behind the oversized fields, so reading 2 here shows that only the
    // fields are cut, not the record.
    EXPECT_EQ(g.commits[0].add, 2);
    EXPECT_EQ(g.commits[1].subject, std::string(subjectLimit, 's'));  // at the limit: whole

    // The same holds for the detail text: the file list follows the long message and must still be
    // found.
    const CommitDetail d = readDetail(huge + "\0d\0"s + huge + "\0\n1\t0\ta.txt\n"s);
    EXPECT_EQ(d.author, std::string(subjectLimit, 'x'));
    EXPECT_EQ(d.body, std::string(messageLimit, 'x'));
    ASSERT_EQ(d.files.size(), 1u);
    EXPECT_EQ(d.files[0].name, "a.txt");
}

TEST(GitTreeTextTest, UpstreamDistanceAndUnpushedCommits) {
    const std::string log = record("c3", "c2") + record("c2", "c1") + record("c1", "");
    struct Case {
        const char* name;
        std::optional<std::string> upstream, counts, unpushedList;
        std::int64_t ahead, behind;
        std::vector<bool> unpushed;
        bool asksUnpushed;
    };
    // The counts put the upstream side first: "1\t2" means behind 1 and ahead 2. The list of
    // unpushed commits is requested only when ahead is above 0. Cases that must not request it
    // still script an answer, so using it by mistake would mark commits and fail the comparison.
    const Case cases[] = {
        {"no upstream: nothing ahead or unpushed",
         std::nullopt,
         std::nullopt,
         "c3\nc2",
         0,
         0,
         {false, false, false},
         false},
        {"ahead 2: exactly the listed commits", "c1", "1\t2", "c3\nc2\n", 2, 1, {true, true, false}, true},
        {"ahead 0: the list is not asked", "c3", "4\t0", "c3", 0, 4, {false, false, false}, false},
        {"unreadable counts are 0", "c1", "x\ty", "c3", 0, 0, {false, false, false}, false},
        {"a failed list marks nothing", "c1", "0\t1", std::nullopt, 1, 0, {false, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGit git;
        git.answers["log --topo-order"] = log;
        git.answers["rev-parse @{u}"] = c.upstream;
        git.answers["rev-list --left-right"] = c.counts;
        git.answers["rev-list @{u}..HEAD"] = c.unpushedList;
        const Graph g = loadGraph("", 60, git.call());
        EXPECT_EQ(g.upstreamSha, c.upstream);
        EXPECT_EQ(g.ahead, c.ahead);
        EXPECT_EQ(g.behind, c.behind);
        std::vector<bool> unpushed;
        for (const auto& commit : g.commits) unpushed.push_back(commit.unpushed);
        EXPECT_EQ(unpushed, c.unpushed);
        // Looks at the calls themselves, so a needless git call is caught even when its answer
        // would change nothing.
        const bool asked = std::find(git.asked.begin(), git.asked.end(), "rev-list @{u}..HEAD") != git.asked.end();
        EXPECT_EQ(asked, c.asksUnpushed);
    }
}

// The log key has no entry, so that call fails. The graph then has no commits, yet the upstream id
// and the distance are still filled in; "3\t0" is behind 3.
TEST(GitTreeTextTest, AFailedLogStillReadsTheUpstream) {
    FakeGit git;
    git.answers["rev-parse @{u}"] = "u";
    git.answers["rev-list --left-right"] = "3\t0";
    const Graph g = loadGraph("", 60, git.call());
    EXPECT_TRUE(g.commits.empty());
    EXPECT_EQ(g.upstreamSha, "u");
    EXPECT_EQ(g.behind, 3);
}

TEST(GitTreeTextTest, WorkingTreeFromStatusAndNumstat) {
    // 45 files with 2 added and 1 deleted line each make totals of 90 and 45, while the file list
    // stops at 30.
    std::string manyStatus, manyNumstat;
    for (int i = 0; i < 45; ++i) {
        manyStatus += " M f" + std::to_string(i) + "\n";
        manyNumstat += "2\t1\tf" + std::to_string(i) + "\n";
    }
    struct Case {
        const char* name;
        std::string status, numstat;
        std::vector<FileChange> first;  // the leading entries expected
        std::size_t count;
        std::int64_t add, del;
    };
    // Status supplies the listed files and numstat their counts, joined by path. A file without a
    // matching numstat line has no counts: the rename is listed as "old -> new", which the numstat
    // path "new" does not match. The totals come from numstat alone, so the tab case adds 1 and 1
    // although no listed file carries that path.
    const Case cases[] = {
        // A change not yet staged on the first line: the leading space is
        // part of the code, not of the path.
        {"unstaged first line",
         " M a.txt\n?? new.txt\n",
         "4\t1\ta.txt\n",
         {{"M", "a.txt", 4, 1}, {"?", "new.txt", std::nullopt, std::nullopt}},
         2,
         4,
         1},
        {"staged and renamed",
         "M  s.txt\nR  old -> new\n",
         "1\t0\ts.txt\n0\t0\tnew\n",
         {{"M", "s.txt", 1, 0}, {"R", "old -> new", std::nullopt, std::nullopt}},
         2,
         1,
         0},
        {"a binary file counts 0", "M  pic.png\n", "-\t-\tpic.png\n", {{"M", "pic.png", 0, 0}}, 1, 0, 0},
        {"a path with a tab keeps it", "?? x\n", "1\t1\tpa\tth\n", {{"?", "x", std::nullopt, std::nullopt}}, 1, 1, 1},
        {"short and odd lines are skipped",
         "M\n??\nD  gone\n",
         "junk\n1\t2\n",
         {{"D", "gone", std::nullopt, std::nullopt}},
         1,
         0,
         0},
        {"45 files list 30, totals cover all", manyStatus, manyNumstat, {{"M", "f0", 2, 1}}, 30, 90, 45},
        {"nothing", "", "", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Wip wip = readWip(c.status, c.numstat);
        ASSERT_EQ(wip.files.size(), c.count);
        // The count asserted above is at least as large as first in each case, so the index stays
        // in range.
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(wip.files[i], c.first[i]);
        EXPECT_EQ(wip.add, c.add);
        EXPECT_EQ(wip.del, c.del);
    }
}

TEST(GitTreeTextTest, CommitDetailFromShow) {
    std::string many;
    for (int i = 0; i < 25; ++i) many += "1\t0\tf" + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string show;
        CommitDetail expected;
        std::size_t files;
    };
    // The show text is author, date and message, each ended by NUL, then a line feed and the
    // numstat lines. Literals are broken after "\0" because a digit straight after it would be
    // read as part of the octal escape. Lines inside the message that look like numstat are not
    // files, since files are read only after the third NUL. Here a binary file has no counts,
    // whereas readWip gives it 0.
    const Case cases[] = {
        {"header, body and counts",
         "Ann\0"
         "2025-03-09 14:05\0"
         "Subject\n\nBody\n\0\n3\t1\ta.txt\n-\t-\tpic.png\n"s,
         {"Ann",
          "2025-03-09 14:05",
          "Subject\n\nBody",
          {{"", "a.txt", 3, 1}, {"", "pic.png", std::nullopt, std::nullopt}}},
         2},
        {"separator bytes in the message stay in the body and list no file",
         "A\0"
         "d\0"
         "x\x1fy\x1e\n9\t9\tplanted.txt\0"s,
         {"A", "d", "x\x1fy\x1e\n9\t9\tplanted.txt", {}},
         0},
        {"a failed show", "", {"", "", "", {}}, 0},
        {"25 files list 20",
         "A\0"
         "d\0"
         "m\0\n"s +
             many,
         {},
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommitDetail d = readDetail(c.show);
        ASSERT_EQ(d.files.size(), c.files);
        // The 25-file case leaves its expected detail empty and checks only the count and both
        // ends of the list. The failed show also expects an empty author, but with 0 files it is
        // still compared in full.
        if (!c.expected.author.empty() || c.files == 0) {
            EXPECT_EQ(d.author, c.expected.author);
            EXPECT_EQ(d.date, c.expected.date);
            EXPECT_EQ(d.body, c.expected.body);
            EXPECT_EQ(d.files, c.expected.files);
        } else {
            EXPECT_EQ(d.files.front().name, "f0");
            EXPECT_EQ(d.files.back().name, "f19");
        }
    }
}

TEST(GitTreeTextTest, FileDiffDropsTheCommitHeader) {
    // The cut falls before the line feed that precedes the diff section, so the result starts with
    // that line feed.
    EXPECT_EQ(readFileDiff("commit abc\n\n    msg\n\ndiff --git a/x b/x\n+1"), "\ndiff --git a/x b/x\n+1");
    // Without a diff section (the commit did not touch the path) the whole
    // text stays.
    EXPECT_EQ(readFileDiff("commit abc\n\n    msg"), "commit abc\n\n    msg");
}

TEST(GitTreeTextTest, FirstCharactersCountsCharactersNotBytes) {
    // Text shorter than the limit comes back whole.
    EXPECT_EQ(firstCharacters("ab", 5), "ab");
    // Each of these characters takes three bytes in UTF-8, so two characters are six bytes; a byte
    // count of 2 would split the first one.
    EXPECT_EQ(firstCharacters("巻き戻し", 2), "巻き");
    EXPECT_EQ(firstCharacters("e\xcc\x81x", 1), "e\xcc\x81");  // e + combining acute is one character
}

}  // namespace
}  // namespace tarnwick::gittree
