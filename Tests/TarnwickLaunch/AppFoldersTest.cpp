/*
 * Checks how each kind of app folder gets its path from the XDG variables, and what
 * ensurePrivateFolder makes, tightens or refuses. The path tests set the variables themselves
 * through ScopedEnv and compare strings. The last test works on real folders inside a temporary
 * one and reads the modes back with stat.
 */
#include "Tarnwick/Core/Basics/AppFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

TEST(AppFoldersTest, PathsFollowTheXdgVariables) {
    test::ScopedEnv data("XDG_DATA_HOME", "/d"), config("XDG_CONFIG_HOME", "/c"), state("XDG_STATE_HOME", "/s"),
        runtime("XDG_RUNTIME_DIR", "/r");
    EXPECT_EQ(appFolderPath(AppFolder::data), "/d/tarnwick");
    EXPECT_EQ(appFolderPath(AppFolder::config), "/c/tarnwick");
    EXPECT_EQ(appFolderPath(AppFolder::state), "/s/tarnwick");
    EXPECT_EQ(appFolderPath(AppFolder::runtime), "/r/tarnwick");
}

TEST(AppFoldersTest, RelativeOrMissingVariablesFallBack) {
    test::ScopedEnv home("HOME", "/h");
    // A relative value counts as no value, so "rel" gives the same kind of path under HOME as a
    // missing variable. The runtime folder falls back to /tmp, which users share, so the user id
    // is part of its name.
    test::ScopedEnv config("XDG_CONFIG_HOME", "rel"), state("XDG_STATE_HOME", std::nullopt),
        runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(appFolderPath(AppFolder::config), "/h/.config/tarnwick");
    EXPECT_EQ(appFolderPath(AppFolder::state), "/h/.local/state/tarnwick");
    EXPECT_EQ(appFolderPath(AppFolder::runtime), "/tmp/tarnwick-" + std::to_string(::getuid()));
}

TEST(AppFoldersTest, EnsureMakesPrivateFoldersAndRefusesOthers) {
    test::TempFolder dir;
    struct stat st {};

    auto made = ensurePrivateFolder(dir / "a/b/tarnwick");
    ASSERT_TRUE(made) << made.error().detail;
    ASSERT_EQ(::stat((dir / "a/b/tarnwick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // An existing folder is accepted but loses its group and other bits: 0755 becomes 0700.
    ASSERT_EQ(::mkdir((dir / "loose").c_str(), 0755), 0);
    ASSERT_TRUE(ensurePrivateFolder(dir / "loose"));
    ASSERT_EQ(::stat((dir / "loose").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // The target is already 0700 by now, so ELOOP is about the link itself and not about a loose
    // mode.
    ASSERT_EQ(::symlink((dir / "loose").c_str(), (dir / "link").c_str()), 0);
    auto link = ensurePrivateFolder(dir / "link");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().code, ELOOP);

    dir.write("file", "x");
    EXPECT_FALSE(ensurePrivateFolder(dir / "file"));
    EXPECT_FALSE(ensurePrivateFolder("relative/folder"));
}

}  // namespace
}  // namespace tarnwick
