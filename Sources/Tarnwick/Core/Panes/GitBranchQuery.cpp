/*
 * Reads a folder's branch, dirty flag, root and distance from upstream with blocking git calls,
 * and queues such reads so that a pane's requests collapse. A request starts the runner or, while
 * one runs, replaces the waiting folder; the finish callback reports the result and then starts
 * what waits. Asking for A, B and C while A still runs therefore queries A and C only.
 */
#include "Tarnwick/Core/Panes/GitBranchQuery.h"

#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include "Tarnwick/Core/GitTree/GitRunner.h"

namespace tarnwick::panes {

namespace {

std::optional<std::string> runGit(const std::string& git, const std::string& cwd,
                                  std::initializer_list<const char*> call) {
    const gittree::GitRunner runner{.executable = git, .limit = std::chrono::milliseconds(gitCallTimeoutMs)};
    return runner.git(cwd, std::vector<std::string>(call.begin(), call.end()));
}

}  // namespace

std::vector<std::string> gitArguments(const std::string& cwd, std::initializer_list<const char*> call) {
    return gittree::GitRunner::arguments(cwd, std::vector<std::string>(call.begin(), call.end()));
}

BranchResult queryGitBranch(const std::string& cwd, const std::string& git) {
    BranchResult r;
    auto branch = runGit(git, cwd, {"symbolic-ref", "--short", "HEAD"});
    // Without a branch name, as on a detached HEAD, the default result goes back and the remaining
    // calls are skipped.
    if (!branch || branch->empty()) return r;
    r.state.branch = *branch;
    // A submodule's work tree is left alone: its own config would run in it.
    auto status =
        runGit(git, cwd,
               {"--no-optional-locks", "status", "--porcelain", "--untracked-files=no", "--ignore-submodules=dirty"});
    // A status call that yields nothing counts as not dirty.
    r.state.dirty = status && !status->empty();
    r.root = runGit(git, cwd, {"rev-parse", "--show-toplevel"});
    // The left side of the range is the upstream, so "2\t3" means 2 behind and 3 ahead. Without an
    // upstream both counts keep their defaults.
    if (auto counts = runGit(git, cwd, {"rev-list", "--left-right", "--count", "@{u}...HEAD"})) {
        const QStringList parts = QString::fromStdString(*counts).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (parts.size() == 2) {
            r.state.behind = parts[0].toInt();  // not a number: 0
            r.state.ahead = parts[1].toInt();
        }
    }
    return r;
}

BranchQueue::BranchQueue(Done done, Runner runner) : done_(std::move(done)), runner_(std::move(runner)) {}

BranchQueue::~BranchQueue() { *alive_ = false; }

void BranchQueue::request(const std::string& cwd) {
    if (running_) {
        waiting_ = cwd;  // an older waiting folder is dropped
        return;
    }
    start(cwd);
}

void BranchQueue::start(const std::string& cwd) {
    running_ = true;
    // The callback may outlive the queue, so it holds only a weak reference to the flag and tests
    // it before touching any member.
    std::weak_ptr<bool> alive = alive_;
    runner_(cwd, [this, alive, cwd](BranchResult result) {
        auto a = alive.lock();
        if (!a || !*a) return;
        running_ = false;
        done_(cwd, result);
        if (waiting_) {
            std::string next = std::move(*waiting_);
            // Emptied before the start, because a runner that finishes synchronously re-enters the
            // callback and would otherwise start the same folder again.
            waiting_.reset();
            start(next);
        }
    });
}

BranchQueue::Runner BranchQueue::threadRunner() {
    return [](const std::string& cwd, Finish finish) {
        std::thread([cwd, finish = std::move(finish)] {
            BranchResult r = queryGitBranch(cwd);
            // Queued to the application object's thread, so the queue's members are not touched
            // from the worker.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [finish, r] { finish(r); },
                                      Qt::QueuedConnection);
        }).detach();
    };
}

}  // namespace tarnwick::panes
