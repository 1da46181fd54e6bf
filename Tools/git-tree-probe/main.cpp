// git-tree-probe: the git tree model from the command line. Every answer is
// one JSON object on standard output (watch: one per line).
//
//   git-tree-probe graph REPO [--limit N]
//   git-tree-probe watch REPO [--for SECONDS]
//   git-tree-probe detail REPO SHA
//   git-tree-probe filediff REPO SHA FILE
//   git-tree-probe wipdiff REPO
//   git-tree-probe reset REPO SHA
//   git-tree-probe restore REPO STASHSHA
//   git-tree-probe checkpoint DIR TITLE [--times N] [--step SECONDS]
//
// Exit status: 0 answered, 1 usage, 2 no answer within the time limit.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"

namespace {

using namespace tarnwick;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Bounds each wait, not the whole command: detail may spend up to 60 s on the graph and another 60
// s on the commit.
constexpr auto answerLimit = 60s;

// Fractions are kept: 1500 ms after the epoch gives 1.5.
double seconds(gittree::Time t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Absent values are written as null, so the key is still there; for counts this keeps "not known"
// apart from 0.
json orNull(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json orNull(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

json toJson(const gittree::FileChange& f) {
    return {{"status", f.status}, {"name", f.name}, {"add", orNull(f.add)}, {"del", orNull(f.del)}};
}

json toJson(const gittree::Commit& c) {
    return {{"id", c.id},
            {"shortSha", c.shortSha},
            {"parents", c.parents},
            {"author", c.author},
            {"date", seconds(c.date)},
            {"subject", c.subject},
            {"agent", c.agent},
            {"isMerge", c.isMerge},
            {"add", c.add},
            {"del", c.del},
            {"lane", c.lane},
            {"unpushed", c.unpushed},
            {"branchTips", c.branchTips},
            {"remoteTips", c.remoteTips},
            {"tags", c.tags}};
}

json toJson(const gittree::Checkpoint& c) {
    return {{"id", c.id}, {"repoRoot", c.repoRoot}, {"label", c.label}, {"date", seconds(c.date)}};
}

// The toJson overloads must be declared above this template. The item types live in another
// namespace, so an overload added further down would not be found when the template is
// instantiated.
template <typename T>
json list(const std::vector<T>& items) {
    // Starts as an array so that no items print as [] and not as null.
    json out = json::array();
    for (const auto& i : items) out.push_back(toJson(i));
    return out;
}

// Takes a snapshot of the model as it stands, so call it only after a refresh was published. The
// ordered JSON type keeps the keys in the order written here.
json modelJson(const GitTreeModel& m) {
    json edges = json::array();
    for (const auto& e : m.edges()) edges.push_back({{"childSha", e.childSha}, {"parentSha", e.parentSha}});
    return {{"repoName", m.repoName()},
            {"branch", m.branch()},
            {"headSha", m.headSha()},
            {"ahead", m.ahead()},
            {"behind", m.behind()},
            {"upstreamSha", orNull(m.upstreamSha())},
            {"commits", list(m.commits())},
            {"edges", edges},
            {"wipFiles", list(m.wipFiles())},
            {"wipAdd", m.wipAdd()},
            {"wipDel", m.wipDel()},
            {"pushPulseAt", m.pushPulseAt() ? json(seconds(*m.pushPulseAt())) : json(nullptr)},
            {"checkpoints", list(m.checkpoints())},
            {"graphLoads", m.graphLoads()}};
}

// File names, messages and diffs may hold bytes that aren't UTF-8; they are replaced, where the
// default would throw. No indentation keeps an object on one line, and endl flushes so that a
// reader of watch sees it at once.
void print(const json& j) { std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl; }

// Runs the event loop while waiting, because the model's results and signals can only arrive
// through it. The condition is tested before the first round and once more at the end, so one that
// is met just at the limit still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = answerLimit) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int usage() {
    std::cerr << "usage: git-tree-probe graph REPO [--limit N] | watch REPO [--for S] | detail REPO SHA |\n"
                 "       filediff REPO SHA FILE | wipdiff REPO | reset REPO SHA | restore REPO STASHSHA |\n"
                 "       checkpoint DIR TITLE [--times N] [--step S]\n";
    return 1;
}

// Keeps standard output JSON even on a timeout, and returns the exit status so callers can return
// it directly.
int noAnswer(const std::string& what) {
    print({{"error", "no answer within the time limit: " + what}});
    return 2;
}

// The repository's top-level folder, as the pane would find it; the folder
// itself when it is not in a repository.
std::string topLevel(const std::string& folder) {
    // Git failing and git printing nothing are treated alike: the folder is used as given.
    auto root = GitTreeModel::git(folder, {"rev-parse", "--show-toplevel"});
    return root && !root->empty() ? *root : folder;
}

// Positional arguments and "--name value" options.
struct Args {
    std::vector<std::string> positional;
    // Searches the full argument list, since main leaves options out of positional. The first
    // occurrence decides; a missing or unreadable number gives nothing, and the caller's default
    // applies: "--times x" counts as 1.
    std::optional<double> number(const std::vector<std::string>& all, const std::string& name) const {
        for (std::size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i] == name) {
                try {
                    return std::stod(all[i + 1]);
                } catch (...) {
                    return std::nullopt;
                }
            }
        return std::nullopt;
    }
};

// Returns a model whose first refresh has been published, or null when that took too long. Callers
// must check for null before reading it.
std::unique_ptr<GitTreeModel> openModel(const std::string& folder, std::int64_t limit = GitTreeModel::pageSize) {
    GitTreeModel::Services services;
    services.limit = limit;
    auto model = std::make_unique<GitTreeModel>(topLevel(folder), services);
    if (!waitFor([&] { return model->refreshesPublished() >= 1; })) return nullptr;
    return model;
}

int runOperation(GitTreeModel& model, const std::function<void()>& op) {
    bool finished = false;
    // Connected before the operation starts, so a finish signalled from within op() is not missed.
    QObject::connect(&model, &GitTreeModel::opFinished, &model, [&] { finished = true; });
    op();
    if (!waitFor([&] { return finished; })) return noAnswer("operation");
    // The end of the operation is not enough: headSha is read from the model, so every refresh
    // started so far has to be published first.
    if (!waitFor([&] { return !model.loading() && model.refreshesPublished() >= model.refreshesStarted(); }))
        return noAnswer("refresh");
    // A failed operation is still an answer: the error is in the JSON and the exit status stays 0.
    print({{"lastOpError", orNull(model.lastOpError())}, {"headSha", model.headSha()}});
    return 0;
}

int checkpoint(const std::string& dir, const std::string& title, int times, double step) {
    // Shifts the store's clock so that time can pass without waiting. With --times 3 --step 60 the
    // calls happen at shifts of 0, 60 and 120 seconds. The store's clock refers to this variable,
    // so it is declared before the store and outlives it.
    gittree::Time::duration offset{};
    GitCheckpointStore::Services services;
    services.now = [&] { return std::chrono::system_clock::now() + offset; };
    GitCheckpointStore store(services);
    int attempts = 0;
    for (int i = 0; i < times; ++i) {
        // A call counts as an attempt only if it raised the number of running captures. No events
        // are processed between the two readings, so a capture that ends can't hide one that
        // starts.
        const int before = store.capturesInFlight();
        store.captureIfNeeded(dir, title);
        if (store.capturesInFlight() > before) ++attempts;
        // With a step, each capture finishes before the clock moves on. Without one, the calls
        // follow each other directly and may find an earlier capture still running.
        if (step > 0) {
            if (!waitFor([&] { return store.capturesInFlight() == 0; })) return noAnswer("capture");
            offset += std::chrono::duration_cast<gittree::Time::duration>(std::chrono::duration<double>(step));
        }
    }
    // Needed for runs without a step, where nothing has waited yet; otherwise the list could be
    // read before the captures are in it.
    if (!waitFor([&] { return store.capturesInFlight() == 0; })) return noAnswer("capture");
    print({{"attempts", attempts}, {"checkpoints", list(store.checkpoints(topLevel(dir)))}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> all(argv + 1, argv + argc);
    Args args;
    // Only these take a value; anything else (even "--x") is positional, so
    // a revision that looks like an option reaches the model.
    const std::vector<std::string> options = {"--limit", "--for", "--times", "--step"};
    // Drops each known option together with its value: "graph REPO --limit 50" leaves graph and
    // REPO. Options may therefore stand anywhere, and the branches below can check exact counts.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (std::find(options.begin(), options.end(), all[i]) != options.end()) {
            ++i;
            continue;
        }
        args.positional.push_back(all[i]);
    }
    const auto& p = args.positional;
    // Every command needs at least one argument besides its name.
    if (p.size() < 2) return usage();
    const std::string& command = p[0];

    if (command == "checkpoint" && p.size() == 3)
        return checkpoint(p[1], p[2], static_cast<int>(args.number(all, "--times").value_or(1)),
                          args.number(all, "--step").value_or(0));

    if (command == "graph" && p.size() == 2) {
        const auto limit = static_cast<std::int64_t>(args.number(all, "--limit").value_or(GitTreeModel::pageSize));
        auto model = openModel(p[1], limit);
        if (!model) return noAnswer("graph");
        print(modelJson(*model));
        return 0;
    }
    if (command == "watch" && p.size() == 2) {
        auto model = openModel(p[1]);
        if (!model) return noAnswer("graph");
        print(modelJson(*model));
        // Connected after the first print. No events run in between, so no refresh is lost and the
        // first state is printed once.
        QObject::connect(model.get(), &GitTreeModel::refreshed, model.get(), [&] { print(modelJson(*model)); });
        const double forSeconds = args.number(all, "--for").value_or(10);
        // The condition is never true, so this simply runs the event loop for the given time:
        // --for 2.5 gives 2500 ms. The refreshes print from inside it.
        waitFor([] { return false; }, std::chrono::milliseconds(static_cast<long>(forSeconds * 1000)));
        return 0;
    }
    if (command == "detail" && p.size() == 3) {
        auto model = openModel(p[1]);
        if (!model) return noAnswer("graph");
        model->loadDetailIfNeeded(p[2]);
        // The result is stored under the revision exactly as passed in, so the same text is used
        // to request it, to wait for it and to read it.
        if (!waitFor([&] { return model->details().count(p[2]) > 0; })) return noAnswer("detail");
        const auto& d = model->details().at(p[2]);
        print({{"details",
                {{p[2], {{"author", d.author}, {"date", d.date}, {"body", d.body}, {"files", list(d.files)}}}}}});
        return 0;
    }
    if (command == "filediff" && p.size() == 4) {
        auto model = openModel(p[1]);
        if (!model) return noAnswer("graph");
        // The request takes revision and file apart, while the result is filed under this combined
        // key.
        const std::string key = GitTreeModel::fileDiffKey(p[2], p[3]);
        model->loadFileDiffIfNeeded(p[2], p[3]);
        if (!waitFor([&] { return model->fileDiffs().count(key) > 0; })) return noAnswer("filediff");
        print({{"fileDiffs", {{key, model->fileDiffs().at(key)}}}});
        return 0;
    }
    if (command == "wipdiff" && p.size() == 2) {
        auto model = openModel(p[1]);
        if (!model) return noAnswer("graph");
        model->loadWipDiff();
        // Waits for a value to be present, not for text in it, so an empty diff also ends the
        // wait.
        if (!waitFor([&] { return model->wipDiff().has_value(); })) return noAnswer("wipdiff");
        print({{"wipDiff", *model->wipDiff()}});
        return 0;
    }
    if ((command == "reset" || command == "restore") && p.size() == 3) {
        auto model = openModel(p[1]);
        if (!model) return noAnswer("graph");
        // The lambdas borrow the model and the arguments; both outlive the call, which returns
        // only after the operation and its refresh or a timeout.
        if (command == "reset") return runOperation(*model, [&] { model->reset(p[2]); });
        return runOperation(
            *model, [&] { model->restore({.id = p[2], .repoRoot = model->repoRoot(), .date = {}, .label = ""}); });
    }
    // Unknown commands end up here, and so do known ones with the wrong number of arguments, as
    // each branch tests both.
    return usage();
}
