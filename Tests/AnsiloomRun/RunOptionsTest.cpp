/*
 * Calls the argument parser, the program lookup and the environment builder directly and compares
 * what they return. The parsing and lookup tests walk a table in which a case states either the
 * expected value or, by an empty optional, a failure. The lookup runs against a small folder tree
 * that the fixture builds anew for each test, so the file modes set there decide the result and
 * not the PATH of the machine.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Run.h"
#include "RunOptions.h"
#include "Support/TempFolder.h"

using namespace ansiloom::run;

namespace {

TEST(AnsiloomRunOptions, Parse) {
    struct Case {
        std::string name;
        std::vector<std::string_view> args;
        std::optional<RunOptions> expected;  // nullopt: a usage error
    };
    // Starts from the default options plus the screen view and applies the change, so a case names
    // just what its arguments alter. A case without --show therefore also checks that the screen
    // view is what the parser chooses by itself.
    auto with = [](auto change) {
        RunOptions o;
        o.views = {View::screen};
        change(o);
        return std::optional<RunOptions>(o);
    };
    const Case cases[] = {
        {"program after --", {"--", "sh", "-c", "x"}, with([](RunOptions& o) { o.program = {"sh", "-c", "x"}; })},
        {"program without --", {"ls", "-l"}, with([](RunOptions& o) { o.program = {"ls", "-l"}; })},
        {"the program's options stay its own",
         {"--size", "10x5", "prog", "--size", "3x3", "--"},
         with([](RunOptions& o) {
             o.cols = 10;
             o.rows = 5;
             // Parsing stops at the first word that is not an option: the second --size and the
             // closing -- are handed to the program untouched, and the size stays 10x5.
             o.program = {"prog", "--size", "3x3", "--"};
         })},
        {"a program named like an option after --", {"--", "--trusted"},
         with([](RunOptions& o) { o.program = {"--trusted"}; })},
        {"every option",
         {"--size=100x30", "--term", "vt220", "--trusted", "--show", "modes,screen,modes", "--", "p"},
         with([](RunOptions& o) {
             o.cols = 100;
             o.rows = 30;
             o.termName = "vt220";
             o.trusted = true;
             // The repeated "modes" is dropped and the order of first mention is kept.
             o.views = {View::modes, View::screen};
             o.program = {"p"};
         })},
        {"help needs no program", {"--help"}, with([](RunOptions& o) { o.help = true; })},
        {"no program", {"--trusted"}, std::nullopt},
        {"nothing after --", {"--"}, std::nullopt},
        {"empty program name", {"--", ""}, std::nullopt},
        {"input views are not offered", {"--show", "replies", "--", "p"}, std::nullopt},
        {"unknown option", {"--verbose", "--", "p"}, std::nullopt},
        {"size without rows", {"--size", "80", "--", "p"}, std::nullopt},
        {"empty terminal name", {"--term=", "--", "p"}, std::nullopt},
        {"value on a flag", {"--trusted=yes", "--", "p"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parseRunOptions(c.args);
        // The error's detail is streamed so that an unexpected refusal shows its reason in the
        // test log.
        ASSERT_EQ(got.hasValue(), c.expected.has_value()) << (got ? "" : got.error().detail);
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got.error().detail.empty());
        }
    }
}

class FindProgramTest : public ::testing::Test {
protected:
    // The name "tool" exists twice, without execute permission in "plain" and with it in "exec".
    // The folder inside "exec" is there because directories normally carry execute bits too, so a
    // check of the mode alone would take it for a program.
    void SetUp() override {
        dir_.mkdir("empty");
        dir_.write("plain/tool", "#!/bin/sh\n", 0644);
        dir_.write("exec/tool", "#!/bin/sh\n", 0755);
        dir_.write("plain/data", "#!/bin/sh\n", 0644);
        dir_.mkdir("exec/folder");
    }
    std::string at(const std::string& sub) const { return dir_ / sub; }
    tarnwick::test::TempFolder dir_;
};

TEST_F(FindProgramTest, SearchesThePathForAnExecutableFile) {
    struct Case {
        const char* name;
        std::string program;
        std::string searchPath;
        std::optional<std::string> found;
        int status = 0;  // when not found
    };
    // In the first case the search passes "empty", which has no such name, and "plain", whose file
    // has mode 0644, before it reaches "exec". If the search ends with nothing but a
    // non-executable match, the status differs from that of a name found nowhere.
    const Case cases[] = {
        {"a non-executable file earlier is passed over", "tool", at("empty") + ":" + at("plain") + ":" + at("exec"),
         at("exec/tool")},
        {"only a non-executable file", "data", at("plain"), std::nullopt, notExecutableStatus},
        {"a folder is not a program", "folder", at("exec"), std::nullopt, notFoundStatus},
        {"nowhere", "tool", at("empty"), std::nullopt, notFoundStatus},
        {"a name with a slash is used as given", at("exec/tool"), "", at("exec/tool")},
        {"a missing path", at("exec/none"), at("exec"), std::nullopt, notFoundStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = findProgram(c.program, c.searchPath);
        ASSERT_EQ(got.hasValue(), c.found.has_value()) << (got ? *got : got.error().detail);
        if (got) {
            EXPECT_EQ(*got, *c.found);
        } else {
            EXPECT_EQ(got.error().code, c.status);
        }
    }
}

TEST(AnsiloomRunEnvironment, NamesTheTerminalAndDropsTheSizeVariables) {
    // The comparison is exact, so it fixes the order too: the kept variables stay in the parent's
    // order and the new TERM comes last, with the old value gone. A leftover COLUMNS or LINES
    // could override the size that a program would otherwise ask its terminal for.
    const std::vector<std::string> parent = {"HOME=/h", "TERM=dumb", "COLUMNS=200", "LINES=60", "TERMINFO=/t",
                                             "PATH=/bin"};
    EXPECT_EQ(childEnvironment(parent, "vt220"),
              (std::vector<std::string>{"HOME=/h", "TERMINFO=/t", "PATH=/bin", "TERM=vt220"}));
}

}  // namespace
