#include "Tarnwick/Core/Panes/ShellIntegration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const std::string& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

struct Folder {
    QTemporaryDir temp;
    std::string path = temp.path().toStdString() + "/tarnwick/zdotdir";
};

TEST(ShellIntegrationTest, WritesFourPrivateFilesByteExact) {
    Folder f;
    ASSERT_EQ(ShellIntegration::prepare(f.path), f.path);
    EXPECT_EQ(modeOf(f.path) & 0777, 0700u);
    for (auto name : ShellIntegration::fileNames) {
        SCOPED_TRACE(std::string(name));
        const std::string file = f.path + "/" + std::string(name);
        EXPECT_TRUE(S_ISREG(modeOf(file)));
        EXPECT_EQ(modeOf(file) & 0777, 0600u);
        EXPECT_EQ(readFile(file), ShellIntegration::fileText(name));
    }
    const std::string zprofile =
        "# tarnwick-shell-integration v5\n"
        "[[ -n \"$_tarnwick_in_zprofile\" ]] && return\n"
        "_tarnwick_in_zprofile=1\n"
        "_tarnwick_zdotdir=\"$ZDOTDIR\"\n"
        "_tarnwick_user=\"${TARNWICK_USER_ZDOTDIR:-$HOME}\"\n"
        "[[ \"$_tarnwick_user\" == \"$_tarnwick_zdotdir\" ]] && _tarnwick_user=\"$HOME\"\n"
        "ZDOTDIR=\"$_tarnwick_user\"\n"
        "[[ -f \"$ZDOTDIR/.zprofile\" ]] && builtin source \"$ZDOTDIR/.zprofile\"\n"
        "# ユーザー側が ZDOTDIR を変更していたら以降はそれを連鎖先にする\n"
        "TARNWICK_USER_ZDOTDIR=\"$ZDOTDIR\"\n"
        "ZDOTDIR=\"$_tarnwick_zdotdir\"\n"
        "unset _tarnwick_zdotdir _tarnwick_user _tarnwick_in_zprofile";
    EXPECT_EQ(readFile(f.path + "/.zprofile"), zprofile);
    const std::string zshrc = readFile(f.path + "/.zshrc");
    EXPECT_NE(zshrc.find("unset _tarnwick_zdotdir _tarnwick_user _tarnwick_in_zshrc\n# --- OSC 133"),
              std::string::npos);
    EXPECT_NE(zshrc.find("    __tarnwick_precmd() { builtin printf '\\e]133;D;%s\\a\\e]133;A\\a' \"$?\" }\n"),
              std::string::npos);
    EXPECT_EQ(zshrc.substr(zshrc.size() - 18), "    export PATH\nfi");
}

TEST(ShellIntegrationTest, OlderVersionsAreRewrittenAndEditedCurrentOnesKept) {
    struct Case {
        const char* name;
        std::string existing;
        mode_t mode;
        bool kept;
    };
    const Case cases[] = {
        {"version 4", "# tarnwick-shell-integration v4\nold", 0600, false},
        {"edited version 5", "# tarnwick-shell-integration v5\n# mine\n", 0600, true},
        {"edited version 5 with a loose mode", "# tarnwick-shell-integration v5\n# mine\n", 0644, true},
        {"a longer version number", "# tarnwick-shell-integration v50\n", 0600, false},
        {"no header", "echo hi\n", 0600, false},
        {"empty", "", 0600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        ASSERT_TRUE(ShellIntegration::prepare(f.path));
        const std::string file = f.path + "/.zshenv";
        writeFile(file, c.existing, c.mode);
        ASSERT_TRUE(ShellIntegration::prepare(f.path));
        EXPECT_EQ(readFile(file), c.kept ? c.existing : ShellIntegration::fileText(".zshenv"));
        EXPECT_EQ(modeOf(file) & 0777, 0600u);
    }
}

TEST(ShellIntegrationTest, NeverWritesThroughALink) {
    Folder f;
    ASSERT_TRUE(ShellIntegration::prepare(f.path));
    const std::string outside = f.temp.path().toStdString() + "/outside";
    writeFile(outside, "precious", 0644);
    const std::string file = f.path + "/.zshrc";
    ::unlink(file.c_str());
    ASSERT_EQ(::symlink(outside.c_str(), file.c_str()), 0);

    ASSERT_TRUE(ShellIntegration::prepare(f.path));
    EXPECT_EQ(readFile(outside), "precious");
    EXPECT_TRUE(S_ISREG(modeOf(file)));
    EXPECT_EQ(readFile(file), ShellIntegration::fileText(".zshrc"));
}

TEST(ShellIntegrationTest, ALinkedOrForeignFolderIsRefused) {
    QTemporaryDir temp;
    const std::string real = temp.path().toStdString() + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    const std::string linked = temp.path().toStdString() + "/zdotdir";
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    EXPECT_FALSE(ShellIntegration::prepare(linked));
    EXPECT_FALSE(ShellIntegration::prepare("/proc/self/zdotdir"));
}

TEST(ShellIntegrationTest, EnvironmentAdditionsForZshOnly) {
    struct Case {
        const char* name;
        std::string shell;
        std::optional<std::string> userZdotdir;
        std::vector<std::string> expected;
    };
    const std::string folder = "/d/tarnwick/zdotdir";
    const auto entries = [&](const std::string& user) {
        return std::vector<std::string>{"ZDOTDIR=" + folder, "TARNWICK_USER_ZDOTDIR=" + user,
                                        "TARNWICK_SHELL_INTEGRATION=1"};
    };
    const Case cases[] = {
        {"zsh, no ZDOTDIR", "/usr/bin/zsh", std::nullopt, entries("/home/al")},
        {"zsh, the user's ZDOTDIR", "/bin/zsh", "/home/al/.config/zsh", entries("/home/al/.config/zsh")},
        {"zsh started from a pane", "/bin/zsh", folder, entries("/home/al")},
        {"zsh, empty ZDOTDIR", "zsh", "", entries("/home/al")},
        {"bash", "/bin/bash", std::nullopt, {}},
        {"fish", "/usr/bin/fish", std::nullopt, {}},
        {"a name that only begins with zsh", "/opt/zsh-5.9", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellIntegration::environmentAdditions(c.shell, folder, c.userZdotdir, "/home/al"), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick::panes
