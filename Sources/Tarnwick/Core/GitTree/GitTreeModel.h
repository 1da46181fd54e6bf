#pragma once
// The model behind one git tree pane: a repository's commit graph with lanes
// and labels, its upstream distance and working-tree changes, read through
// git every 2 s and shortly after file changes, published on the main
// thread; commit details and diffs on demand; resetting the branch and
// restoring a turn checkpoint, uncommitted work stashed first.
//
// Every public member is called on the main thread. Git runs on two serial
// queues: "gittree.collect" (refreshes, reset, restore: never overlapping)
// and "gittree.detail" (details and diffs). Their results come back by
// queued calls that find the model through a QPointer and are dropped when
// it is gone. Each published property emits `changed()` after it is
// assigned.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QTimer>

#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"
#include "Tarnwick/Core/GitTree/GitRunner.h"
#include "Tarnwick/Core/GitTree/GitTreeRecords.h"
#include "Tarnwick/Core/Watch/FSEventsWatcher.h"

namespace ansiloom {
class SerialQueue;
}

namespace tarnwick {

class GitTreeModel : public QObject {
    Q_OBJECT
public:
    using FileChange = gittree::FileChange;
    using Commit = gittree::Commit;
    using Edge = gittree::Edge;
    using CommitDetail = gittree::CommitDetail;
    using Checkpoint = gittree::Checkpoint;
    using Time = gittree::Time;
    using Clock = std::function<Time()>;
    // Runs a callback once after a delay on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr std::chrono::milliseconds refreshInterval{2000};
    // File-system bursts start at most one refresh per this window.
    static constexpr std::chrono::milliseconds kickInterval{250};
    // Commits asked of git at first and added by each `loadMore()`.
    static constexpr std::int64_t pageSize = 60;
    // Characters of an error kept in the debug log and in `lastOpError`.
    static constexpr std::size_t logErrorLimit = 200;
    static constexpr std::size_t opErrorLimit = 300;

    struct Services {
        Clock now;
        Scheduler schedule;
        gittree::GitRunner runner;
        GitCheckpointStore* store = nullptr;  // the shared store when null
        std::chrono::milliseconds interval = refreshInterval;
        std::int64_t limit = pageSize;
        // Off where the caller drives every refresh itself (tests).
        bool watchFiles = true;
    };

    // `repoRoot` is the repository's top-level folder as git prints it.
    explicit GitTreeModel(std::string repoRoot, QObject* parent = nullptr);
    GitTreeModel(std::string repoRoot, Services services, QObject* parent = nullptr);
    ~GitTreeModel() override;

    // Git with the default runner, for callers outside the model.
    static std::optional<std::string> git(std::string_view root, const std::vector<std::string>& args);
    static gittree::GitResult gitResult(std::string_view root, const std::vector<std::string>& args);

    // Stops the timer and the watcher; work already queued still publishes.
    void shutdown();
    void refresh();
    // Called for each batch of file-system events.
    void kickRefresh();
    // The next graph load asks for `pageSize` more commits.
    void loadMore();

    void loadDetailIfNeeded(const std::string& sha);
    void loadFileDiffIfNeeded(const std::string& sha, const std::string& file);
    void loadWipDiff();

    // Moves the branch to `sha` (reset --hard), local work stashed first.
    void reset(const std::string& sha);
    // Applies a checkpoint's stash commit on HEAD, local work stashed first.
    void restore(const Checkpoint& checkpoint);

    void applyWip(std::string_view status, std::string_view numstat);
    void fail(const std::string& op, const std::string& detail);

    // Only the canvas writes these.
    void setDetailTarget(std::optional<std::string> sha);
    void setLastOpError(std::optional<std::string> text);

    const std::string& repoName() const { return repoName_; }
    const std::string& branch() const { return branch_; }
    const std::string& headSha() const { return headSha_; }
    const std::vector<Commit>& commits() const { return commits_; }
    const std::vector<Edge>& edges() const { return edges_; }
    std::int64_t ahead() const { return ahead_; }
    std::int64_t behind() const { return behind_; }
    const std::optional<std::string>& upstreamSha() const { return upstreamSha_; }
    const std::vector<FileChange>& wipFiles() const { return wipFiles_; }
    std::int64_t wipAdd() const { return wipAdd_; }
    std::int64_t wipDel() const { return wipDel_; }
    const std::optional<Time>& pushPulseAt() const { return pushPulseAt_; }
    const std::optional<std::string>& detailTarget() const { return detailTarget_; }
    const std::map<std::string, CommitDetail>& details() const { return details_; }
    const std::optional<std::string>& wipDiff() const { return wipDiff_; }
    const std::map<std::string, std::string>& fileDiffs() const { return fileDiffs_; }
    const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
    const std::optional<std::string>& lastOpError() const { return lastOpError_; }

    std::int64_t limit() const { return limit_; }
    const std::string& repoRoot() const { return repoRoot_; }
    const std::string& refsSignature() const { return refsSignature_; }
    bool loading() const { return loading_; }
    bool pendingRefresh() const { return pendingRefresh_; }
    bool kickScheduled() const { return kickScheduled_; }
    bool watching() const { return watcher_ && watcher_->running(); }
    bool ticking() const { return timer_.isActive(); }
    // Graph reloads and refreshes so far: the probe and tests follow them.
    std::uint64_t graphLoads() const { return graphLoads_; }
    std::uint64_t refreshesStarted() const { return refreshesStarted_; }
    std::uint64_t refreshesPublished() const { return refreshesPublished_; }

    static std::string fileDiffKey(const std::string& sha, const std::string& file) { return sha + "|" + file; }

Q_SIGNALS:
    void changed();
    // One refresh's results were applied.
    void refreshed();
    // A reset or restore finished its work (a forced refresh may follow).
    void opFinished();

private:
    struct Collected;
    void publish(Collected collected);
    void runOperation(std::string op, std::vector<std::string> args, std::string stashMessage, std::string revision);
    template <typename T>
    void assign(T& field, T value) {
        field = std::move(value);
        Q_EMIT changed();
    }

    Services services_;
    std::string repoName_;
    std::string branch_;
    std::string headSha_;
    std::vector<Commit> commits_;
    std::vector<Edge> edges_;
    std::int64_t ahead_ = 0;
    std::int64_t behind_ = 0;
    std::optional<std::string> upstreamSha_;
    std::vector<FileChange> wipFiles_;
    std::int64_t wipAdd_ = 0;
    std::int64_t wipDel_ = 0;
    std::optional<Time> pushPulseAt_;
    std::optional<std::string> detailTarget_;
    std::map<std::string, CommitDetail> details_;
    std::optional<std::string> wipDiff_;
    std::map<std::string, std::string> fileDiffs_;
    std::vector<Checkpoint> checkpoints_;
    std::optional<std::string> lastOpError_;

    std::int64_t limit_;
    std::string repoRoot_;
    QTimer timer_;
    // Empty forces the next refresh to reload the graph.
    std::string refsSignature_;
    bool loading_ = false;
    std::optional<Time> lastKickAt_;  // none: the distant past
    bool kickScheduled_ = false;
    bool pendingRefresh_ = false;
    std::uint64_t graphLoads_ = 0;
    std::uint64_t refreshesStarted_ = 0;
    std::uint64_t refreshesPublished_ = 0;
    std::unique_ptr<FSEventsWatcher> watcher_;
    std::unique_ptr<ansiloom::SerialQueue> workQueue_;
    std::unique_ptr<ansiloom::SerialQueue> detailQueue_;
};

}  // namespace tarnwick
