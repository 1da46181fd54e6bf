// What a click on terminal text finds: screens fed through the engine over a
// small project folder, and the string rules the chain is made of.
#include <gtest/gtest.h>

#include <filesystem>

#include "Ansiloom/Links/LinkDetection.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Links/DocumentLinks.h"
#include "Tarnwick/Core/Links/LinkFinder.h"

using namespace tarnwick;
using namespace tarnwick::links;

namespace {

// proj/ with a source file, a notes file, a folder of its own name, a script
// and a document whose path has a space.
struct Project {
    // Must stay the first member: the ones below are initialised in order of declaration and
    // create their files through it.
    test::TempFolder root;
    std::string proj = root.mkdir("proj");
    std::string app = root.write("proj/src/app.ts", "x");
    std::string main = root.write("proj/src/main.rs", "x");
    std::string notes = root.write("proj/notes.md", "x");
    std::string docs = root.mkdir("proj/docs");
    // The execute bits matter here, as the opening rules at the end refuse a file for them.
    std::string script = root.write("proj/run.sh", "#!/bin/sh\n", 0755);
    std::string entry = root.write("proj/app.desktop", "[Desktop Entry]\n");
    std::string report = root.write("proj/My Docs/report.pdf", "x");
    // Merely builds the path; the folder exists because app.ts was written into it.
    std::string src = root / "proj/src";
};

// A screen painted row by row with cursor moves, as a full-screen program
// draws: no terminal wrap joins the rows unless the text itself overflows.
struct Screen {
    // The order matters: the terminal is given the delegate's address and the adapter refers to
    // the terminal, so each must be built after what it uses.
    ansiloom::NullTerminalDelegate delegate;
    ansiloom::Terminal terminal;
    TerminalTuiScreen tui{terminal};
    // Escape sequences count rows from 1 while the vector counts from 0, hence r + 1.
    Screen(int cols, int rows, const std::vector<std::string>& lines) : terminal(&delegate, options(cols, rows)) {
        for (std::size_t r = 0; r < lines.size(); ++r)
            terminal.feed("\x1b[" + std::to_string(r + 1) + ";1H" + lines[r]);
    }
    // Static because it is called from the initialiser list, before the terminal exists. With no
    // scrollback, the rows in the tests are simply screen rows.
    static ansiloom::TerminalOptions options(int cols, int rows) {
        ansiloom::TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        o.scrollback = 0;
        return o;
    }
    // Does what a click does: it looks up an explicit link on the cell first, then hands it to
    // linkTarget() along with the position and the folder. Rows and columns count from 0, and the
    // terminal's lookup takes the column first.
    std::optional<LinkTarget> at(int row, int col, const std::string& folder) {
        LinkQuery q{.row = row, .col = col, .cols = terminal.cols()};
        q.explicitLink =
            terminal.link(ansiloom::LinkLookupLocation::screen({col, row}), ansiloom::LinkLookupMode::explicitOnly);
        q.how = {.roots = {folder}, .searchDescendants = true};
        return linkTarget(tui, q);
    }
};

// Wraps text in an OSC 8 hyperlink: one sequence opens it with the target, and the same sequence
// with an empty target closes it.
std::string osc8(const std::string& target, const std::string& text) {
    return "\x1b]8;;" + target + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

// The token is the text as it stood on the screen, suffix included, while the path is the file it
// resolved to. For web links both are the same address.
LinkTarget file(std::string token, std::string path) { return {std::move(token), {LinkURL::Kind::file, path}}; }
LinkTarget web(std::string address) { return {address, {LinkURL::Kind::web, address}}; }

}  // namespace

TEST(LinkFinder, DetectionChainOverScreens) {
    Project p;
    const std::string box = "\xE2\x94\x82";  // │
    struct Case {
        std::string name;
        int cols;
        std::vector<std::string> rows;
        int row, col;
        std::optional<LinkTarget> expected;
    };
    // Columns are cells. In the cut path the border, a space and 18 characters fill all 20
    // columns, so "src/ap" ends at the edge and "p.ts" goes on after the next row's border; a
    // click on either half gives the whole path. Each of the three Japanese characters before
    // src/app.ts takes two cells, so the path starts at column 6 and column 9 is its slash. For
    // the path with a space, the column falls on the "r" of "report", behind the space, so the
    // search has to reach back over it.
    const std::vector<Case> cases = {
        {"path with line and column in an agent's box",
         40,
         {box + " see src/app.ts:42:7 for details " + box},
         0,
         10,
         file("src/app.ts:42:7", p.app)},
        {"path cut across two box rows, upper part",
         20,
         {box + " look at the src/ap", box + " p.ts next"},
         0,
         16,
         file("src/app.ts", p.app)},
        {"path cut across two box rows, lower part",
         20,
         {box + " look at the src/ap", box + " p.ts next"},
         1,
         3,
         file("src/app.ts", p.app)},
        {"path glued to Japanese prose",
         40,
         {"\xE8\xA9\xB3\xE7\xB4\xB0\xE3\x81\xAF"
          "src/app.ts"
          "\xE3\x82\x92\xE5\x8F\x82\xE7\x85\xA7"},
         0,
         9,
         file("src/app.ts", p.app)},
        {"parenthesised with a trailing full stop",
         40,
         {"(./src/main.rs:10)."},
         0,
         5,
         file("./src/main.rs:10", p.main)},
        {"line reference glued on", 40, {"notes.md(line 12)"}, 0, 2, file("notes.md(line", p.notes)},
        {"bare name found below the folder", 40, {"edit app.ts:3 next"}, 0, 6, file("app.ts:3", p.app)},
        {"path with a space",
         120,
         {"open " + p.proj + "/My Docs/report.pdf now"},
         0,
         static_cast<int>(p.proj.size()) + 14,
         file(p.proj + "/My Docs/report.pdf", p.report)},
        {"quoted candidate", 40, {"see 'notes.md'"}, 0, 6, file("notes.md", p.notes)},
        {"web address", 60, {"docs at https://example.org/a?b=1 today"}, 0, 12, web("https://example.org/a?b=1")},
        {"malformed web address", 40, {"http://"}, 0, 2, std::nullopt},
        {"folder token", 40, {"cd docs"}, 0, 4, file("docs", p.docs)},
        {"nothing there", 40, {"hello world"}, 0, 2, std::nullopt},
        {"pointer on a space", 40, {"see notes.md"}, 0, 3, std::nullopt},
        {"wide characters count once", 40, {"\xE4\xB8\xAD\xE6\x96\x87 notes.md"}, 0, 6, file("notes.md", p.notes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen for each case, so that no text from the one before can be joined to this
        // one.
        Screen s(c.cols, 6, c.rows);
        EXPECT_EQ(s.at(c.row, c.col, p.proj), c.expected);
    }
}

TEST(LinkFinder, TerminalWrappedTokenIsOneToken) {
    Project p;
    // 12 columns: "src/app.ts:4" wraps after "see src/" by the terminal itself.
    Screen s(12, 4, {});
    // Sent as one run from the top left, so the terminal wraps it by itself after 12 cells: the
    // first row ends in "src/app." and the second begins with "ts:42". The click at row 1, column
    // 1 is on the "s" of "ts".
    s.terminal.feed("\x1b[Hsee src/app.ts:42 ok");
    EXPECT_EQ(s.at(1, 1, p.proj), file("src/app.ts:42", p.app));
}

TEST(LinkFinder, ExplicitLinksAndFolders) {
    Project p;
    struct Case {
        std::string name, line;
        int col;
        std::optional<LinkTarget> expected;
    };
    // A web link, or a file link to a regular file, wins over the text it covers. A link to a
    // folder is weaker: a file or folder named by the text goes first, and the link is used when
    // the text names nothing. On a space there is no token, and the folder link is lost as well. A
    // link that is refused leaves just the text, and "host" and "x" name no file.
    const std::vector<Case> cases = {
        {"web link over any text", osc8("https://example.org/x", "click here"), 2, web("https://example.org/x")},
        {"web link over a space", osc8("https://example.org/x", "a b"), 1, web("https://example.org/x")},
        {"file link", osc8("file://" + p.notes, "the notes"), 1, file("file://" + p.notes, p.notes)},
        {"folder link loses to a file token", osc8("file://" + p.docs, "notes.md"), 2, file("notes.md", p.notes)},
        {"folder link kept as the fallback", osc8("file://" + p.docs, "somewhere"), 2,
         file("file://" + p.docs, p.docs)},
        {"folder link lost on a space", osc8("file://" + p.docs, "some where"), 4, std::nullopt},
        {"folder token beats a folder link", osc8("file://" + p.proj, "src"), 1, file("src", p.src)},
        {"other schemes are not links", osc8("ssh://host", "host"), 1, std::nullopt},
        {"another host's file is not ours", osc8("file://elsewhere" + p.notes, "x"), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(60, 4, {c.line});
        EXPECT_EQ(s.at(0, c.col, p.proj), c.expected);
    }
}

TEST(LinkFinder, PointerTokenSpan) {
    struct Case {
        std::string name, line;
        int col;
        std::optional<PointerTokenSpan> expected;
    };
    // The number is the pointer's place within the trimmed token. In the first row column 4 is the
    // slash, and with the bracket at column 2 stripped that is index 1. In the second, two wide
    // characters fill columns 0 to 3, so column 4 is the "a" at index 2, counted in characters and
    // not in cells or bytes.
    const std::vector<Case> cases = {
        {"strips brackets and punctuation", "x (./src/main.rs:10). y", 4, PointerTokenSpan{"./src/main.rs:10", 1}},
        {"tapped counts characters",
         "\xE4\xB8\xAD\xE6\x96\x87"
         "abc",
         4,
         PointerTokenSpan{"\xE4\xB8\xAD\xE6\x96\x87"
                          "abc",
                          2}},
        {"only punctuation", "a ... b", 3, std::nullopt},
        {"on a space", "a b", 1, std::nullopt},
        {"past the text", "ab", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(30, 3, {c.line});
        EXPECT_EQ(pathTokenSpan(s.tui, 0, c.col, 30), c.expected);
    }
}

TEST(LinkFinder, StringRules) {
    using Strings = std::vector<std::string>;
    // The candidates run from longest to shortest, and the untrimmed token is not among them, so
    // callers try that one themselves.
    EXPECT_EQ(annotationTrimmedCandidates("src/app.ts:12:5"), (Strings{"src/app.ts:12", "src/app.ts"}));
    // The full-width brackets used in Japanese text cut the token just as ASCII ones do.
    EXPECT_EQ(annotationTrimmedCandidates("notes.md\xEF\xBC\x88old\xEF\xBC\x89"), Strings{"notes.md"});
    // Cutting at the bracket would leave an empty string, which is not offered as a candidate.
    EXPECT_EQ(annotationTrimmedCandidates("(foo"), Strings{});
    EXPECT_EQ(annotationTrimmedCandidates("a(b"), Strings{"a"});
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one. The token is cut at its last separator first, then at the one before.
    EXPECT_EQ(annotationTrimmedCandidates("a.md\xE3\x80\x81"
                                          "b;c"),
              (Strings{"a.md\xE3\x80\x81"
                       "b",
                       "a.md"}));

    // The first number after the path counts, not the column: 42 and not 7. Zero, negative values
    // and a number too big for an int give nothing, and so does a token with no path in front of
    // the colon. An empty part is skipped, so "a.ts::9" gives 9.
    const std::pair<std::string, std::optional<int>> lines[] = {
        {"src/a.ts:42:7", 42},  {"src/a.ts:0", std::nullopt}, {"a.ts:x", std::nullopt},
        {"a.ts", std::nullopt}, {"::9", std::nullopt},        {"a.ts::9", 9},
        {"a.ts:+5", 5},         {"a.ts:-5", std::nullopt},    {"a.ts:99999999999", std::nullopt},
    };
    for (const auto& [token, expected] : lines) EXPECT_EQ(lineNumber(token), expected) << token;

    // Outer blanks go first, then one pair of quotes if both ends match. A lone quote is its own
    // first and last character and must not be taken for a pair.
    const std::pair<std::string, std::string> cleaned[] = {
        {"  'notes.md' ", "notes.md"}, {"\"a b\"", "a b"}, {"'notes.md\"", "'notes.md\""}, {"'", "'"}, {" \n ", ""},
    };
    for (const auto& [raw, expected] : cleaned) EXPECT_EQ(cleanCandidate(raw), expected) << raw;

    // 25 / 10 and 41 / 20 both round down to 2. A cell size of zero, which would mean dividing by
    // zero, gives no cell.
    EXPECT_EQ(cellAt(25, 41, 10, 20), (Cell{2, 2}));
    EXPECT_EQ(cellAt(5, 5, 0, 20), std::nullopt);
    EXPECT_EQ(cellAt(5, 5, 10, 0), std::nullopt);
}

TEST(LinkFinder, ResolutionFallbacks) {
    Project p;
    // app.ts lies in proj/src, not directly in proj, so the search below the folder decides
    // whether its bare name is found.
    const Resolution below{.roots = {p.proj}, .searchDescendants = true};
    const Resolution here{.roots = {p.proj}, .searchDescendants = false};
    EXPECT_EQ(resolveExistingFile("app.ts:12", below, true), p.app);
    EXPECT_EQ(resolveExistingFile("app.ts:12", here, true), std::nullopt);
    EXPECT_EQ(resolveExistingFile("nowhere.ts", below, true), std::nullopt);
    EXPECT_EQ(resolveExistingFile(" 'notes.md' ", here, false), p.notes);
    // The last argument says whether a folder is an acceptable answer.
    EXPECT_EQ(resolveExistingFile("docs", here, false), std::nullopt);
    EXPECT_EQ(resolveExistingFile("docs", here, true), p.docs);
    // No folder: only absolute and home paths resolve.
    EXPECT_EQ(resolveExistingFile("notes.md", Resolution{}, true), std::nullopt);
    EXPECT_EQ(resolveExistingFile(p.notes + ":3", Resolution{}, true), p.notes);

    // The scheme is compared without regard to case, but the address is kept as it was written.
    EXPECT_EQ(explicitLinkURL("HTTPS://example.org", here), (LinkURL{LinkURL::Kind::web, "HTTPS://example.org"}));
    EXPECT_EQ(explicitLinkURL("file://localhost" + p.notes, here), (LinkURL{LinkURL::Kind::file, p.notes}));
    // Percent escapes are decoded before the path is looked up: %20 becomes the space in the
    // folder's name.
    EXPECT_EQ(explicitLinkURL("file://" + p.proj + "/My%20Docs/report.pdf", here),
              (LinkURL{LinkURL::Kind::file, p.report}));
    // %00 would decode to a zero byte, where a C string ends, so the system would see a shorter
    // path than the one checked.
    EXPECT_EQ(explicitLinkURL("file://" + p.proj + "/bad%00name", here), std::nullopt);
    EXPECT_EQ(explicitLinkURL("notes.md", here), (LinkURL{LinkURL::Kind::file, p.notes}));
    EXPECT_EQ(explicitLinkURL("mailto:a@b.c", here), std::nullopt);
}

TEST(LinkFinder, EmbeddedCandidatesPreferFiles) {
    Project p;
    // With no descendant search, src/ and src/app.ts are both found directly under proj.
    const Resolution how{.roots = {p.proj}, .searchDescendants = false};
    // Both are a single character of three bytes. Pointer position 1 in the calls below is the "s"
    // of "src", counted in characters.
    const std::string ha = "\xE3\x81\xAF", wo = "\xE3\x82\x92";  // は, を
    // Only a folder in the prose: it is the answer.
    EXPECT_EQ(embeddedLinkTarget(ha + "src/" + wo, 1, std::nullopt, how), file("src/", p.src));
    // The raw token offers only the folder "src/"; the joined form, tried
    // with the pointer moved by the raw text's offset, offers the file.
    EXPECT_EQ(embeddedLinkTarget(ha + "src/a", 1, ha + "src/app.ts" + wo, how), file("src/app.ts", p.app));
}

TEST(LinkFinder, OnlyHarmlessTargetsOpen) {
    Project p;
    const std::string link = p.root / "proj/linked-script";
    // The check has to follow the link and judge the script it leads to.
    std::filesystem::create_symlink(p.script, link);
    const std::string longest = "https://example.org/" + std::string(ansiloom::maxOpenedLinkBytes - 20, 'a');
    using enum LinkRefusal;
    // A file must be given by an absolute path, must exist, and must be a regular file or a
    // folder. The desktop entry is written with the same default mode as notes.md, which opens, so
    // it is refused for what it is and not for its execute bits.
    struct Case {
        std::string name;
        LinkURL url;
        std::optional<LinkRefusal> refusal;
    } cases[] = {
        {"https address", {LinkURL::Kind::web, "https://example.org/a"}, std::nullopt},
        {"http address", {LinkURL::Kind::web, "http://localhost:3000"}, std::nullopt},
        {"address as long as one may be", {LinkURL::Kind::web, longest}, std::nullopt},
        {"address one byte longer", {LinkURL::Kind::web, longest + "a"}, tooLong},
        {"no host", {LinkURL::Kind::web, "https://"}, notOpenable},
        {"other scheme as web", {LinkURL::Kind::web, "javascript:alert(1)"}, notOpenable},
        {"plain file", {LinkURL::Kind::file, p.notes}, std::nullopt},
        {"folder", {LinkURL::Kind::file, p.docs}, std::nullopt},
        {"executable script", {LinkURL::Kind::file, p.script}, notOpenable},
        {"link to an executable", {LinkURL::Kind::file, link}, notOpenable},
        {"desktop entry", {LinkURL::Kind::file, p.entry}, notOpenable},
        {"missing file", {LinkURL::Kind::file, p.root / "proj/gone.txt"}, notOpenable},
        {"relative path", {LinkURL::Kind::file, "notes.md"}, notOpenable},
        {"device", {LinkURL::Kind::file, "/dev/null"}, notOpenable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openRefusal(c.url), c.refusal) << c.name;
        // The yes-or-no form has to agree with the detailed one in every row.
        EXPECT_EQ(mayOpen(c.url), !c.refusal) << c.name;
    }
}

// A link in a markdown or code document goes to the desktop under the same
// rule, whatever scheme the document wrote.
TEST(LinkFinder, DocumentLinksOpenOnlyUnderTheTerminalsRule) {
    Project p;
    // Hides the helper of the same name above, since these cases need a QUrl. fromLocalFile()
    // takes a plain path, so the space in "My Docs" needs no escaping by hand.
    auto file = [](const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); };
    struct Case {
        std::string name;
        QUrl url;
        bool expected;
    } cases[] = {
        {"https address", QUrl("https://example.org/a?b=1"), true},
        {"http address", QUrl("http://localhost:3000"), true},
        {"address longer than one may be",
         QUrl("https://example.org/" + QString(static_cast<qsizetype>(ansiloom::maxOpenedLinkBytes), 'a')), false},
        {"mail address", QUrl("mailto:dev@example.org"), true},
        {"empty mail address", QUrl("mailto:"), false},
        {"plain file", file(p.notes), true},
        {"folder", file(p.docs), true},
        {"file with a space", file(p.report), true},
        {"executable script", file(p.script), false},
        {"desktop entry", file(p.entry), false},
        {"missing file", file(p.root / "proj/gone.txt"), false},
        // The first folder read as a host: the local path the check sees is
        // not what the desktop is asked to open.
        {"file on another host", QUrl("file:/" + QString::fromStdString(p.notes)), false},
        {"file on localhost", QUrl("file://localhost" + QString::fromStdString(p.notes)), true},
        {"script scheme", QUrl("javascript:alert(1)"), false},
        {"other scheme", QUrl("ftp://example.org/a"), false},
        {"desktop-specific scheme", QUrl("smb://host/share"), false},
        {"relative link", QUrl("notes.md"), false},
        {"invalid", QUrl(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(mayOpenDocumentLink(c.url), c.expected) << c.name;
}
