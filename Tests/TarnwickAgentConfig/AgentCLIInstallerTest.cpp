/*
 * Checks how the bundled command line tool is installed: a copy named after the build, with a
 * fixed-name link "tarnwick" pointing to it. Each test prepares a source file in a temporary home,
 * calls install with it, and inspects the returned path, the folder's entries, the modes and the
 * log. An installer object remembers a successful result, so tests that mean a new launch
 * construct a new object, while the tests of remembering and retrying reuse one.
 */
#include "Tarnwick/Core/AgentConfig/AgentCLIInstaller.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace tarnwick;
using tarnwick::test::LogCapture;
using tarnwick::test::TempHome;

namespace {

struct Fixture {
    TempHome home;
    // Neither "app" nor the folders below it are created by the fixture, so install has to make
    // them, and a test can tell from the absence of "app" that nothing was touched.
    std::string folder = home / "app/cli/bin";
    std::string source = home / "bundle/tarnwick";

    Fixture() {
        home.mkdir("bundle");
        // The source is deliberately not executable; the 0755 expected on the copy therefore has
        // to be set by install.
        home.write("bundle/tarnwick", "#!/bin/sh\necho v1\n", 0644);
    }
    // Directory iteration has no defined order, hence the sort. Links are listed by their own
    // names, and a missing folder makes the iterator throw.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// readlink adds no terminating zero, so the string is built from the returned length. An error
// (-1), such as a path that is no link, gives an empty string.
std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

TEST(AgentCLIInstaller, InstallsACopyAndALinkAndRemembersThePath) {
    Fixture f;
    LogCapture log;
    AgentCLIInstaller installer(f.folder, "1.2.0-abc1234");
    const auto path = installer.install(f.source);
    ASSERT_EQ(path, f.folder + "/tarnwick");
    EXPECT_EQ(linkTarget(*path), f.folder + "/tarnwick-1.2.0-abc1234");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"tarnwick", "tarnwick-1.2.0-abc1234"}));
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so a
    // stray special bit would fail the comparison too.
    EXPECT_EQ(f.home.stat("app/cli/bin").st_mode & 07777, 0700u);
    EXPECT_EQ(f.home.stat("app/cli/bin/tarnwick-1.2.0-abc1234").st_mode & 07777, 0755u);
    EXPECT_TRUE(log.contains("agentcli: バイナリ更新 build=1.2.0-abc1234"));
    EXPECT_TRUE(log.contains("agentcli: installed at " + *path));

    // Within the process the remembered path stands, even with the folder gone.
    std::filesystem::remove_all(f.home / "app");
    EXPECT_EQ(installer.install(f.source), path);
    EXPECT_FALSE(f.home.exists("app"));
}

TEST(AgentCLIInstaller, ASecondLaunchOfTheSameBuildCopiesNothing) {
    Fixture f;
    // This installer is a temporary that is gone after the statement, so the second one has no
    // remembered path and must decide from what is on disk.
    ASSERT_TRUE(AgentCLIInstaller(f.folder, "1.2.0").install(f.source));
    const auto copy = test::snapshot(f.folder + "/tarnwick-1.2.0");
    LogCapture log;
    AgentCLIInstaller again(f.folder, "1.2.0");
    EXPECT_EQ(again.install(f.source), f.folder + "/tarnwick");
    EXPECT_FALSE(log.contains("バイナリ更新"));
    EXPECT_EQ(test::snapshot(f.folder + "/tarnwick-1.2.0"), copy);
}

// Only our own old copies go: never a link (nor what it points to), a folder,
// or a file that merely starts with the same name.
TEST(AgentCLIInstaller, ANewBuildRemovesOnlyOldCopies) {
    Fixture f;
    ASSERT_TRUE(AgentCLIInstaller(f.folder, "1.0.0").install(f.source));
    // These entries test the clean-up. The 0.9.0 link and the 0.8.0 folder have fitting names but
    // are not regular files, and "tarnwick-notes.txt" does not have the form of a build name.
    // "tarnwick-dev" is a name copyName can produce, so that file is removed along with the 1.0.0
    // copy.
    f.home.write("precious", "keep");
    ::symlink((f.home / "precious").c_str(), (f.folder + "/tarnwick-0.9.0").c_str());
    ::mkdir((f.folder + "/tarnwick-0.8.0").c_str(), 0700);
    f.home.write("app/cli/bin/tarnwick-notes.txt", "mine");
    f.home.write("app/cli/bin/tarnwick-dev", "old dev copy");
    f.home.write("bundle/tarnwick", "#!/bin/sh\necho v2\n");
    ASSERT_TRUE(AgentCLIInstaller(f.folder, "1.1.0").install(f.source));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"tarnwick", "tarnwick-0.8.0", "tarnwick-0.9.0", "tarnwick-1.1.0",
                                                   "tarnwick-notes.txt"}));
    EXPECT_EQ(f.home.read("precious"), "keep");
    // Reading through the link shows that it was moved to the 1.1.0 copy.
    EXPECT_EQ(f.home.read("app/cli/bin/tarnwick"), "#!/bin/sh\necho v2\n");
}

TEST(AgentCLIInstaller, BuildNames) {
    struct Case {
        const char* build;
        const char* name;
    } cases[] = {
        {"1.2.3", "tarnwick-1.2.3"},
        {"0.1.0-f8adc1c", "tarnwick-0.1.0-f8adc1c"},
        {"", "tarnwick-dev"},
        {"../../x", "tarnwick-dev"},
        {"1.2.3-XYZ", "tarnwick-dev"},
    };
    // Builds that do not fit the accepted form share the name "tarnwick-dev". This keeps path
    // parts such as "../../x" out of the file name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        EXPECT_EQ(AgentCLIInstaller("/x", c.build).copyName(), c.name);
    }
}

TEST(AgentCLIInstaller, AMissingSourceCreatesNothingAndALaterCallTriesAgain) {
    Fixture f;
    LogCapture log;
    AgentCLIInstaller installer(f.folder, "1.0.0");
    // The source is checked before any folder is made, and the failure is not remembered: the same
    // object succeeds below once it gets a source that exists.
    EXPECT_EQ(installer.install(f.home / "bundle/absent"), std::nullopt);
    EXPECT_TRUE(log.contains("agentcli: バンドルに tarnwick が無い"));
    EXPECT_FALSE(f.home.exists("app"));
    EXPECT_EQ(installer.install(f.source), f.folder + "/tarnwick");
}

TEST(AgentCLIInstaller, TheFolderMustBeOursAndClosed) {
    {
        Fixture f;
        f.home.mkdir("elsewhere");
        // Only the parent is made, leaving the last path component free for the link. Install must
        // refuse a linked folder and write nothing through it.
        f.home.mkdir("app/cli");
        ::symlink((f.home / "elsewhere").c_str(), f.folder.c_str());
        EXPECT_EQ(AgentCLIInstaller(f.folder, "1.0.0").install(f.source), std::nullopt);
        EXPECT_TRUE(std::filesystem::is_empty(f.home / "elsewhere"));
    }
    {
        Fixture f;
        // A real folder that is too open is not refused; its mode is narrowed from 0755 to 0700.
        f.home.mkdir("app/cli/bin");
        ::chmod(f.folder.c_str(), 0755);
        EXPECT_TRUE(AgentCLIInstaller(f.folder, "1.0.0").install(f.source));
        EXPECT_EQ(f.home.stat("app/cli/bin").st_mode & 07777, 0700u);
    }
}
