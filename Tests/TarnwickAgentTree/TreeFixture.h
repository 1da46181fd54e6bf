/*
 * Supplies an AgentTreeModel with a complete fake environment kept in one TreeFixture. The model's
 * services are lambdas that read the fixture's fields when called, so a test changes a field and
 * the model's next query sees it. makeModel joins the pane and the services to a model and waits
 * for its first process snapshot. Scheduled work is only collected, and log lines are gathered
 * through a process-wide hook, so one fixture should be alive at a time.
 */
#pragma once
// A source pane, a clock and a process table the tests set by hand, so every
// "now" and every probe of the model is under the test's control.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick::test {

class FakePane : public TreeSourcePane {
public:
    std::string title = "zsh";
    // Holds a default AgentInfo from the start; a test sets it to nullopt to have the pane report
    // none.
    std::optional<AgentInfo> info = AgentInfo{};
    std::string presentation = "idle";
    std::optional<std::string> sprite;
    double observedAt = 0;
    std::optional<pid_t> presentationPid;
    // The same number as the one pid in TreeFixture::alive, so by default the probe finds the
    // foreground group running.
    std::optional<pid_t> group = 4242;
    pid_t shell = 100;
    std::optional<std::string> directory = "/work";
    std::optional<std::string> token, originToken;
    // Handed out by reference, so what the model adds lands here, where a test can read it after
    // the card is gone.
    std::set<std::string> dismissedCards;
    int cohabClears = 0;
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>> cohab;
    // Lines typed through injectLine; a set refusal turns every line down.
    std::vector<std::string> injected;
    std::optional<std::string> injectRefusal;
    // Mutable because displayTitle is const yet counts its calls.
    mutable int titleReads = 0;

    std::string displayTitle() const override {
        ++titleReads;
        return title;
    }
    std::optional<AgentInfo> agentInfo() const override { return info; }
    std::string agentPresentationActivity() const override { return presentation; }
    std::optional<std::string> agentPresentationSprite() const override { return sprite; }
    double agentPresentationObservedAt() const override { return observedAt; }
    std::optional<pid_t> agentPresentationPID() const override { return presentationPid; }
    std::optional<pid_t> foregroundProcessGroup() const override { return group; }
    pid_t shellPid() const override { return shell; }
    std::optional<std::string> cwd() const override { return directory; }
    std::optional<std::string> paneToken() const override { return token; }
    std::optional<std::string> originPaneToken() const override { return originToken; }
    std::set<std::string>& treeDismissedCards() override { return dismissedCards; }
    void clearTreeCohabSessions() override {
        // Counted apart from the map, so that clearing an already empty map still shows.
        ++cohabClears;
        cohab.clear();
    }
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override { return cohab; }
    // The returned text is the refusal; nullopt means the line was taken. A refused line is not
    // recorded in injected.
    std::optional<std::string> injectLine(const std::string& line) override {
        if (injectRefusal) return injectRefusal;
        injected.push_back(line);
        return std::nullopt;
    }
};

// The process table of the card scan: read on the model's adapter thread,
// so guarded.
class FakeProcessTable : public ProcessReader {
public:
    // Adding a pid twice lists it twice under its parent, while its arguments and start are
    // replaced.
    void add(pid_t parent, pid_t pid, std::vector<std::string> argv, AgentTreeModel::Time started) {
        std::lock_guard lock(mutex_);
        kids_[parent].push_back(pid);
        args_[pid] = std::move(argv);
        starts_[pid] = started;
    }
    void remove(pid_t pid) {
        std::lock_guard lock(mutex_);
        // The map leads from parent to children, so each list has to be searched for the pid. The
        // removed process's own list of children stays.
        for (auto& [parent, list] : kids_) std::erase(list, pid);
        args_.erase(pid);
        starts_.erase(pid);
    }
    // Returns a copy, so the caller can walk the list after the lock is released.
    std::vector<pid_t> children(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto it = kids_.find(pid);
        return it == kids_.end() ? std::vector<pid_t>{} : it->second;
    }
    std::optional<std::vector<std::string>> argv(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto it = args_.find(pid);
        // An unknown pid gives nullopt, which differs from a known process with an empty argument
        // list.
        if (it == args_.end()) return std::nullopt;
        return it->second;
    }
    Start start(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto it = starts_.find(pid);
        if (it == starts_.end()) return {};
        // The ticks follow from the pid alone: pid 200 gives 1200 at each read. A pid removed and
        // added again therefore differs only in its wall time.
        return Start{.ticks = static_cast<std::uint64_t>(1000 + pid), .wall = it->second};
    }

private:
    std::mutex mutex_;
    std::map<pid_t, std::vector<pid_t>> kids_;
    std::map<pid_t, std::vector<std::string>> args_;
    std::map<pid_t, AgentTreeModel::Time> starts_;
};

// Answers at once with what the test last put in the table; there is no scan to wait for.
class FakeDetachedTable : public DetachedTableSource {
public:
    DetachedProcessScanner::Table table;
    const DetachedProcessScanner::Table& requestTable() override { return table; }
};

// Must outlive the models it makes and stay at its address, since their services hold a pointer to
// it.
struct TreeFixture {
    using Time = AgentTreeModel::Time;
    // 18,250 days after the clock's epoch, so a test can subtract ages without reaching Time{}.
    Time clock = Time{} + std::chrono::hours(24 * 365 * 50);
    std::set<pid_t> alive{4242};
    // While unset, the session lookup finds nothing for any pid.
    std::optional<std::string> sessionDir;
    // Nothing here runs by itself: a test looks at the delay and calls the function when it wants
    // that moment to come.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    std::vector<std::string> logLines;
    FakePane pane;
    std::vector<FakePane*> sidebar;
    FakeProcessTable processes;
    FakeDetachedTable detached;
    bool autoClose = false;
    // Creation dates by path; a path not listed has none.
    std::map<std::string, Time> births;
    QTemporaryDir home;

    TreeFixture() {
        TWDebugLog::setCaptureForTesting([this](std::string_view line) { logLines.emplace_back(line); });
    }
    // The hook captures this fixture, so it has to be removed before logLines is destroyed.
    ~TreeFixture() { TWDebugLog::setCaptureForTesting(nullptr); }

    AgentTreeModel::Services services() {
        AgentTreeModel::Services s;
        s.now = [this] { return clock; };
        // Answers with an error number in the manner of kill with signal 0: zero for a living pid,
        // ESRCH for one that is gone.
        s.probe = [this](pid_t pid) { return alive.contains(pid) ? 0 : ESRCH; };
        // The pid is ignored: once a folder is set, every process belongs to session s1 in /work.
        s.sessionLookup = [this](pid_t) -> std::optional<AgentInfo::SessionDir> {
            if (!sessionDir) return std::nullopt;
            AgentInfo::SessionDir found;
            found.dir = *sessionDir;
            found.session.id = "s1";
            found.session.cwd = "/work";
            return found;
        };
        s.schedule = [this](std::chrono::milliseconds delay, std::function<void()> run) {
            scheduled.emplace_back(delay, std::move(run));
        };
        s.autoCloseDone = [this] { return autoClose; };
        // Copied at each call, because a vector of FakePane pointers does not convert to one of
        // base pointers.
        s.sidebarOrderedPanes = [this] { return std::vector<TreeSourcePane*>(sidebar.begin(), sidebar.end()); };
        s.home = [this] { return home.path().toStdString(); };
        s.birthTime = [this](const std::string& path) -> std::optional<Time> {
            auto it = births.find(path);
            if (it == births.end()) return std::nullopt;
            return it->second;
        };
        s.processReader = [this]() -> ProcessReader& { return processes; };
        s.detachedTable = [this]() -> DetachedTableSource& { return detached; };
        return s;
    }

    // The first pass asks for a process snapshot; the model is handed over
    // once it has been applied, with the adapter queue free.
    std::unique_ptr<AgentTreeModel> makeModel() {
        auto model = std::make_unique<AgentTreeModel>(&pane, services());
        settle(*model);
        return model;
    }

    // Runs the event loop until the model's adapter job has been applied.
    static void settle(AgentTreeModel& model) {
        QElapsedTimer timer;
        timer.start();
        // The limit of three seconds keeps a stuck job from hanging the run.
        while (model.adapterBusy() && timer.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    void advance(std::chrono::milliseconds by) { clock += by; }

    // Sets a file's modification date, so ages are measured on the test clock.
    static void setModified(const std::string& path, Time at) {
        auto since = at.time_since_epoch();
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = secs.count();
        // The part below one second: for 1.5 s, tv_sec is 1 and tv_nsec 500,000,000. The time must
        // not lie before the epoch, where the remainder would be negative and not valid for
        // utimensat.
        times[0].tv_nsec = times[1].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Matches any part of a line and looks at everything captured since the fixture was built, so
    // an earlier message satisfies it too.
    bool logged(std::string_view line) const {
        for (const auto& l : logLines) {
            if (l.find(line) != std::string::npos) return true;
        }
        return false;
    }
};

}  // namespace tarnwick::test
