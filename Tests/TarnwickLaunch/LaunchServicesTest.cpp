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

// Each settings apply asks for the tool again: once installed it is kept
// for the process, so a later call neither rewrites nor recreates it.
TEST(LaunchServicesTest, TheToolIsInstalledOncePerProcess) {
    test::TempFolder root;
    test::ScopedEnv env("XDG_DATA_HOME", root.path());
    LaunchServices services;
    services.installAgentCLI();
    const auto installed = LaunchServices::installedCLIPath();
    ASSERT_EQ(installed, root / "tarnwick/cli/bin/tarnwick");
    EXPECT_EQ(::access(installed->c_str(), X_OK), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(installed->c_str(), &before), 0);

    services.installAgentCLI();
    struct stat after {};
    ASSERT_EQ(::lstat(installed->c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the link was not made again";

    std::filesystem::remove_all(root / "tarnwick/cli");
    services.installAgentCLI();
    EXPECT_EQ(LaunchServices::installedCLIPath(), installed);
    EXPECT_FALSE(std::filesystem::exists(root / "tarnwick/cli")) << "nothing is installed again in this process";
}

}  // namespace
}  // namespace tarnwick
