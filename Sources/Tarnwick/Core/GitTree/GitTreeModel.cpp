/*
 * Keeps one repository's git state for display: a refresh collects head, refs, status and line
 * counts on a worker queue, then publishes them on the main thread. The timer, file-system events
 * and finished operations lead to refresh(), which folds requests made during a collection into
 * one follow-up. The commit graph takes several more git calls, so it is reloaded only when the
 * signature of HEAD and refs differs from the one known at the start. Reset and restore share the
 * queue of the collections and take turns with them; details and diffs use a second queue and do
 * not wait for either.
 */
#include "Tarnwick/Core/GitTree/GitTreeModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/GitTree/GitTreeText.h"

namespace tarnwick {

using gittree::GitRunner;

namespace {

// Hands `apply` to the main thread; it runs only while the model exists.
template <typename Apply>
void onMain(QPointer<GitTreeModel> model, Apply apply) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, apply = std::move(apply)]() mutable {
            // The pointer is tested here, on the main thread, and not on the worker: a test made
            // there could be outdated by the time the call runs.
            if (model) apply(*model);
        },
        Qt::QueuedConnection);
}

// Binds copies of the runner and the root, so the call can be used on a worker without reaching
// back into the model.
gittree::GitCall callIn(const GitRunner& runner, const std::string& root) {
    return [runner, root](const std::vector<std::string>& args) { return runner.git(root, args); };
}

// Trailing slashes are cut first, so "/work/repo//" gives "repo"; a path without a slash is
// returned whole.
std::string lastPathComponent(const std::string& path) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

}  // namespace

// What one collection brings from the worker to publish(). An empty optional in the first four
// means that the git call gave no result; an empty graph means that the signature was unchanged or
// the graph was not loaded.
struct GitTreeModel::Collected {
    std::optional<std::string> head;
    std::optional<std::string> branch;
    std::optional<std::string> status;
    std::optional<std::string> numstat;
    std::string signature;
    std::optional<gittree::Graph> graph;
};

GitTreeModel::GitTreeModel(std::string repoRoot, QObject* parent)
    : GitTreeModel(std::move(repoRoot), Services{}, parent) {}

GitTreeModel::GitTreeModel(std::string repoRoot, Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      limit_(services_.limit),
      repoRoot_(std::move(repoRoot)),
      workQueue_(std::make_unique<ansiloom::SerialQueue>("gittree.collect")),
      detailQueue_(std::make_unique<ansiloom::SerialQueue>("gittree.detail")) {
    // Defaults are filled in before the first refresh and before the watcher starts, since
    // kickRefresh() calls both now and schedule without checking them.
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    if (!services_.schedule) {
        services_.schedule = [this](std::chrono::milliseconds delay, std::function<void()> run) {
            QTimer::singleShot(delay, this, std::move(run));
        };
    }
    if (!services_.store) services_.store = &GitCheckpointStore::shared();
    repoName_ = lastPathComponent(repoRoot_);
    // The first reading starts at once; the timer alone would leave the pane empty for a whole
    // interval.
    refresh();
    timer_.setInterval(services_.interval);
    connect(&timer_, &QTimer::timeout, this, &GitTreeModel::refresh);
    timer_.start();
    if (!services_.watchFiles) return;
    QPointer<GitTreeModel> self(this);
    watcher_ = std::make_unique<FSEventsWatcher>([self] {
        if (self) self->kickRefresh();
    });
    watcher_->watch({repoRoot_});
}

GitTreeModel::~GitTreeModel() {
    // Work not yet started is dropped; a git call under way ends within its
    // limit and its result finds no model.
    workQueue_->stop(ansiloom::SerialQueue::StopMode::drop);
    detailQueue_->stop(ansiloom::SerialQueue::StopMode::drop);
}

// Uses a default runner and not the one in Services, so a runner injected into a model has no
// effect here.
std::optional<std::string> GitTreeModel::git(std::string_view root, const std::vector<std::string>& args) {
    return GitRunner{}.git(root, args);
}

gittree::GitResult GitTreeModel::gitResult(std::string_view root, const std::vector<std::string>& args) {
    return GitRunner{}.gitResult(root, args);
}

void GitTreeModel::shutdown() {
    timer_.stop();
    watcher_.reset();
}

void GitTreeModel::loadMore() {
    limit_ += pageSize;
    // With unchanged refs a refresh would skip the graph and the larger limit would go unused. An
    // empty signature differs from any collected one, which holds at least its newline.
    refsSignature_.clear();
    refresh();
}

// Requests made while a collection is under way only set a flag, so ten of them still cost one
// follow-up, which publish() queues.
void GitTreeModel::refresh() {
    if (loading_) {
        pendingRefresh_ = true;
        return;
    }
    loading_ = true;
    ++refreshesStarted_;
    // The worker gets copies of all it needs, because these members belong to the main thread and
    // may change while git runs.
    const GitRunner runner = services_.runner;
    const std::string root = repoRoot_;
    const std::string known = refsSignature_;
    const std::int64_t limit = limit_;
    QPointer<GitTreeModel> self(this);
    workQueue_->async([self, runner, root, known, limit] {
        Collected c;
        c.head = runner.git(root, {"rev-parse", "HEAD"});
        const auto refs = runner.git(root, gittree::refsArguments());
        // HEAD is part of the signature beside the refs, so moving a detached HEAD, which changes
        // no branch or tag, still reloads the graph.
        c.signature = c.head.value_or("") + "\n" + refs.value_or("");
        c.branch = runner.git(root, {"rev-parse", "--abbrev-ref", "HEAD"});
        c.status = runner.git(root, gittree::statusArguments());
        c.numstat = runner.git(root, gittree::numstatArguments());
        if (c.signature != known) c.graph = gittree::loadGraph(refs.value_or(""), limit, callIn(runner, root));
        onMain(self, [c = std::move(c)](GitTreeModel& model) mutable { model.publish(std::move(c)); });
    });
}

// Applies one collection on the main thread. The loading flag is cleared first, as the follow-up
// refresh would otherwise find it set and only mark itself pending again.
void GitTreeModel::publish(Collected c) {
    loading_ = false;
    if (pendingRefresh_) {
        pendingRefresh_ = false;
        // Queued and not called directly, so this collection is fully applied before the next one
        // copies the signature and the limit.
        QMetaObject::invokeMethod(this, &GitTreeModel::refresh, Qt::QueuedConnection);
    }
    assign(branch_, c.branch.value_or(""));
    assign(headSha_, c.head.value_or(""));
    // A status call that failed (killed at its limit under load, say) says
    // nothing about the tree: the last reading stays rather than a clean one.
    if (c.status)
        applyWip(*c.status, c.numstat.value_or(""));
    else
        TWDebugLog::log("git: status failed; the working tree keeps its last reading");
    assign(checkpoints_, services_.store->checkpoints(repoRoot_));
    if (c.graph) {
        // Stored only together with a graph, so the signature describes the commits on show.
        refsSignature_ = c.signature;
        // Fewer commits ahead while commits are shown: a push went out.
        if (c.graph->ahead < ahead_ && !commits_.empty()) assign(pushPulseAt_, std::optional<Time>(services_.now()));
        assign(commits_, std::move(c.graph->commits));
        assign(edges_, std::move(c.graph->edges));
        // Must come after the pulse test above, which compares with the previous count: going from
        // 3 ahead to 0 sets the pulse, going from 0 to 3 does not.
        assign(ahead_, c.graph->ahead);
        assign(behind_, c.graph->behind);
        assign(upstreamSha_, std::move(c.graph->upstreamSha));
        ++graphLoads_;
    }
    ++refreshesPublished_;
    // The assignments above emit changed() one by one, while later fields still hold old values;
    // this signal marks the point where the whole collection is in place.
    Q_EMIT refreshed();
}

// Refreshes at once when the last kick is at least 250 ms old, otherwise once at the end of that
// window. Kicks at 0, 100 and 200 ms give a refresh at 0 and one at about 250 ms: the second
// schedules it with a delay of 150 ms, the third finds it scheduled.
void GitTreeModel::kickRefresh() {
    const Time now = services_.now();
    const auto elapsed = lastKickAt_ ? now - *lastKickAt_ : Time::duration::max();
    if (elapsed >= kickInterval) {
        lastKickAt_ = now;
        refresh();
        return;
    }
    if (kickScheduled_) return;
    kickScheduled_ = true;
    QPointer<GitTreeModel> self(this);
    // Rounded up to whole milliseconds, since cutting 149.6 ms to 149 would fire before the window
    // has passed.
    services_.schedule(std::chrono::ceil<std::chrono::milliseconds>(kickInterval - elapsed), [self] {
        if (!self) return;
        self->kickScheduled_ = false;
        self->lastKickAt_ = self->services_.now();
        self->refresh();
    });
}

void GitTreeModel::applyWip(std::string_view status, std::string_view numstat) {
    gittree::Wip wip = gittree::readWip(status, numstat);
    // Compared before assigning, because assign() emits changed() even for an equal value; a
    // periodic refresh of an unchanged tree stays silent for these three fields.
    if (wip.files != wipFiles_) assign(wipFiles_, std::move(wip.files));
    if (wip.add != wipAdd_) assign(wipAdd_, wip.add);
    if (wip.del != wipDel_) assign(wipDel_, wip.del);
}

void GitTreeModel::fail(const std::string& op, const std::string& detail) {
    TWDebugLog::log("git: op " + op + " failed: " + gittree::firstCharacters(detail, logErrorLimit));
    // An operation that failed without any error text still shows something: its own name.
    assign(lastOpError_,
           std::optional<std::string>(detail.empty() ? op : gittree::firstCharacters(detail, opErrorLimit)));
}

void GitTreeModel::setDetailTarget(std::optional<std::string> sha) { assign(detailTarget_, std::move(sha)); }

void GitTreeModel::setLastOpError(std::optional<std::string> text) { assign(lastOpError_, std::move(text)); }

// A commit's content is fixed by its sha, so an entry once stored is never reloaded. When git
// gives no text, an entry read from empty text is stored and counts as loaded too.
void GitTreeModel::loadDetailIfNeeded(const std::string& sha) {
    if (details_.count(sha)) return;
    const GitRunner runner = services_.runner;
    const std::string root = repoRoot_;
    QPointer<GitTreeModel> self(this);
    detailQueue_->async([self, runner, root, sha] {
        std::string text;
        if (gittree::isRevisionArgument(sha)) text = runner.git(root, gittree::detailArguments(sha)).value_or("");
        onMain(self, [sha, detail = gittree::readDetail(text)](GitTreeModel& model) mutable {
            auto details = model.details_;
            details[sha] = std::move(detail);
            model.assign(model.details_, std::move(details));
        });
    });
}

// Cached under sha and file together, since one commit can have many diffs. Parsing and cutting
// happen on the worker; the main thread only stores the result.
void GitTreeModel::loadFileDiffIfNeeded(const std::string& sha, const std::string& file) {
    const std::string key = fileDiffKey(sha, file);
    if (fileDiffs_.count(key)) return;
    const GitRunner runner = services_.runner;
    const std::string root = repoRoot_;
    QPointer<GitTreeModel> self(this);
    detailQueue_->async([self, runner, root, sha, file, key] {
        std::string text;
        if (gittree::isRevisionArgument(sha))
            text = runner.git(root, gittree::fileDiffArguments(sha, file)).value_or("");
        onMain(self, [key, diff = gittree::firstCharacters(gittree::readFileDiff(text), gittree::fileDiffLimit)](
                         GitTreeModel& model) mutable {
            auto diffs = model.fileDiffs_;
            diffs[key] = std::move(diff);
            model.assign(model.fileDiffs_, std::move(diffs));
        });
    });
}

// Has no cache test, unlike the two loaders above: the working tree changes between calls. After a
// failed call the value is an empty string, so nullopt means that no diff has arrived yet.
void GitTreeModel::loadWipDiff() {
    const GitRunner runner = services_.runner;
    const std::string root = repoRoot_;
    QPointer<GitTreeModel> self(this);
    detailQueue_->async([self, runner, root] {
        std::string text = runner.git(root, gittree::wipDiffArguments()).value_or("");
        onMain(self, [diff = gittree::firstCharacters(text, gittree::wipDiffLimit)](GitTreeModel& model) mutable {
            model.assign(model.wipDiff_, std::optional<std::string>(std::move(diff)));
        });
    });
}

void GitTreeModel::reset(const std::string& sha) {
    // The sha is passed twice: as git's argument and as the revision that runOperation() checks
    // before it runs anything.
    runOperation("reset", {"reset", "--hard", sha}, "tarnwick: 巻き戻し前の退避", sha);
}

void GitTreeModel::restore(const Checkpoint& checkpoint) {
    // "apply" leaves the stash entry in place, so the same checkpoint can be restored again.
    runOperation("checkpoint", {"stash", "apply", checkpoint.id}, "tarnwick: チェックポイント復元前の退避",
                 checkpoint.id);
}

// Checks the revision, reads the status, stashes local work and only then runs the command; a
// failure in an earlier step ends the operation through refuse(). Being one job on the collecting
// queue, it cannot have a refresh read the tree between its steps.
void GitTreeModel::runOperation(std::string op, std::vector<std::string> args, std::string stashMessage,
                                std::string revision) {
    GitRunner reader = services_.runner;
    GitRunner writer = services_.runner;
    // Commands that write get at least writeLimit; max keeps a longer limit that the caller
    // configured.
    writer.limit = std::max(writer.limit, GitRunner::writeLimit);
    const std::string root = repoRoot_;
    QPointer<GitTreeModel> self(this);
    workQueue_->async([=] {
        // Stops before anything is touched: no refresh is needed.
        auto refuse = [self](std::string step, std::string detail) {
            onMain(self, [step, detail](GitTreeModel& model) {
                model.fail(step, detail);
                Q_EMIT model.opFinished();
            });
        };
        if (!gittree::isRevisionArgument(revision)) return refuse(op, "not a revision: " + revision);
        // A status that failed says nothing about local work: going on
        // would reset over changes that were never stashed.
        const gittree::GitResult status = reader.gitResult(root, gittree::statusArguments());
        if (!status.ok) return refuse("status", status.err);
        if (!agenttext::trimWhitespace(status.out).empty()) {
            const gittree::GitResult stash =
                writer.gitResult(root, {"stash", "push", "--include-untracked", "-m", stashMessage});
            if (!stash.ok) return refuse("stash", stash.err);
        }
        const gittree::GitResult result = writer.gitResult(root, args);
        onMain(self, [op, result](GitTreeModel& model) {
            if (!result.ok) model.fail(op, result.err);
            // A failed reset or apply may still have changed the tree.
            model.refsSignature_.clear();
            // refresh() would only mark itself pending while this flag is set; cleared, the reload
            // starts now, and the empty signature makes it include the graph.
            model.loading_ = false;
            model.refresh();
            Q_EMIT model.opFinished();
        });
    });
}

}  // namespace tarnwick
