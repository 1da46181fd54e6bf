#include "Tarnwick/UI/Terminal/ProcessFacts.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A child process sitting in `folder` until it is destroyed.
class ChildIn {
public:
    explicit ChildIn(const fs::path& folder) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::chdir(folder.c_str()) != 0) ::_exit(1);
            (void)::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        if (pid_ > 0 && ::read(ready[0], &c, 1) != 1) stop();
        ::close(ready[0]);
    }
    ~ChildIn() { stop(); }
    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The shell's folder names the pane; a deleted one read as "<path> (deleted)",
// a folder that is not there, and the pane showed and copied that name.
TEST(ProcessFactsTest, TheFolderOfAProcess) {
    QTemporaryDir temp;
    const fs::path root = temp.path().toStdString();
    struct Case {
        const char* name;
        std::string folder;
        bool removeIt;
        // A folder made beside it before the removal.
        std::string beside;
        bool found;
    };
    const Case cases[] = {
        {"a folder", "plain", false, "", true},
        {"a deleted folder", "gone", true, "", false},
        {"a folder named as a deleted one", "kept (deleted)", false, "", true},
        {"a deleted folder beside one named as its deleted self", "twin", true, "twin (deleted)", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path folder = root / k.folder;
        ASSERT_TRUE(fs::create_directory(folder));
        if (!k.beside.empty()) ASSERT_TRUE(fs::create_directory(root / k.beside));
        ChildIn child(folder);
        ASSERT_GT(child.pid(), 0);
        if (k.removeIt) ASSERT_TRUE(fs::remove(folder));
        const std::optional<std::string> cwd = processCwd(child.pid());
        if (k.found)
            EXPECT_EQ(cwd, folder.string());
        else
            EXPECT_EQ(cwd, std::nullopt);
    }
    ChildIn gone(root);
    const pid_t pid = gone.pid();
    gone.stop();
    EXPECT_EQ(processCwd(pid), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
