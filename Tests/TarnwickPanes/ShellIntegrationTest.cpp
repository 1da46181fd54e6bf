/*
 * Checks the start-up files that prepare writes for zsh, bash and fish, and the command line and
 * environment that launch builds to make a shell read them. The file tests work on real folders:
 * prepare creates or refreshes them, the test reads text and mode back, and some tests alter a
 * file and call prepare again to see what it keeps. The launch test touches no disk and compares
 * plain values. The two halves meet in the folder: prepare returns its path or nothing, and launch
 * without a folder starts the shell with no integration.
 */
#include "Tarnwick/Core/Panes/ShellIntegration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

// Binary mode keeps the bytes as they are for exact comparison. A file that can't be opened reads
// as an empty string, so a comparison with non-empty text still fails.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of its statement, before chmod runs. The explicit
// chmod gives the exact mode whatever the umask, also for a file that already existed.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Uses lstat so that a link is reported as a link and not as its target; the regular-file checks
// depend on this. If the call fails the result is 0, which passes neither the type nor the mode
// checks.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

struct Folder {
    QTemporaryDir temp;
    // Neither "tarnwick" nor "zdotdir" exists yet, so prepare has to create both levels. The
    // member must stay below temp, because it is initialised from it.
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
    // Spelled out here instead of taken from fileText, so an accidental change to the text is
    // noticed. The script guards against sourcing itself: a flag stops re-entry, and a user folder
    // equal to its own falls back to $HOME. It points ZDOTDIR at the user's folder while their
    // file runs, stores any change they made, then points it back so that zsh finds the next
    // start-up file here. There is no newline at the end.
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
    // The helper variables are gone before the OSC 133 part begins, so they don't stay behind in
    // the user's session.
    EXPECT_NE(zshrc.find("unset _tarnwick_zdotdir _tarnwick_user _tarnwick_in_zshrc\n# --- OSC 133"),
              std::string::npos);
    // The hook reports the last command's exit status and then the start of a prompt. "$?" has to
    // be used by the first command in the function, since any command before it would replace the
    // status.
    EXPECT_NE(zshrc.find("    __tarnwick_precmd() { builtin printf '\\e]133;D;%s\\a\\e]133;A\\a' \"$?\" }\n"),
              std::string::npos);
    // 18 is the length of the expected ending: 15 characters, a newline and "fi", again without a
    // final newline.
    EXPECT_EQ(zshrc.substr(zshrc.size() - 18), "    export PATH\nfi");
}

TEST(ShellIntegrationTest, OlderVersionsAreRewrittenAndEditedCurrentOnesKept) {
    struct Case {
        const char* name;
        std::string existing;
        mode_t mode;
        // Whether the text survives. The whole first line must match the current version: "v50"
        // begins with "v5" and is still rewritten. The mode is a separate matter, so the edited
        // file at 0644 keeps its text but is tightened to 0600.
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
        // Creates the folder first, since writeFile makes no directories.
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
    // The target has no version line, so prepare is bound to rewrite .zshrc. Opening that path for
    // writing would follow the link and destroy this text; the link itself has to be replaced by a
    // regular file.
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
    // The target is the user's own folder with mode 0700, so the refusal is due to the link alone.
    // In the second case no folder can be created under /proc.
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    const std::string linked = temp.path().toStdString() + "/zdotdir";
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    EXPECT_FALSE(ShellIntegration::prepare(linked));
    EXPECT_FALSE(ShellIntegration::prepare("/proc/self/zdotdir"));
}

TEST(ShellIntegrationTest, BashAndFishFilesAreWrittenPrivatelyInTheirOwnFolders) {
    using Shell = ShellIntegration::Shell;
    for (Shell shell : {Shell::bash, Shell::fish}) {
        QTemporaryDir temp;
        const std::string folder = temp.path().toStdString() + "/tarnwick/" + (shell == Shell::bash ? "bash" : "fish");
        SCOPED_TRACE(folder);
        ASSERT_EQ(ShellIntegration::prepare(folder, shell), folder);
        EXPECT_EQ(modeOf(folder) & 0777, 0700u);
        // Must hold before the index below is used.
        ASSERT_EQ(ShellIntegration::fileNamesOf(shell).size(), 1u);
        const std::string name(ShellIntegration::fileNamesOf(shell)[0]);
        const std::string file = folder + "/" + name;
        EXPECT_EQ(modeOf(file) & 0777, 0600u);
        const std::string text = readFile(file);
        EXPECT_EQ(text, ShellIntegration::fileText(name));
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(text.rfind("# tarnwick-shell-integration v5\n", 0), 0u);
        // An edited current file stays.
        writeFile(file, "# tarnwick-shell-integration v5\n# mine\n");
        ASSERT_TRUE(ShellIntegration::prepare(folder, shell));
        EXPECT_EQ(readFile(file), "# tarnwick-shell-integration v5\n# mine\n");
    }
    // A shell of no known kind has no files to write, so there is no folder to return.
    EXPECT_FALSE(ShellIntegration::prepare("/tmp/never-made", Shell::other));
}

TEST(ShellIntegrationTest, LaunchPerShell) {
    using Launch = ShellIntegration::Launch;
    struct Case {
        const char* name;
        std::string shell;
        std::optional<std::string> folder;
        std::optional<std::string> userZdotdir;
        bool login;
        Launch expected;
    };
    const std::string zdotdir = "/d/tarnwick/zdotdir";
    // Expected result for zsh: ZDOTDIR leads to the integration folder, and the user's own folder
    // travels in a second variable for the scripts to chain to. It falls back to the home folder
    // when ZDOTDIR is unset, empty, or already the integration folder, as in a shell started from
    // a pane; chaining to that would loop.
    const auto zsh = [&](const std::string& user) {
        return Launch{
            .argv0 = "-zsh",
            .args = {},
            .environment = {"ZDOTDIR=" + zdotdir, "TARNWICK_USER_ZDOTDIR=" + user, "TARNWICK_SHELL_INTEGRATION=1"}};
    };
    // bash ignores --rcfile when started as a login shell, so argv0 has no leading dash here and
    // the login request is passed in a variable instead.
    const Launch bashLogin{.argv0 = "bash",
                           .args = {"--rcfile", "/d/tarnwick/bash/bashrc"},
                           .environment = {"TARNWICK_SHELL_INTEGRATION=1", "TARNWICK_BASH_LOGIN=1"}};
    // A leading dash in argv0 asks for a login shell. For fish the path sits in single quotes,
    // where a quote and a backslash need escaping: /d/it's\here becomes /d/it\'s\\here. The shell
    // is recognised by its whole file name, so "zsh-5.9" gets no integration even though a folder
    // is given.
    const Case cases[] = {
        {"zsh, no ZDOTDIR", "/usr/bin/zsh", zdotdir, std::nullopt, true, zsh("/home/al")},
        {"zsh, the user's ZDOTDIR", "/bin/zsh", zdotdir, "/home/al/.config/zsh", true, zsh("/home/al/.config/zsh")},
        {"zsh started from a pane", "/bin/zsh", zdotdir, zdotdir, true, zsh("/home/al")},
        {"zsh, empty ZDOTDIR", "zsh", zdotdir, "", true, zsh("/home/al")},
        {"zsh without its folder", "/bin/zsh", std::nullopt, std::nullopt, true, {"-zsh", {}, {}}},
        {"bash login: an interactive shell that reads the profile files itself", "/bin/bash", "/d/tarnwick/bash",
         std::nullopt, true, bashLogin},
        {"bash, not a login shell: the rc file reads ~/.bashrc",
         "/usr/bin/bash",
         "/d/tarnwick/bash",
         std::nullopt,
         false,
         {"bash", {"--rcfile", "/d/tarnwick/bash/bashrc"}, {"TARNWICK_SHELL_INTEGRATION=1"}}},
        {"bash without its folder: a plain login shell",
         "/bin/bash",
         std::nullopt,
         std::nullopt,
         true,
         {"-bash", {}, {}}},
        {"fish, its folder quoted for fish",
         "/usr/bin/fish",
         "/d/it's\\here",
         std::nullopt,
         true,
         {"-fish", {"--init-command", "source '/d/it\\'s\\\\here/tarnwick.fish'"}, {"TARNWICK_SHELL_INTEGRATION=1"}}},
        {"fish without its folder", "/usr/bin/fish", std::nullopt, std::nullopt, true, {"-fish", {}, {}}},
        {"another shell gets nothing", "/bin/dash", "/d/x", std::nullopt, true, {"-dash", {}, {}}},
        {"a name that only begins with zsh", "/opt/zsh-5.9", zdotdir, std::nullopt, true, {"-zsh-5.9", {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellIntegration::LaunchInputs in{
            .folder = c.folder, .userZdotdir = c.userZdotdir, .home = "/home/al", .login = c.login};
        const Launch got = ShellIntegration::launch(c.shell, in);
        EXPECT_EQ(got.argv0, c.expected.argv0);
        EXPECT_EQ(got.args, c.expected.args);
        EXPECT_EQ(got.environment, c.expected.environment);
    }
}

}  // namespace
}  // namespace tarnwick::panes
