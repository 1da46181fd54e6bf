/*
 * Runs the style command inside the test process: the helper writes the markdown to a file, calls
 * quillset::probe::style with string streams and returns the exit code, output and error text. The
 * tests look for fragments in these instead of comparing the whole output, and bad arguments must
 * give code 2, a message on err and nothing on out.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "StyleCommand.h"

namespace {

struct Outcome {
    int code;
    std::string out, err;
};

Outcome style(const std::string& markdown, std::vector<std::string> options) {
    // One directory serves all calls in the process, so each call overwrites the same doc.md.
    static QTemporaryDir dir;
    const std::string path = dir.filePath("doc.md").toStdString();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the command reads it.
    std::ofstream(path, std::ios::binary) << markdown;
    std::vector<std::string> args{"style", path};
    args.insert(args.end(), options.begin(), options.end());
    std::ostringstream out, err;
    const int code = quillset::probe::style(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(StyleCommandTest, PrintsRunsWithTheConfiguredColours) {
    const Outcome r =
        style("# H", {"--config", R"({"theme.headingMarker":"#123456","markers":{"hiddenMarkerFontSize":0.5}})"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Range [0,2] is the marker "# " with its space; the six-digit colour comes out with full
    // alpha, FF, appended.
    EXPECT_NE(r.out.find(R"({"range":[0,2],"attrs":{"color":"#123456FF"}})"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("size":0.5,"bold":false,"italic":false},"kern":-0.5)"), std::string::npos) << r.out;
}

TEST(StyleCommandTest, RefusesBadArguments) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"unknown field", {"--config", R"({"theme.nope":"#000000"})"}, "no configuration field theme.nope"},
        {"bad colour", {"--config", R"({"theme":{"link":"blue"}})"}, "bad value for theme.link"},
        {"not an object", {"--config", "[1]"}, "--config takes a JSON object"},
        {"bad scope", {"--scope", "3"}, "bad argument --scope"},
        {"bad caret", {"--caret", "x"}, "bad argument --caret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = style("x", c.options);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
