// Saved layouts: the JSON form, the validity test, the decoding bounds, the
// addresses browser panes may save, which leaves come back at restore, and
// the checks applied to saved values before they are used.
#include <cmath>
#include <limits>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Panes/LeafRestore.h"
#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"

namespace tarnwick::panes {
namespace {

using nlohmann::json;
using Pane = SavedLayout::Pane;
using Kind = SavedLayout::Kind;

// The smallest valid leaf, used where a test is about the split around it.
SavedLayout terminal(std::string cwd) { return SavedLayout::leaf(Pane{.cwd = std::move(cwd)}); }

// Builds a chain of depth levels, counting the innermost pane: nested(1) is a lone pane, and
// nested(3) is two splits around one. "first" is written last in each split so that the next level
// can simply be appended, and each split is then closed by one "}}". The loops keep the building
// itself free of recursion, however deep the chain.
std::string nested(int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += R"({"split":{"vertical":true,"ratio":0.5,"second":{"pane":{"cwd":"/"}},"first":)";
    text += R"({"pane":{"cwd":"/"}})";
    for (int i = 1; i < depth; ++i) text += "}}";
    return text;
}

// Fills the leaves with varied keys so that one dropped by either the writer or the reader breaks
// the final equality. A field newly added to a pane or tab is covered only once it is given a
// value here that differs from its default.
TEST(SavedLayoutTest, EveryKeySurvivesARoundTrip) {
    Pane term{.cwd = "/w", .name = "build", .keeper = "0123456789abcdef", .agent = true, .token = "t",
              .paneId = "P1", .wide = true, .codeRoot = "/w", .codeOpen = std::vector<std::string>{"/w/a.c"},
              .codeActivePath = "/w/a.c", .codeDrafts = std::map<std::string, std::string>{{"/w/a.c", "d1"}},
              .codeFlip = true, .origin = "o"};
    // The tab list, active index and zoom list belong together: here there is one tab, index 0 and
    // one zoom of 1.25.
    Pane browser{.cwd = "/w", .paneId = "P2", .browser = true, .browserURL = "https://x.test/a",
                 .browserDevice = "iphone-landscape", .browserTabs = std::vector<std::string>{"about:blank"},
                 .browserActive = 0, .browserZooms = std::vector<double>{1.25}};
    // treeSource holds the paneId of another leaf, here the terminal P1. The git leaf below uses
    // the same key but sets git and not tree, since a leaf with both flags is structurally
    // invalid.
    Pane tree{.paneId = "P3", .tree = true, .treeSource = "P1"};
    Pane git{.paneId = "P4", .treeSource = "P1", .git = true, .gitRepo = "/w"};
    Pane md{.cwd = "/w", .paneId = "P5", .markdown = true, .markdownPath = "/w/R.md", .markdownDraft = "dr"};
    // An untitled markdown pane, a code editor, and a browser with no tab
    // address it may keep: the leaves of panes just opened.
    Pane untitled{.cwd = "/w", .paneId = "P6", .markdown = true, .markdownDraft = "0123456789abcdef"};
    // A draft may belong to a file that is not in the open list: "/w/b.c" has one while codeOpen
    // is empty.
    Pane code{.cwd = "/w",
              .paneId = "P7",
              .code = true,
              .codeRoot = "/w",
              .codeOpen = std::vector<std::string>{},
              .codeDrafts = std::map<std::string, std::string>{{"/w/b.c", "d2"}}};
    // The tab list is empty, yet there is an active index and one zoom, so the reader must not
    // insist that the lists have equal lengths.
    Pane bare{.cwd = "/w",
              .paneId = "P8",
              .browser = true,
              .browserDevice = "pc",
              .browserTabs = std::vector<std::string>{},
              .browserActive = 0,
              .browserZooms = std::vector<double>{1}};
    // The nesting runs down the second child, so the leaves come out in reading order: terminal,
    // browser, tree, git, the two markdown panes, code, browser. The lists of folders and kinds
    // below depend on that order. Ratios 0 and 1 are included because both ends of the range are
    // allowed.
    const SavedLayout layout = SavedLayout::split(
        true, 0.25, SavedLayout::leaf(term),
        SavedLayout::split(
            false, 0.75, SavedLayout::leaf(browser),
            SavedLayout::split(
                true, 0.5, SavedLayout::leaf(tree),
                SavedLayout::split(
                    false, 0.5, SavedLayout::leaf(git),
                    SavedLayout::split(true, 0, SavedLayout::leaf(md),
                                       SavedLayout::split(false, 1, SavedLayout::leaf(untitled),
                                                          SavedLayout::split(true, 0.5, SavedLayout::leaf(code),
                                                                             SavedLayout::leaf(bare))))))));
    const json j = toJSON(layout);
    // A set flag is written as true, while a flag that is off leaves no key behind, which keeps
    // "browser" out of the terminal's record.
    EXPECT_EQ(j["split"]["first"]["pane"]["agent"], true);
    EXPECT_FALSE(j["split"]["first"]["pane"].contains("browser"));
    // Going through dump and parse checks the text form, not just the JSON objects in memory.
    const auto back = layoutFromJSON(json::parse(j.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, layout);
    EXPECT_TRUE(back->isStructurallyValid());
    // Leaves without a folder keep their place as nullopt, so the list has eight entries that line
    // up with the leaves.
    EXPECT_EQ(back->paneCwds(), (std::vector<std::optional<std::string>>{"/w", "/w", std::nullopt, std::nullopt, "/w",
                                                                         "/w", "/w", "/w"}));
    std::vector<Kind> kinds;
    // leaves() hands out pointers, so back has to stay alive and unchanged while they are read.
    for (const Pane* p : back->leaves()) kinds.push_back(leafKind(*p));
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::terminal, Kind::browser, Kind::tree, Kind::git, Kind::markdown,
                                        Kind::markdown, Kind::code, Kind::browser}));

    const SavedTab tab{.name = "n",
                       .cwd = "/w",
                       .layout = layout,
                       .group = "G",
                       .groupName = "web",
                       .groupCollapsed = false,
                       .windowFrame = "{{0, 0}, {800, 600}}",
                       .selected = true};
    // The tab goes through text on its own first, so a failure here can be told apart from one in
    // the snapshot around it.
    const auto tabBack = tabFromJSON(json::parse(toJSON(tab).dump()));
    ASSERT_TRUE(tabBack);
    EXPECT_EQ(*tabBack, tab);
    // And the launch's strict check takes the snapshot whole.
    const auto snapshot = encodeSnapshot({{tab}});
    // The braces stand for one window holding one tab. encodeSnapshot returns an optional, so its
    // success is asserted before the text is read.
    ASSERT_TRUE(snapshot);
    const auto loaded = SavedWindowsStore::strictValidWindows(*snapshot);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (SavedWindows{{tab}}));
}

// Folder, file and tab names are bytes. A folder that was not UTF-8 once
// aborted the periodic save (a strict JSON writer threw), and so every launch
// while the kept shell stayed there.
TEST(SavedLayoutTest, NamesThatAreNotUtf8ComeBackExactly) {
    // The byte 0xFF cannot occur anywhere in UTF-8. The other names use an overlong sequence (C0
    // AF), a lone continuation byte (80) and FE. A hex escape takes in every hex digit that
    // follows it, so the character after one must not be a hex digit, as with the "y" and "t" used
    // here.
    const std::string bad = "/tmp/bad\xff";
    // The bad bytes appear in plain strings, in list items and in a map key, because each of these
    // is a separate place where the text could be refused or altered.
    const Pane term{.cwd = bad,
                    .name = "x\xc0\xafy",
                    .keeper = "0123456789abcdef",
                    .codeRoot = bad,
                    .codeOpen = std::vector<std::string>{bad + "/a.c", "/ok.c"},
                    .codeDrafts = std::map<std::string, std::string>{{bad + "/a.c", "d1"}},
                    .codeFlip = true};
    const SavedTab tab{
        .name = "\x80tab", .cwd = bad, .layout = SavedLayout::leaf(term), .group = "G", .groupName = "g\xfe"};
    const auto snapshot = encodeSnapshot({{tab}});
    ASSERT_TRUE(snapshot);
    // An older build parses it (strictly) and finds a folder that does not
    // exist, so its shell would start at home.
    const json older = json::parse(*snapshot);
    // The ordinary key holds U+FFFD in place of the bad byte, yet the readers below return the
    // exact bytes. The snapshot must therefore carry the original bytes as well, beyond what this
    // key shows.
    EXPECT_EQ(older[0][0]["layout"]["pane"]["cwd"], "/tmp/bad\uFFFD");
    // Good entries beside a bad one stay unchanged and keep their index.
    EXPECT_EQ(older[0][0]["layout"]["pane"]["codeOpen"][1], "/ok.c");
    const auto strict = SavedWindowsStore::strictValidWindows(*snapshot);
    ASSERT_TRUE(strict);
    EXPECT_EQ(*strict, (SavedWindows{{tab}}));
    // Both readers have to restore the bytes; if only the strict one did, a fallback to the
    // lenient one would change the folder names.
    const auto lenient = SavedWindowsStore::lenientWindows(*snapshot);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(*lenient, (SavedWindows{{tab}}));
    // Names that are UTF-8 are written as they always were.
    const SavedTab plain{.name = "n\xC3\xA9", .cwd = "/w"};
    // The comparison is on the full text, so it also proves that no extra key is written when
    // there is nothing to restore, and that unset fields are left out.
    EXPECT_EQ(encodeSnapshot({{plain}}), "[[{\"cwd\":\"/w\",\"name\":\"n\xC3\xA9\"}]]");
}

// Decoding is about the shape of the record: exactly one of "pane" and "split", the right type for
// each known key, and complete splits. Unknown keys are ignored, and null reads like a missing
// key. Whether the values make sense together is a separate question, answered by
// isStructurallyValid.
TEST(SavedLayoutTest, DecodingRefusesMalformedRecords) {
    struct Case {
        const char* what;
        const char* text;
        bool decodes;
    } cases[] = {
        {"both keys", R"({"pane":{"cwd":"/"},"split":{}})", false},
        {"no key", R"({})", false},
        {"unknown key beside pane", R"({"pane":{"cwd":"/"},"extra":1})", true},
        {"null counts as absent", R"({"pane":{"cwd":null,"name":"x"}})", true},
        {"cwd not a string", R"({"pane":{"cwd":3}})", false},
        {"flag not a boolean", R"({"pane":{"tree":"yes"}})", false},
        {"browserStrokes must be a string", R"({"pane":{"cwd":"/","browserStrokes":1}})", false},
        {"codeOpen holds a number", R"({"pane":{"codeOpen":["a",2]}})", false},
        {"browserActive fractional", R"({"pane":{"browserActive":1.5}})", false},
        {"split without ratio", R"({"split":{"vertical":true,"first":{"pane":{}},"second":{"pane":{}}}})", false},
        {"ratio a string", R"({"split":{"vertical":true,"ratio":"0.5","first":{"pane":{}},"second":{"pane":{}}}})", false},
        {"split child missing", R"({"split":{"vertical":true,"ratio":0.5,"first":{"pane":{}}}})", false},
        {"not an object", R"([1])", false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto decoded = layoutFromJSON(json::parse(c.text), &error);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.what << ": " << error;
    }
    std::string error;
    // Having both keys is reported with a fixed error constant, so changing that text in one place
    // only would break this comparison.
    EXPECT_FALSE(layoutFromJSON(json::parse(R"({"pane":{},"split":{}})"), &error));
    EXPECT_EQ(error, layoutKeyCountError);
    // One key of the wrong type is enough to refuse a whole tab, even when nothing else is set.
    EXPECT_FALSE(tabFromJSON(json::parse(R"({"groupCollapsed":"no"})")));
    EXPECT_FALSE(tabFromJSON(json::parse(R"({"selected":1})")));
}

TEST(SavedLayoutTest, StructuralValidity) {
    // NaN fails every ordered comparison, so a check written as "below 0 or above 1" would let it
    // through; the ratio has to be tested for being inside the range. Negative zero compares equal
    // to 0 and stays valid.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The layouts are built directly and not parsed, since JSON has no way to write NaN or
    // infinity.
    struct Case {
        const char* what;
        SavedLayout layout;
        bool valid;
    } cases[] = {
        {"ratio 0", SavedLayout::split(true, 0, terminal("/"), terminal("/")), true},
        {"ratio 1", SavedLayout::split(true, 1.0, terminal("/"), terminal("/")), true},
        {"ratio -0", SavedLayout::split(true, -0.0, terminal("/"), terminal("/")), true},
        {"ratio -0.01", SavedLayout::split(true, -0.01, terminal("/"), terminal("/")), false},
        {"ratio 1.0000001", SavedLayout::split(true, 1.0000001, terminal("/"), terminal("/")), false},
        {"ratio NaN", SavedLayout::split(true, nan, terminal("/"), terminal("/")), false},
        {"ratio infinite", SavedLayout::split(true, inf, terminal("/"), terminal("/")), false},
        {"invalid child", SavedLayout::split(true, 0.5, terminal("/"), SavedLayout::leaf(Pane{.paneId = "x"})), false},
        {"only paneId and token", SavedLayout::leaf(Pane{.token = "t", .paneId = "x"}), false},
        {"keeper alone", SavedLayout::leaf(Pane{.keeper = "k"}), true},
        {"tree and git", SavedLayout::leaf(Pane{.tree = true, .git = true, .gitRepo = "/"}), false},
        {"git without repo", SavedLayout::leaf(Pane{.git = true}), false},
        {"git with repo", SavedLayout::leaf(Pane{.git = true, .gitRepo = "/r"}), true},
        {"markdown without path or draft", SavedLayout::leaf(Pane{.cwd = "/", .markdown = true}), false},
        {"markdown draft", SavedLayout::leaf(Pane{.markdown = true, .markdownDraft = "d"}), true},
        {"code without root", SavedLayout::leaf(Pane{.cwd = "/", .code = true}), false},
        {"browser alone", SavedLayout::leaf(Pane{.browser = true}), true},
        {"false flags are no flags", SavedLayout::leaf(Pane{.cwd = "/", .tree = false, .git = false}), true},
    };
    // The "invalid child" row has a sound ratio and fails only through its second leaf, so the
    // check has to descend into both sides. Identity alone does not make a leaf: paneId and token
    // are refused, while a keeper by itself is enough.
    for (const auto& c : cases) EXPECT_EQ(c.layout.isStructurallyValid(), c.valid) << c.what;
}

TEST(SavedLayoutTest, NestingIsBoundedWithoutRecursingThroughTheInput) {
    // The limit is inclusive: exactly maxDepth levels still decode, and one more is refused with
    // an error that mentions "deeper".
    EXPECT_TRUE(layoutFromJSON(json::parse(nested(SavedLayoutLimits::maxDepth))));
    std::string error;
    EXPECT_FALSE(layoutFromJSON(json::parse(nested(SavedLayoutLimits::maxDepth + 1)), &error));
    EXPECT_NE(error.find("deeper"), std::string::npos);

    // Ten thousand levels: parsed, refused, destroyed, no stack overflow.
    const std::string deep = "[[{\"layout\":" + nested(10'000) + "},{\"cwd\":\"/\"}]]";
    // Parsing succeeds because the text is well-formed JSON; the depth limit is applied
    // afterwards, when layouts are decoded.
    const auto parsed = parseSnapshot(deep);
    ASSERT_TRUE(parsed);
    // The strict reader gives up the whole snapshot for one bad tab. The lenient one keeps an
    // empty entry in its place, so the window still has two entries and the good tab stays at
    // index 1.
    EXPECT_FALSE(windowsFromJSON(*parsed));
    const auto lenient = lenientWindowsFromJSON(*parsed);
    ASSERT_TRUE(lenient);
    ASSERT_EQ(lenient->at(0).size(), 2u);
    EXPECT_FALSE(lenient->at(0)[0]);
    EXPECT_TRUE(lenient->at(0)[1]);

    // One byte over maxBytes, to probe the size limit.
    EXPECT_FALSE(parseSnapshot(std::string(SavedLayoutLimits::maxBytes + 1, ' ')));
    EXPECT_FALSE(parseSnapshot("[[{"));
}

TEST(SavedLayoutTest, BrowserAddressesOfAgentsPassTheSecretGuard) {
    // Has the shape of a GitHub token, the "ghp_" prefix and 36 letters and digits, so it is
    // recognised by form even without a telling parameter name.
    const std::string github = "ghp_" + std::string("aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5");
    struct Case {
        const char* name;
        std::optional<std::string> url;
        bool agentOwned;
        std::optional<std::string> saved;
    } cases[] = {
        {"none", std::nullopt, false, std::nullopt},
        {"empty", "", true, std::nullopt},
        {"the user's plain address", "https://x.test/a", false, "https://x.test/a"},
        {"the user's keeps query and fragment", "https://x.test/a?q=cats#top", false, "https://x.test/a?q=cats#top"},
        {"the user's keeps even a token", "https://x.test/cb?access_token=abcdef123", false,
         "https://x.test/cb?access_token=abcdef123"},
        {"an agent's harmless query stays", "https://x.test/s?q=cats&page=2#r", true,
         "https://x.test/s?q=cats&page=2#r"},
        {"an agent's token in the query goes with query and fragment", "https://x.test/cb?token=abcdef123#f", true,
         "https://x.test/cb"},
        {"an agent's token in the fragment", "https://x.test/app#access_token=abcdef123", true, "https://x.test/app"},
        {"an agent's token in the path keeps nothing", "https://x.test/" + github + "/repo?x=1", true, std::nullopt},
        {"an agent's token in the path alone", "https://x.test/" + github, true, std::nullopt},
        {"an agent's unparsable suspect address", "http://[::1/?token=abcdef123", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(persistableBrowserURL(c.url, c.agentOwned), c.saved) << c.name;
}

TEST(SavedLayoutTest, LeavesNeedingWhatIsGoneAreDroppedAtRestore) {
    // Facts not named stay false, so missing describes a source that was not found, and
    // notTerminal one that was found but is of another kind. taken differs from free only in
    // bound, which is what rejects a second tree on the same source.
    const TreeSourceFacts free{.found = true, .terminal = true}, taken{.found = true, .terminal = true, .bound = true},
        notTerminal{.found = true}, missing{};
    // kept is an empty optional, meaning there is no reason to drop the leaf. The other two are
    // the exact texts returned for a lost file or folder and for a source that cannot be used.
    const std::optional<std::string> kept, gone("(repo missing)"), unresolved("(unresolved)");
    struct Case {
        const char* name;
        Pane leaf;
        LeafRestoreFacts facts;
        std::optional<std::string> drop;
    } cases[] = {
        {"markdown file there", {.markdown = true, .markdownPath = "/d/a.md"}, {.pathIsFile = true}, kept},
        {"markdown file gone", {.markdown = true, .markdownPath = "/d/a.md"}, {}, gone},
        {"markdown file gone, its draft not reopened",
         {.markdown = true, .markdownPath = "/d/a.md", .markdownDraft = "D1"},
         {},
         gone},
        {"markdown draft alone", {.markdown = true, .markdownDraft = "D1"}, {}, kept},
        {"markdown with neither", {.markdown = true}, {.pathIsFile = true}, gone},
        {"code root there", {.code = true, .codeRoot = "/w"}, {.rootIsFolder = true}, kept},
        {"code root gone", {.code = true, .codeRoot = "/w"}, {}, gone},
        {"tree on its source", {.tree = true, .treeSource = "S"}, {.source = free}, kept},
        {"second tree for one source", {.tree = true, .treeSource = "S"}, {.source = taken}, unresolved},
        {"tree whose source is gone", {.tree = true, .treeSource = "S"}, {.source = missing}, unresolved},
        {"tree on a pane that is no terminal", {.tree = true, .treeSource = "S"}, {.source = notTerminal}, unresolved},
        {"tree without a source", {.tree = true}, {.source = free}, unresolved},
        {"git on its source",
         {.treeSource = "S", .git = true, .gitRepo = "/r"},
         {.rootIsFolder = true, .source = free},
         kept},
        {"second git tree for one source",
         {.treeSource = "S", .git = true, .gitRepo = "/r"},
         {.rootIsFolder = true, .source = taken},
         unresolved},
        {"git repository gone", {.treeSource = "S", .git = true, .gitRepo = "/r"}, {.source = free}, gone},
        {"git without a repository", {.treeSource = "S", .git = true}, {.rootIsFolder = true, .source = free}, gone},
        {"browser", {.browser = true}, {}, kept},
        {"terminal", {.cwd = "/"}, {}, kept},
    };
    // The decision rests on the facts passed in, which lets made-up paths such as "/d/a.md" be
    // tested. A fact counts only if the leaf names the thing it describes: pathIsFile does not
    // save a markdown leaf with no path, nor rootIsFolder a git leaf with no repository.
    for (const auto& c : cases) EXPECT_EQ(leafRestoreDrop(c.leaf, c.facts), c.drop) << c.name;
}

TEST(SavedLayoutTest, SavedValuesAreCheckedBeforeUse) {
    // An accepted ID is 16 lowercase hex digits. The refused ones each break that in some way:
    // upper case, 15 or 17 characters, path characters, a "g", or no text at all.
    EXPECT_EQ(trustedKeeperID("0123456789abcdef"), "0123456789abcdef");
    for (const char* bad : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "../../etc/passwd00",
                            "0123456789abcdeg", ""})
        EXPECT_FALSE(trustedKeeperID(std::string(bad))) << bad;
    EXPECT_FALSE(trustedKeeperID(std::nullopt));
    // Pane IDs follow a looser rule than keeper IDs: upper case and hyphens pass, while empty
    // text, 65 characters, a space or a newline do not.
    EXPECT_EQ(trustedPaneID("4F1C2A3B-0000-4000-8000-00000000AB12"), "4F1C2A3B-0000-4000-8000-00000000AB12");
    for (const std::string bad : {std::string(), std::string(65, 'A'), std::string("a b"), std::string("a\nb")})
        EXPECT_FALSE(trustedPaneID(bad)) << bad;

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string home = "/home/someone";
    // A folder is used only if it is an absolute path to an existing directory; otherwise home is
    // returned. The home given here is just a made-up path, which shows that the fallback comes
    // back as passed in.
    EXPECT_EQ(trustedFolder(folder, home), folder);
    EXPECT_EQ(trustedFolder(folder + "/gone", home), home);
    EXPECT_EQ(trustedFolder(std::string("relative"), home), home);
    EXPECT_EQ(trustedFolder(std::string("/etc/passwd"), home), home);  // a file
    EXPECT_EQ(trustedFolder(std::nullopt, home), home);
}

}  // namespace
}  // namespace tarnwick::panes
