// The command palette's item list: sources in order with their caps, the
// file search (depth, hidden entries, links never followed, entry cap), the
// quoting of inserted paths, the panel height and the selection steps; and
// the ssh destination check its hosts pass.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Tarnwick/Core/Panes/PaletteItems.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"

namespace tarnwick::palette {
namespace {

// Flattens a result to its kinds, so a case can compare order and counts in one string; an empty
// list gives "".
std::string kinds(const std::vector<Item>& items) {
    std::string out;
    for (const auto& i : items) {
        // Indexed by the numeric value of Item's kind, so the names must stand in the order of
        // that enum. A kind added there needs its name here at the same position, or the lookup
        // reads the wrong entry or runs past the array.
        static const char* names[] = {"tab", "pane", "action", "history", "file", "theme", "session", "ssh"};
        out += (out.empty() ? "" : " ") + std::string(names[static_cast<int>(i.kind)]);
    }
    return out;
}

// Most sources hold more than the palette shows for an empty query: five sessions for four places,
// seven history lines for four. Tabs and panes share six places, so zsh, build with its three
// panes, and logs fill them and notes is cut. Changing an entry here can change several expected
// strings below.
Inputs sample() {
    Inputs in;
    in.tabs = {{"zsh", "~/src", {}},
               {"build", "/srv", {{"make", "/srv"}, {"vim", "/srv/a"}, {"htop", "~"}}},
               {"logs", "/var/log", {}},
               {"notes", "~/notes", {}}};
    for (int i = 0; i < 5; ++i) in.detached.push_back({"000000000000000" + std::to_string(i), "kept" + std::to_string(i), "/k"});
    in.sshHosts = {"alpha", "beta", "gamma", "delta", "epsilon"};
    in.actions = {{"New Tab", {"Shell"}, "Ctrl+Shift+T"},
                  {"Split Right", {"Shell"}, ""},
                  {"Detach Pane", {"Shell"}, "", false, true},
                  {"Hidden", {"Shell"}, "", true, false},
                  {"Copy", {"Edit"}, ""},
                  {"Paste", {"Edit"}, ""},
                  {"Next Tab", {"Window"}, ""},
                  {"Minimize", {"Window"}, ""}};
    in.history = {"make test", "ls", "git status", "echo a", "echo b", "echo c", "echo d"};
    in.themes = {{"dark", "Velm Dark"}, {"light", "Paper Light"}};
    return in;
}

TEST(PaletteItemsTest, SourcesAndCaps) {
    const Inputs in = sample();
    // The expected kinds follow from sample(). For "k" they are the pane "make", the sessions
    // kept0 to kept3, the history line "make test" and the theme "Velm Dark"; no command or host
    // contains the letter.
    struct Case {
        const char* name;
        std::string query;
        const char* kinds;
    } cases[] = {
        {"empty: six tab and pane items, four of five sessions, four actions and history, no hosts or themes", "",
         "tab tab pane pane pane tab session session session session action action action action history history "
         "history history"},
        {"one character: a theme joins the other sources, no files", "k",
         "pane session session session session history theme"},
        {"\"ssh\" takes four hosts whatever their names", "ssh", "ssh ssh ssh ssh"},
        {"\"theme\" lists every theme", "theme", "theme theme"},
        {"the Japanese word too", "テーマ", "theme theme"},
        {"case ignored", "PAPER", "theme"},
        {"a menu path matches its items", "window", "action action"},
        {"disabled and hidden commands are never listed", "detach", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(build(in, c.query)), c.kinds) << c.name;

    // With the empty query the positions are fixed: 0 and 1 are tabs, 2 to 4 the panes of the
    // second, 5 a tab, 6 to 9 sessions, and actions start at 10.
    const auto empty = build(in, "");
    EXPECT_EQ(empty[0].title, "zsh");
    // Both indices count from zero, so {1, 0} is the pane "make" in the tab "build".
    EXPECT_EQ((std::pair{empty[2].tab, empty[2].pane}), (std::pair{1, 0})) << "panes follow their tab";
    EXPECT_EQ(empty[6].title, "kept0");
    EXPECT_EQ(empty[10].subtitle, "Shell  Ctrl+Shift+T");
    // The session cap limits how many are examined, not how many match, so a narrower query does
    // not bring a later session into view.
    const auto fifth = build(in, "kept4");
    EXPECT_EQ(kinds(fifth), "") << "the fifth session is never looked at, even when it alone matches";
    // The history item is "git status", which also contains "ta". Detach Pane contains it too but
    // stays out.
    const auto hosts = build(in, "ta");
    EXPECT_EQ(kinds(hosts), "ssh ssh action action history") << "beta and delta, then the tab commands";
    EXPECT_EQ(hosts[0].title, "beta");
}

// A session's title is its name if it has one, else the last part of its folder, else its id.
TEST(PaletteItemsTest, DetachedTitles) {
    Inputs in;
    in.detached = {{"00000000000000aa", std::nullopt, "/home/u/api"}, {"00000000000000bb", std::nullopt, std::nullopt}};
    const auto items = build(in, "");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "api");
    EXPECT_EQ(items[1].title, "00000000000000bb");
    // "home/u" is not in the title "api", so only the folder can match; the session without a
    // folder must simply not match.
    EXPECT_EQ(kinds(build(in, "home/u")), "session") << "the folder matches too";
}

class FileSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(outside_.isValid());
        root = dir_.path().toStdString();
        // The order matters: mkdir creates no parents, so /src has to come before /src/deep.
        for (const char* d : {"/src", "/src/deep", "/.git"}) ::mkdir((root + d).c_str(), 0700);
        for (const char* f : {"/a'b.txt", "/src/main.txt", "/src/deep/too-deep.txt", "/.git/hidden.txt", "/.env"})
            std::ofstream(root + f) << "x";
        std::ofstream(outside_.path().toStdString() + "/secret.txt") << "x";
        // The link leads to a separate temporary directory, so secret.txt can be reached from root
        // only by following it.
        ASSERT_EQ(::symlink(outside_.path().toStdString().c_str(), (root + "/link").c_str()), 0);
    }
    std::string root;

private:
    QTemporaryDir dir_, outside_;
};

TEST_F(FileSearch, TwoLevelsNoHiddenEntriesNoLinksFollowed) {
    EXPECT_EQ(findFiles(root, "txt", 10), (std::vector<std::string>{"a'b.txt", "src/main.txt"}));
    EXPECT_EQ(findFiles(root, "secret", 10), std::vector<std::string>{}) << "the link's target stays unread";
    EXPECT_EQ(findFiles(root, "link", 10), std::vector<std::string>{"link"}) << "the link itself is an entry";
    EXPECT_EQ(findFiles(root, "", 2).size(), 2u) << "the result limit";
    // The third argument limits the results and the fourth the entries visited, so a search that
    // matches nothing still ends.
    EXPECT_EQ(findFiles(root, "main", 10, 2), std::vector<std::string>{}) << "the entry cap stops before src/main.txt";
    EXPECT_EQ(findFiles(root + "/missing", "", 10), std::vector<std::string>{});

    Inputs in;
    // Only the folder is set, so whatever build returns comes from the file search.
    in.folder = root;
    EXPECT_EQ(kinds(build(in, "t")), "") << "files only from two characters";
    const auto items = build(in, "b.t");
    ASSERT_EQ(kinds(items), "file");
    // Inside single quotes a shell has no escape, so the quote is closed, an escaped quote added
    // and the quoting reopened: a'b.txt becomes 'a'\''b.txt'.
    EXPECT_EQ(shellQuoted(items[0].title), "'a'\\''b.txt'");
}

TEST(PaletteItemsTest, QueryHeightAndSteps) {
    EXPECT_EQ(trimmedQuery(" \tssh \t"), "ssh");
    EXPECT_EQ(trimmedQuery("a\n"), "a\n") << "line breaks stay";
    // The height is bounded at both ends: no items and one item both give 90, twelve and twenty
    // both give 420.
    struct Height {
        std::size_t count;
        int height;
    } heights[] = {{0, 90}, {1, 90}, {12, 420}, {20, 420}};
    for (const auto& h : heights) EXPECT_EQ(panelHeight(h.count), h.height) << h.count << " items";
    // Steps stop at the ends and do not wrap: 0 - 1 stays 0, and 2 + 1 among three items stays 2.
    // With nothing selected a step down lands on 0, and an empty list clears even an existing
    // selection.
    struct Step {
        std::optional<int> from;
        int step;
        std::size_t count;
        std::optional<int> to;
    } steps[] = {{std::nullopt, 1, 3, 0}, {0, -1, 3, 0}, {2, 1, 3, 2}, {1, 1, 3, 2}, {0, 1, 0, std::nullopt}};
    for (const auto& s : steps) EXPECT_EQ(steppedSelection(s.from, s.step, s.count), s.to);
}

// Non-ASCII letters are refused, full-width forms included, and so are blanks, slashes and shell
// characters. A leading dash is refused because ssh would read the host as an option, though a
// dash further in, as in build-01, is accepted. The length limit is 255 bytes: 255 letters pass,
// 256 do not.
TEST(CommandSafety, SSHDestinations) {
    struct Case {
        std::string host;
        bool safe;
    } cases[] = {
        {"nohost.invalid", true},
        {"user@host:22", true},
        {"my_host-1", true},
        {"build-01.example_net", true},
        {"сервер", false},
        {"h\xC3\xB6st", false},
        {"a/b", false},
        {"\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94", false},  // full-width "host"
        {"-oProxyCommand=touch /tmp/x", false},
        {"", false},
        {"-v", false},
        {"a b", false},
        {"host;rm", false},
        {"$(id)", false},
        {"a\nb", false},
        {std::string(256, 'a'), false},
        {std::string(255, 'a'), true},
        {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandSafety::isSafeSSHDestination(c.host), c.safe) << c.host;
}

}  // namespace
}  // namespace tarnwick::palette
