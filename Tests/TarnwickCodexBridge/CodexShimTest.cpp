// The codex shim under dash and bash, with a fake real codex that prints its
// arguments and CODEX_HOME.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "BridgeTestSupport.h"
#include "FakeWebSocketServer.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexShimInstaller.h"

namespace tarnwick::test {
namespace {

class CodexShimTest : public testing::Test {
protected:
    void SetUp() override {
        shimDir = dir.path() + "/d/tarnwick/codex-shim/bin";
        ASSERT_TRUE(CodexShimInstaller::install(shimDir));
        shim = shimDir + "/codex";
        std::filesystem::create_directories(dir.path() + "/real");
        real = dir.path() + "/real/codex";
        writeFile(real, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                        "printf ' home=%s\\n' \"${CODEX_HOME-unset}\"\n");
        ::chmod(real.c_str(), 0755);
        sock = dir.path() + "/p-ab12cd34.sock";
        listener = bindSocket(sock);
        ASSERT_GE(listener, 0);
        homeFile = dir.path() + "/relay-ab12cd34.home";
    }
    void TearDown() override { ::close(listener); }

    // The shim needs its shell's builtins alone: no system folder on PATH,
    // where a codex installed for everyone would be found.
    RunResult run(const std::string& shell, const std::vector<std::string>& args,
                  std::vector<std::string> env = {}) {
        std::vector<std::string> argv{"/bin/" + shell, shim};
        argv.insert(argv.end(), args.begin(), args.end());
        bool hasPath = false;
        for (const auto& e : env)
            hasPath = hasPath || e.starts_with("PATH=");
        if (!hasPath) env.push_back("PATH=" + shimDir);
        return runProgram(argv, env);
    }

    std::vector<std::string> standardEnv() const {
        return {"TARNWICK_REAL_CODEX=" + real, "TARNWICK_CODEX_PROXY_SOCKET=" + sock, "CODEX_HOME=/inherited"};
    }

    TempFolder dir;
    std::string shimDir, shim, real, sock, homeFile;
    int listener = -1;
};

TEST_F(CodexShimTest, AddsTheRelayOnlyToInteractiveRuns) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool relay;
        std::string expectedArgs;  // what the real codex receives after any added option
    };
    const Case cases[] = {
        {"no arguments", {}, true, ""},
        {"resume --last", {"resume", "--last"}, true, "[resume][--last]"},
        {"model value is skipped", {"-m", "X", "resume"}, true, "[-m][X][resume]"},
        {"value after equals", {"--model=X"}, true, "[--model=X]"},
        {"fork", {"fork"}, true, "[fork]"},
        {"image takes a value", {"-i", "a.png"}, true, "[-i][a.png]"},
        {"add-dir takes a value", {"--add-dir", "resume"}, true, "[--add-dir][resume]"},
        {"double dash ends options", {"--", "resume"}, true, "[--][resume]"},
        {"a prompt", {"fix the bug"}, false, "[fix the bug]"},
        {"exec", {"exec", "ls"}, false, "[exec][ls]"},
        {"login", {"login"}, false, "[login]"},
        {"config value then exec", {"-c", "k=v", "exec"}, false, "[-c][k=v][exec]"},
        {"version", {"--version"}, false, "[--version]"},
        {"help", {"-h"}, false, "[-h]"},
        {"remote given", {"--remote", "unix:///x.sock"}, false, "[--remote][unix:///x.sock]"},
        {"remote with equals", {"--remote=ws://h:1"}, false, "[--remote=ws://h:1]"},
        {"no effort option any more", {"--effort", "high"}, false, "[--effort][high]"},
    };
    for (const char* shell : {"dash", "bash"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(shell) + ": " + c.name);
            auto result = run(shell, c.args, standardEnv());
            EXPECT_EQ(result.status, 0);
            std::string prefix = c.relay ? "[--remote][unix://" + sock + "]" : "";
            EXPECT_EQ(result.out, prefix + c.expectedArgs + " home=/inherited\n");
        }
    }
}

TEST_F(CodexShimTest, HomeFileSetsOrUnsetsCodexHome) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string home;
    };
    const std::string target = dir.path() + "/elsewhere";
    const Case cases[] = {
        {"missing file keeps the inherited home", [] {}, "/inherited"},
        {"a path", [&] { writeFile(homeFile, "/homes/two\n"); }, "/homes/two"},
        {"no trailing newline", [&] { writeFile(homeFile, "/homes/three"); }, "/homes/three"},
        {"empty first line unsets it", [&] { writeFile(homeFile, "\nignored\n"); }, "unset"},
        {"empty file unsets it", [&] { writeFile(homeFile, ""); }, "unset"},
        // A link planted at the home file's name is not ours to read.
        {"a link is ignored",
         [&] {
             writeFile(target, "/planted\n");
             std::filesystem::create_symlink(target, homeFile);
         },
         "/inherited"},
        {"a folder is ignored", [&] { std::filesystem::create_directory(homeFile); }, "/inherited"},
    };
    for (const char* shell : {"dash", "bash"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(shell) + ": " + c.name);
            std::filesystem::remove_all(homeFile);
            c.prepare();
            auto result = run(shell, {"resume"}, standardEnv());
            EXPECT_EQ(result.out, "[--remote][unix://" + sock + "][resume] home=" + c.home + "\n");
            // Runs without the relay never read the file.
            auto plain = run(shell, {"exec"}, standardEnv());
            EXPECT_EQ(plain.out, "[exec] home=/inherited\n");
        }
    }
}

TEST_F(CodexShimTest, FindsTheRealProgramSafely) {
    // A folder on PATH that is not absolute: a repository's ./codex must
    // never run.
    std::filesystem::create_directories(dir.path() + "/repo");
    writeFile(dir.path() + "/repo/codex", "#!/bin/sh\necho planted\n");
    ::chmod((dir.path() + "/repo/codex").c_str(), 0755);
    std::filesystem::create_directories(dir.path() + "/other/tarnwick/codex-shim/bin");
    std::filesystem::copy_file(shim, dir.path() + "/other/tarnwick/codex-shim/bin/codex");
    ::chmod((dir.path() + "/other/tarnwick/codex-shim/bin/codex").c_str(), 0755);
    const std::string path =
        "PATH=" + shimDir + "::repo:" + dir.path() + "/other/tarnwick/codex-shim/bin:" + dir.path() + "/real";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"the given program", {"TARNWICK_REAL_CODEX=" + real, "PATH=" + shimDir}, 0, "[exec] home=unset\n"},
        {"self reference, nothing else", {"TARNWICK_REAL_CODEX=" + shim, "PATH=" + shimDir}, 127, "codex: not found\n"},
        {"self reference, the path walk skips shims and relative folders",
         {"TARNWICK_REAL_CODEX=" + shim, path},
         0,
         "[exec] home=unset\n"},
        {"unset, walk", {path}, 0, "[exec] home=unset\n"},
        {"not executable, walk", {"TARNWICK_REAL_CODEX=" + dir.path() + "/missing", path}, 0, "[exec] home=unset\n"},
    };
    for (const char* shell : {"dash", "bash"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(shell) + ": " + c.name);
            auto result = runProgram({"/bin/" + std::string(shell), shim, "exec"}, c.env);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.out, c.out);
        }
    }
    // Run from inside the repository folder, where "repo" would resolve.
    auto fromRepoParent = runProgram({"/bin/sh", "-c", "cd " + dir.path() + " && exec " + shim + " exec"},
                                     {"TARNWICK_REAL_CODEX=" + shim, path});
    EXPECT_EQ(fromRepoParent.out, "[exec] home=unset\n");
}

TEST_F(CodexShimTest, NoUsableSocketRunsCodexUnchanged) {
    writeFile(dir.path() + "/p-regular.sock", "");
    for (const std::string& socket : {std::string(), dir.path() + "/p-regular.sock", dir.path() + "/p-none.sock"}) {
        SCOPED_TRACE(socket);
        auto result = run("dash", {"resume"}, {"TARNWICK_REAL_CODEX=" + real, "TARNWICK_CODEX_PROXY_SOCKET=" + socket});
        EXPECT_EQ(result.out, "[resume] home=unset\n");
    }
}

// The options the shim skips a value after are those the program documents
// with a value (its help of 0.172.0), besides --remote, which stops the shim.
TEST_F(CodexShimTest, ValueOptionsMatchTheProgramsHelp) {
    std::string help = readFile(std::string(TARNWICK_FIXTURES_DIR) + "/codex-bridge/codex-0.172.0-help.txt");
    ASSERT_FALSE(help.empty());
    std::set<std::string> documented;
    std::regex line(R"(^\s+(?:(-\w), )?(--[\w-]+) <[^>]+>)");
    std::istringstream lines(help);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) {
            if (m[1].matched)
                documented.insert(m[1]);
            documented.insert(m[2]);
        }
    }
    documented.erase("--remote");
    std::string script(CodexShimInstaller::scriptText());
    auto at = script.find("-c|--config");
    ASSERT_NE(at, std::string::npos);
    std::string list = script.substr(at, script.find(')', at) - at);
    std::set<std::string> skipped;
    std::istringstream parts(list);
    for (std::string item; std::getline(parts, item, '|');)
        skipped.insert(item);
    EXPECT_EQ(skipped, documented);
}

TEST_F(CodexShimTest, InstallWritesOnlyWhenTheTextDiffers) {
    std::vector<std::string> logs;
    TWDebugLog::setCaptureForTesting([&](std::string_view l) { logs.emplace_back(l); });
    const std::string folder = dir.path() + "/fresh";
    auto first = CodexShimInstaller::environmentAdditions("/opt/codex", "/run/p-1.sock", folder, "/usr/bin");
    auto second = CodexShimInstaller::environmentAdditions("/opt/codex", "/run/p-1.sock", folder, "/usr/bin");
    EXPECT_EQ(first, (std::vector<std::string>{"PATH=" + folder + ":/usr/bin", "TARNWICK_CODEX_SHIM_DIR=" + folder,
                                               "TARNWICK_REAL_CODEX=/opt/codex",
                                               "TARNWICK_CODEX_PROXY_SOCKET=/run/p-1.sock"}));
    EXPECT_EQ(first, second);
    EXPECT_EQ(logs, (std::vector<std::string>{"codex shim: 設置 " + folder + "/codex"}));
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/codex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // An old text is replaced; a current file without execute permission
    // makes the pane run codex without the relay.
    writeFile(folder + "/codex", "#!/bin/sh\nold\n");
    EXPECT_TRUE(CodexShimInstaller::install(folder));
    EXPECT_EQ(readFile(folder + "/codex"), CodexShimInstaller::scriptText());
    ::chmod((folder + "/codex").c_str(), 0644);
    EXPECT_FALSE(CodexShimInstaller::install(folder));
    EXPECT_TRUE(CodexShimInstaller::environmentAdditions("/opt/codex", "/s", folder, "/usr/bin").empty());
    TWDebugLog::setCaptureForTesting(nullptr);
}

}  // namespace
}  // namespace tarnwick::test
