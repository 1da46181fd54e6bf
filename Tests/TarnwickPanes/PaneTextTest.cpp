/*
 * Checks the text rules behind a pane's title, subtitle and folder, along with the split direction
 * and random hex strings. Most tests walk a table of named cases, and the name is traced so that a
 * failure points at its row. Titles come from programs in the terminal, so they are cleaned and
 * trimmed before one source is chosen over another. Folder reports arrive the same way and either
 * give a local path or nothing.
 */
#include "Tarnwick/Core/Panes/PaneAgentText.h"
#include "Tarnwick/Core/Panes/PaneText.h"

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

TEST(PaneTextTest, SanitizedTitleDropsControlsAndOverridesAndCaps) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Only the control characters themselves are dropped, not the sequence they begin: without its
    // escape and bell the second input still shows ]0;evil. The literals are split after some hex
    // escapes because a following b or 1 would otherwise be read as part of the escape.
    const Case cases[] = {
        {"plain", "vim notes.md", "vim notes.md"},
        {"escape sequence remnants", "a\x1b]0;evil\x07" "b", "a]0;evilb"},
        {"newlines and tabs", "one\ntwo\tthree\r", "onetwothree"},
        {"C1 and DEL", "x\xc2\x9b" "1m\x7fy", "x1my"},
        {"bidi override reverses what follows", "abc\u202Etxt.exe", "abctxt.exe"},
        {"isolates and marks", "\u2066a\u2069\u200Fb\u061C", "ab"},
        {"invalid UTF-8 dropped bytewise", "ok\xff\xfe!", "ok!"},
        {"wide characters kept", "日本語", "日本語"},
        {"300 characters cut at 256", std::string(300, 'x'), std::string(256, 'x')},
        {"cut counts characters, not bytes", [] {
             // Each é takes two bytes, so 600 bytes go in and 256 characters, or 512 bytes, come
             // out. A cut at 256 bytes would leave only 128 of them.
             std::string s;
             for (int i = 0; i < 300; ++i) s += "é";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 256; ++i) s += "é";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitizedTitle(c.input), c.expected);
    }
}

TEST(PaneTextTest, DisplayTitleTakesTheFirstPresentSource) {
    struct Case {
        const char* name;
        TitleSources sources;
        std::string expected;
    };
    // The order is custom name, program title, last command, foreground process, folder, then the
    // default title. A source counts once it is set, even if empty, so an empty custom name still
    // wins and a title of spaces hides the command. Padding must be trimmed before the cut at 256,
    // or 300 leading spaces would use up the whole limit and vim would be lost.
    const Case cases[] = {
        {"default", {.title = "bash"}, "bash"},
        {"folder", {.cwd = "/home/al/src/repo", .title = "bash"}, "repo"},
        {"folder with trailing slash", {.cwd = "/srv/app/", .title = "bash"}, "app"},
        {"root folder", {.cwd = "/", .title = "bash"}, "/"},
        {"foreground beats folder", {.foregroundProcess = "sleep", .cwd = "/tmp"}, "sleep"},
        {"command beats foreground", {.lastCommand = "make all", .foregroundProcess = "make"}, "make all"},
        {"program title beats command", {.oscTitle = "vim x", .lastCommand = "vim x"}, "vim x"},
        {"empty custom name wins", {.customName = "", .oscTitle = "vim"}, ""},
        {"program title is sanitised", {.oscTitle = "a\x1b[2Jb\u202E"}, "a[2Jb"},
        // Gemini CLI pads its title to a fixed width.
        {"padding trimmed, inner spaces kept", {.oscTitle = "  \u25C7  Ready (repo)\u00A0   "}, "\u25C7  Ready (repo)"},
        {"a title of spaces is an empty title", {.oscTitle = "   ", .lastCommand = "ls"}, ""},
        {"long padding does not eat the title", {.oscTitle = std::string(300, ' ') + "vim"}, "vim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayTitle(c.sources), c.expected);
    }
}

TEST(PaneTextTest, AnAgentNamesAPaneItsProgramLeavesUntitled) {
    struct Case {
        const char* name;
        TitleSources sources;
        std::optional<std::string> agent;
        std::string expected;
    };
    // The agent's name ranks below the custom name and the program's own title, but above the last
    // command and the foreground process. Without an agent the result follows the order of
    // displayTitle.
    const Case cases[] = {
        {"agent beats command and process",
         {.lastCommand = "codex", .foregroundProcess = "node"},
         "Codex CLI",
         "Codex CLI"},
        {"program title beats agent", {.oscTitle = "\u2726 Working  "}, "Gemini CLI", "\u2726 Working"},
        {"own name beats agent", {.customName = "review"}, "Claude Code", "review"},
        {"no agent: the usual order", {.lastCommand = "make", .foregroundProcess = "make"}, std::nullopt, "make"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(agentPaneTitle(c.sources, c.agent), c.expected);
    }
}

TEST(PaneTextTest, HeaderSubtitleEndsWithTheAgentSummary) {
    struct Case {
        const char* name;
        std::string subtitle;
        std::optional<std::string> summary;
        std::string expected;
    };
    // The separator appears only when there is text on both sides of it, so an empty subtitle or
    // summary never leaves a stray dot. The summary is cleaned of control characters like a title.
    const Case cases[] = {
        {"after folder and branch", "~/src \u00B7 main*", "opus \u00B7 high",
         "~/src \u00B7 main* \u00B7 opus \u00B7 high"},
        {"alone on an empty subtitle", "", "gpt-5", "gpt-5"},
        {"no summary, no separator", "~/src", std::nullopt, "~/src"},
        {"empty summary, no separator", "~/src", "", "~/src"},
        {"summary sanitised", "~", "op\x1bus", "~ \u00B7 opus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withAgentSummary(c.subtitle, c.summary), c.expected);
    }
}

TEST(PaneTextTest, SubtitleShortensHomeOnlyAtAPathBoundary) {
    struct Case {
        const char* name;
        std::optional<std::string> cwd;
        std::string home;
        // The fields are the branch name, whether it is dirty, and the commits ahead and behind.
        // {"main", true, 2, 1} gives main* ↑2 ↓1, and a count of zero is left out together with
        // its arrow.
        BranchState branch;
        std::string expected;
    };
    // Home is replaced only when the path ends there or goes on with a slash, so /home/alice is
    // left alone when home is /home/al. A home of / is not shortened at all, so /etc stays as it
    // is.
    const Case cases[] = {
        {"inside home", "/home/al/src/app", "/home/al", {}, "~/src/app"},
        {"home itself", "/home/al", "/home/al", {}, "~"},
        {"home with a trailing slash", "/home/al/x", "/home/al/", {}, "~/x"},
        {"a longer name is not home", "/home/alice/x", "/home/al", {}, "/home/alice/x"},
        {"outside home", "/srv/data", "/home/al", {}, "/srv/data"},
        {"root home changes nothing", "/etc", "/", {}, "/etc"},
        {"no folder", std::nullopt, "/home/al", {}, ""},
        {"branch with state", "/home/al/src/app", "/home/al", {"main", true, 2, 1}, "~/src/app · main* ↑2 ↓1"},
        {"branch without upstream", "/r", "/home/al", {"feature", false, 0, 0}, "/r · feature"},
        {"ahead only", "/r", "/h", {"feature", true, 1, 0}, "/r · feature* ↑1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalSubtitle(c.cwd, c.home, c.branch).plain(), c.expected);
    }
}

TEST(PaneTextTest, StrippingAgentTitleMarker) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // A marker is removed only if white space follows it, and the ideographic space counts as
    // such. A glyph joined to a letter or standing alone is part of the title and stays, while a
    // glyph followed by nothing but spaces leaves an empty string.
    const Case cases[] = {
        {"star and a space", "✳ Claude Code", "Claude Code"},
        {"braille spinner", "⠋ build", "build"},
        {"asterisk, two spaces, trailing space", "*  notes ", "notes"},
        {"ideographic space", "✶\u3000作業", "作業"},
        {"variation selector belongs to the glyph", "✳\uFE0F task", "task"},
        {"glyph glued to a letter", "✳Claude", "✳Claude"},
        {"lone glyph", "✳", "✳"},
        {"no marker", "Claude Code", "Claude Code"},
        {"empty", "", ""},
        {"glyph and only spaces", "✳   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strippingAgentTitleMarker(c.input), c.expected);
    }
}

TEST(PaneTextTest, ContentSplitDirection) {
    struct Case {
        const char* name;
        bool terminal, wide;
        int cols, rows;
        const char* expected;
    };
    // Wide panes prefer right and tall ones down, provided both halves keep at least 40 columns or
    // 8 rows. A tall 100x10 pane would get halves of 5 rows, so it goes right with 50 columns
    // each. When neither direction fits, the answer is a tab.
    const Case cases[] = {
        {"wide 100x30", true, true, 100, 30, "right"},
        {"tall 100x60", true, false, 100, 60, "down"},
        {"tall 100x10: halves too short", true, false, 100, 10, "right"},
        {"tall 100x7", true, false, 100, 7, "tab"},
        {"wide 100x7", true, true, 100, 7, "tab"},
        {"79x30 cannot halve columns", true, true, 79, 30, "down"},
        {"79x30 not wide", true, false, 79, 30, "down"},
        {"79x10", true, false, 79, 10, "tab"},
        {"30x30 too narrow", true, false, 30, 30, "tab"},
        {"no grid yet", true, true, 0, 0, "down"},
        {"browser wide", false, true, 0, 0, "right"},
        {"browser tall", false, false, 200, 80, "down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two arguments are the smallest columns and rows allowed. They do not hold back
        // a browser or a terminal without a grid: a browser goes by its shape alone, and a 0x0
        // grid gives down even when wide.
        EXPECT_EQ(contentSplitDirection(c.terminal, c.wide, c.cols, c.rows, 40, 8), c.expected);
    }
}

TEST(PaneTextTest, RandomHexIsLowerCaseAndSized) {
    // Each byte becomes two digits, so 16 bytes give 32 characters and zero bytes give an empty
    // string.
    for (std::size_t bytes : {0u, 8u, 16u}) {
        SCOPED_TRACE(bytes);
        const std::string h = randomHex(bytes);
        EXPECT_EQ(h.size(), bytes * 2);
        EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // With 128 random bits in each, two equal results by chance are practically impossible.
    EXPECT_NE(randomHex(16), randomHex(16));
}

TEST(PaneTextTest, OnlyLocalDirectoryReportsAreTaken) {
    struct Case {
        const char* name;
        std::string report;
        std::optional<std::string> expected;
    };
    // A file address counts as local if its host is empty, localhost or this machine's name in any
    // case. An absolute path without a scheme is taken as it stands, and a relative one is
    // rejected. One bad escape or an encoded NUL rejects the whole report, so a partly decoded
    // path never comes back.
    const Case cases[] = {
        {"empty host", "file:///home/al/x", "/home/al/x"},
        {"localhost", "file://localhost/tmp", "/tmp"},
        {"own host, any case", "file://MyBox/srv", "/srv"},
        {"percent-encoded", "file:///tmp/a%20b", "/tmp/a b"},
        // Folder names are bytes: one that is not UTF-8 comes out exactly.
        {"percent-encoded byte that is not UTF-8", "file://mybox/tmp/bad%FF", "/tmp/bad\xff"},
        {"raw bytes", "file:///tmp/x\xc0\xafy", "/tmp/x\xc0\xafy"},
        {"UTF-8 percent-encoded", "file:///tmp/%C3%A9t%c3%a9", "/tmp/\xc3\xa9t\xc3\xa9"},
        {"scheme in capitals", "FILE:///tmp", "/tmp"},
        {"query and fragment left out", "file:///tmp/a?x=1#f", "/tmp/a"},
        {"broken escape", "file:///tmp/a%G1", std::nullopt},
        {"escape cut short", "file:///tmp/a%F", std::nullopt},
        {"NUL", "file:///tmp/a%00b", std::nullopt},
        {"host without a path", "file://mybox", std::nullopt},
        {"bare path", "/var/log", "/var/log"},
        {"remote host", "file://build-server/home/al", std::nullopt},
        {"other scheme", "http://mybox/tmp", std::nullopt},
        {"relative", "tmp/x", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine's own name is passed in as mybox, so the result does not depend on the host
        // running the test.
        EXPECT_EQ(localDirectoryFromReport(c.report, "mybox"), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick::panes
