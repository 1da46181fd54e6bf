/*
 * Runs the probe's command line inside the test process, with strings for its input and output
 * streams, and compares exit code and text. Input files go to a directory that the fixture creates
 * before a test and removes after it. Exit code 1 means that the command has no result to give, 2
 * that arguments or input are bad. The later tests compare parsing after a series of edits with a
 * fresh run over the final text, and give the html command very long lines.
 */
#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "QuillsetProbe.h"

namespace {

namespace fs = std::filesystem;

struct Output {
    int code;
    std::string out, err;
};

Output probe(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code = quillset::probe::run(args, in, out, err);
    return {code, out.str(), err.str()};
}

class QuillsetProbeTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("quillset-probe-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the path, so a call can stand directly in an argument list. Binary mode keeps line
    // ends as given, which the expected offsets depend on. The temporary stream closes at the end
    // of its statement, so the text is written out before the probe opens the file.
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

TEST_F(QuillsetProbeTest, Commands) {
    const std::string doc = write("doc.md", "# T\n\n\xF0\x9F\x98\x80 **b**\n");
    EXPECT_EQ(probe({"blocks", doc}).out,
              "{\"kind\":\"heading\",\"loc\":0,\"len\":4}\n{\"kind\":\"blank\",\"loc\":4,\"len\":1}\n"
              "{\"kind\":\"paragraph\",\"loc\":5,\"len\":9}\n");
    // Files hold UTF-8 but positions count UTF-16 units: the emoji is four bytes and two units, so
    // bold starts at 5 + 2 + 1 = 8.
    EXPECT_EQ(probe({"tokens", doc}).out,
              "{\"kind\":\"heading\",\"range\":[0,3],\"content\":[2,1],\"markers\":[[0,1],[1,1]]}\n"
              "{\"kind\":\"bold\",\"range\":[8,5],\"content\":[10,1],\"markers\":[[8,2],[11,2]]}\n");
    EXPECT_EQ(probe({"active", doc, "--sel", "9,0"}).out, "[1]\n");
    EXPECT_EQ(probe({"active", doc, "--sel", "9,0", "--suppressed"}).out, "[]\n");
    EXPECT_EQ(probe({"table", write("t.md", "a|b\n-|:-:\n1|2|3\n")}).out,
              "{\"header\":[\"a\",\"b\"],\"alignments\":[\"left\",\"center\"],\"rows\":[[\"1\",\"2\"]]}\n");
    EXPECT_EQ(probe({"table", write("one.md", "a|b\n")}).out, "null\n");
    EXPECT_EQ(probe({"html"}, "# \xC3\xA9").out, "<h1>\xC3\xA9</h1>");
    EXPECT_EQ(probe({"html", "--batch"}, "[\"*a*\", \"\", \"> q\"]").out,
              "[\"<p><em>a</em></p>\",\"\",\"<blockquote>q</blockquote>\"]\n");
    const std::string tree = probe({"tree", write("l.md", "- [x] a\n")}).out;
    EXPECT_NE(tree.find("\"checkbox\":[2,3]"), std::string::npos) << tree;
}

TEST_F(QuillsetProbeTest, PasteAndSplice) {
    EXPECT_EQ(probe({"md-from-html"}, "<ul><li><input type=checkbox checked> a</li></ul>").out, "- [x] a");
    const Output none = probe({"md-from-html", write("plain.html", "no tags")});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "");

    const std::string source = write("src.md", "* a\n\n\n__b__\n");
    // The last group is both blocks joined, in the source's own spelling. The normalized list
    // below has one entry for each group, in the same order.
    EXPECT_EQ(probe({"splice-groups", source}).out, "[\"* a\",\"__b__\",\"* a\\n\\n\\n__b__\"]\n");
    const std::string norm = write("norm.json", "[\"- a\\n\", \"**b**\\n\", \"- a\\n\\n**b**\\n\"]");
    EXPECT_EQ(probe({"splice", "--source", source, "--normalized", norm, write("cur.md", "- a\n\n**b**\n")}).out,
              "* a\n\n\n__b__\n");
    // The list item still equals its normalized form and gets back its source spelling "* a". The
    // changed "*c*" stays as typed, with the one blank line of the current text instead of the
    // source's two.
    EXPECT_EQ(probe({"splice", "--source", source, "--normalized", norm, write("cur2.md", "- a\n\n*c*\n")}).out,
              "* a\n\n*c*\n");
    const Output refused =
        probe({"splice", "--source", write("lf.md", "\nx"), "--normalized", write("n.json", "[\"x\"]"), source});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
}

TEST_F(QuillsetProbeTest, BadInvocations) {
    const std::string doc = write("d.md", "x");
    // The document is the single letter x, so an edit at 5 lies behind its end and a length of
    // 9223372036854775807 runs past it; both must be refused, not clipped.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"blocks"},
        {"blocks", (dir / "missing.md").string()},
        {"active", doc, "--sel", "1"},
        {"active", doc, "--sel", "-1,2"},
        {"tokens", doc, "--edits", write("e.json", "{\"not\":\"array\"}")},
        {"tokens", doc, "--edits", write("e2.json", "[[5, 1, \"x\"]]")},
        {"tokens", doc, "--edits", write("e3.json", "[[0, 9223372036854775807, \"x\"]]")},
        {"frobnicate", doc},
        {"splice-groups"},
        {"splice", "--source", doc, "--normalized", write("bad.json", "[1]"), doc},
        {"splice", "--source", doc, "--normalized", doc},
    };
    for (const auto& args : bad) {
        const Output o = probe(args);
        EXPECT_EQ(o.code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(o.err.empty());
    }
    EXPECT_EQ(probe({"html", "--batch"}, "[1]").code, 2);
    EXPECT_EQ(probe({"html", "--batch"}, "not json").code, 2);
}

// Seeded edit scripts over a small corpus: the cached entry points end with the
// tokens a fresh run over the final text gives.
TEST_F(QuillsetProbeTest, EditScriptsEqualAFreshParse) {
    const std::string corpus[] = {
        "# Title\n\nSome *text* with `code` and [a link](u).\n\n- item one\n- [x] done\n\n> quote **b**\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n\npara ~~s~~ ==h== $x^2$\n\n```js\nlet x;\n```\n",
        "one\ntwo\n\n\nthree *a\nb* four\n\n---\n$$\nE=mc^2\n$$\n",
    };
    const char* inserts[] = {"a", " ", "\n", "*", "_",  "`",  "$",  "[",    "]",
                             "(", ")", "|",  "#", "> ", "- ", "~~", "\r\n", "\xC3\xA9"};
    // A fixed seed repeats the scripts from run to run with the same standard library; another
    // library's distributions may draw other numbers.
    std::mt19937 rng(3);
    for (int round = 0; round < 30; ++round) {
        const std::string& start = corpus[round % std::size(corpus)];
        QString text = QString::fromStdString(start);
        nlohmann::json edits = nlohmann::json::array();
        for (int i = 0; i < 40; ++i) {
            // The upper bound is inclusive, so an edit can append at the end; len is then cut to
            // the 0 characters that remain.
            const int64_t loc = std::uniform_int_distribution<int64_t>(0, text.size())(rng);
            const int64_t len = std::min<int64_t>(std::uniform_int_distribution<int>(0, 3)(rng), text.size() - loc);
            const std::string ins = inserts[std::uniform_int_distribution<int>(0, std::size(inserts) - 1)(rng)];
            edits.push_back({loc, len, ins});
            // The local copy must follow the edits one by one: the next location is drawn from its
            // new length, and its final state is what the fresh run parses.
            text.replace(loc, len, QString::fromStdString(ins));
        }
        const Output edited = probe({"tokens", write("s.md", start), "--edits", write("e.json", edits.dump())});
        ASSERT_EQ(edited.code, 0) << edited.err;
        // A different text first, so the final text is parsed from scratch.
        probe({"tokens", write("other.md", "unrelated\n")});
        const Output fresh = probe({"tokens", write("f.md", text.toStdString())});
        ASSERT_EQ(edited.out, fresh.out) << "round " << round << "\n" << edits.dump();
    }
}

TEST_F(QuillsetProbeTest, OneCharacterInALongDocument) {
    std::string doc;
    for (int i = 0; i < 500; ++i) doc += "Paragraph " + std::to_string(i) + " says *something* here.\n\n";
    // Ten paragraphs of 36 characters and 44 of 37 make 1988, so offset 2000 falls right behind
    // "Paragraph 54" and the edit touches one paragraph out of 500.
    const Output o = probe({"tokens", write("long.md", doc), "--edits", write("e.json", "[[2000, 0, \"z\"]]")});
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "{\"window\":3,\"retok\":1}\n");
}

// Lines that once took quadratic time or overflowed the stack: each renders,
// and the result is what the rules give.
TEST_F(QuillsetProbeTest, PathologicalLines) {
    struct Case {
        const char* name;
        std::string line;
        std::string expectedStart;
    };
    std::string nested, openers, italics;
    for (int i = 0; i < 200000; ++i) nested += "*a ";
    for (int i = 0; i < 200000; ++i) nested += " a*";
    for (int i = 0; i < 100000; ++i) openers += "*a ";
    for (int i = 0; i < 100000; ++i) openers += "b_ ";
    for (int i = 0; i < 150000; ++i) italics += "*a* ";
    const Case cases[] = {
        {"brackets", std::string(300000, '['), "<p>[[[["},
        {"nested pairs", nested, "<p><em>a <em>a <em>a "},
        {"openers then closers of the other kind", openers, "<p>*a *a *a "},
        {"many italics", italics, "<p><em>a</em> <em>a</em> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output o = probe({"html", write("p.md", c.line)});
        ASSERT_EQ(o.code, 0);
        // Comparing the start is enough to see which markers paired; the nested line alone has 1.2
        // million characters.
        EXPECT_EQ(o.out.substr(0, c.expectedStart.size()), c.expectedStart);
    }
}

}  // namespace
