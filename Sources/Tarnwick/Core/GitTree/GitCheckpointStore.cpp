/*
 * Takes checkpoints of a repository without blocking the main thread. captureIfNeeded turns away a
 * folder tried too recently, then queues two git calls, one to find the repository's top level and
 * one to create the stash commit. Their results return to the main thread, where record files
 * them, so the maps and the in-flight count need no lock.
 */
#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

GitCheckpointStore::GitCheckpointStore(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      queue_(std::make_unique<ansiloom::SerialQueue>("git.checkpoint")) {
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
}

GitCheckpointStore::~GitCheckpointStore() {
    // Captures not yet started are dropped; one under way finishes and its
    // result finds no store.
    queue_->stop(ansiloom::SerialQueue::StopMode::drop);
}

GitCheckpointStore& GitCheckpointStore::shared() {
    // Never destroyed: panes may ask for a capture while the process quits.
    static GitCheckpointStore* store = new GitCheckpointStore();
    return *store;
}

void GitCheckpointStore::captureIfNeeded(const std::optional<std::string>& cwd, const std::string& paneTitle) {
    if (!cwd) return;
    const Time now = services_.now();
    // A folder tried at second 0 is turned away at second 59 and accepted again at second 60. A
    // request turned away here emits no captureSettled.
    if (auto it = lastCaptureByCwd_.find(*cwd); it != lastCaptureByCwd_.end() && now - it->second < captureWindow)
        return;
    // Stamped before git runs, so a folder outside a repository or a clean
    // tree is not tried again within the window either.
    lastCaptureByCwd_[*cwd] = now;
    ++inFlight_;
    QPointer<GitCheckpointStore> self(this);
    const gittree::GitRunner runner = services_.runner;
    const std::string folder = *cwd;
    queue_->async([self, runner, folder, paneTitle] {
        std::optional<std::string> root = runner.git(folder, {"rev-parse", "--show-toplevel"});
        std::optional<std::string> sha;
        // A clean tree makes git succeed with no output, so an empty sha means there is nothing to
        // record.
        if (root && !root->empty()) sha = runner.git(*root, {"stash", "create"});
        // The application object is the context because the store may be gone by now; self is
        // tested only on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, root, sha, paneTitle] {
                if (!self) return;
                --self->inFlight_;
                if (root && !root->empty() && sha && !sha->empty()) self->record(*root, *sha, paneTitle);
                Q_EMIT self->captureSettled();
            },
            Qt::QueuedConnection);
    });
}

void GitCheckpointStore::record(const std::string& repoRoot, const std::string& sha, const std::string& paneTitle) {
    auto& list = byRepo_[repoRoot];
    // Returning before the counter moves means a repeated sha uses up no number.
    if (!list.empty() && list.front().id == sha) return;
    const std::int64_t n = ++turnCounter_[repoRoot];
    Checkpoint checkpoint{
        .id = sha,
        .repoRoot = repoRoot,
        .date = services_.now(),
        .label = L10n::shared().format("git.checkpointLabel", {n, panes::strippingAgentTitleMarker(paneTitle)})};
    list.insert(list.begin(), std::move(checkpoint));
    // The list is newest first, so cutting its tail drops the oldest. Numbers are not reused:
    // after 25 checkpoints the list holds 6 to 25.
    if (list.size() > perRepoLimit) list.resize(perRepoLimit);
    TWDebugLog::log("git: checkpoint #" + std::to_string(n) + " " + sha.substr(0, 8) + " repo=" + repoRoot);
    Q_EMIT changed();
}

// Returns a copy, so later captures do not change what the caller holds.
std::vector<GitCheckpointStore::Checkpoint> GitCheckpointStore::checkpoints(const std::string& repoRoot) const {
    auto it = byRepo_.find(repoRoot);
    return it == byRepo_.end() ? std::vector<Checkpoint>{} : it->second;
}

std::int64_t GitCheckpointStore::turnCounter(const std::string& repoRoot) const {
    auto it = turnCounter_.find(repoRoot);
    return it == turnCounter_.end() ? 0 : it->second;
}

}  // namespace tarnwick
