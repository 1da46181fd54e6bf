#include "Tarnwick/Core/Launch/LaunchServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentHooks/HookServer.h"

namespace tarnwick {
namespace {

// A data folder others may write to made the hook server refuse to start,
// with nothing on screen: it is tightened like the other folders.
TEST(LaunchServicesTest, HookServerStartsInALooseDataFolder) {
    struct Case {
        const char* name;
        mode_t mode;
    };
    const Case cases[] = {{"private", 0700}, {"open to everyone", 0777}, {"group writable", 0770}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder root;
        const std::string data = root / "tarnwick";
        ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(data.c_str(), c.mode), 0);
        test::ScopedEnv env({{"XDG_DATA_HOME", root.path()}, {"TARNWICK_SOCKET", std::nullopt}});
        LaunchServices services;
        services.startHookServer();
        ASSERT_NE(services.hookServer(), nullptr);
        EXPECT_TRUE(services.hookServer()->listening());
        struct stat st {};
        ASSERT_EQ(::stat(data.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// A reinstall that failed (here the tool folder is no longer a folder of
// ours) used to forget the installed path, and panes opened after it went
// without TARNWICK_CLI while the old tool still worked.
TEST(LaunchServicesTest, AFailedReinstallKeepsTheInstalledTool) {
    test::TempFolder root;
    test::ScopedEnv env("XDG_DATA_HOME", root.path());
    LaunchServices services;
    services.installAgentCLI();
    const auto installed = LaunchServices::installedCLIPath();
    ASSERT_EQ(installed, root / "tarnwick/cli/bin/tarnwick");

    const std::string folder = root / "tarnwick/cli/bin";
    std::filesystem::rename(folder, root / "moved");
    ASSERT_EQ(::symlink((root / "moved").c_str(), folder.c_str()), 0);
    services.installAgentCLI();
    ASSERT_EQ(LaunchServices::installedCLIPath(), installed);
    EXPECT_EQ(::access(installed->c_str(), X_OK), 0) << "the kept path still runs";
}

}  // namespace
}  // namespace tarnwick
