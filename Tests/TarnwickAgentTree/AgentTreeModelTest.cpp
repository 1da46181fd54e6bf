/*
 * Runs AgentTreeModel against a fake pane, a clock moved by hand and a fake set of live processes.
 * Most tests change the pane or the process set, advance the clock, call refresh() and then read
 * the model and its log. Delayed refreshes are collected in `scheduled` and run by the test
 * itself. Adapter jobs are different: they use a real thread, and their results reach the model
 * only while the test runs the event loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Support/Inotify.h"
#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

TEST(AgentTreeModel, TenKicksCauseOneImmediateAndOneDelayedRefresh) {
    TreeFixture f;
    auto model = f.makeModel();
    // Puts more than the 0.5 s spacing between model set-up and the first kick, so that kick can
    // refresh at once.
    f.advance(1s);
    // Title reads serve as the count of refreshes, one for each pass.
    int before = f.pane.titleReads;
    for (int i = 0; i < 10; ++i) {
        model->kickRefresh();
        f.advance(10ms);
    }
    // The first kick refreshed at once, the second scheduled the delayed pass, and the other eight
    // found it scheduled and added nothing.
    EXPECT_EQ(f.pane.titleReads, before + 1);
    ASSERT_EQ(f.scheduled.size(), 1u);
    // Scheduled after the first kick: 0.5 s minus the 10 ms already passed.
    EXPECT_EQ(f.scheduled[0].first, 490ms);
    EXPECT_TRUE(model->kickScheduled());
    // Running the stored callback does the second refresh and clears the scheduled flag.
    f.scheduled[0].second();
    EXPECT_EQ(f.pane.titleReads, before + 2);
    EXPECT_FALSE(model->kickScheduled());
}

TEST(AgentTreeModel, DelayedKickOfAGoneModelDoesNothing) {
    TreeFixture f;
    auto model = f.makeModel();
    model->kickRefresh();
    // With no time between them, the two kicks leave one callback in the list, and the list
    // outlives the model.
    model->kickRefresh();
    ASSERT_EQ(f.scheduled.size(), 1u);
    model.reset();
    f.scheduled[0].second();  // must not touch the destroyed model
    // The model also has to leave the static list of live models when it is destroyed, or others
    // would find a dangling pointer there.
    EXPECT_TRUE(AgentTreeModel::liveModels().empty());
}

TEST(AgentTreeModel, AgentMissingFreezesOnlyAfterTheGracePeriod) {
    struct Case {
        const char* name;
        std::chrono::milliseconds gone;
        bool frozen;
    };
    const Case cases[] = {
        {"ten seconds stays live", 10s, false},
        {"eleven seconds freezes", 11s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f;
        auto model = f.makeModel();
        f.pane.info.reset();
        // This pass notices the loss and starts the count; the next one measures it. At 10 s the
        // tree stays live, at 11 s it freezes. A dead process needs no such wait, as
        // GoneAgentProcess shows.
        model->refresh();
        f.advance(c.gone);
        model->refresh();
        EXPECT_EQ(model->ended(), c.frozen);
        EXPECT_EQ(f.logged("tree: freeze (agent gone 11s)"), c.frozen);
        if (c.frozen) {
            EXPECT_EQ(model->activity(), "ended");
            // The end time is that of the freeze, not of the moment 11 s earlier when the agent
            // was first found gone.
            EXPECT_EQ(model->endedAt(), f.clock);
        }
    }
}

TEST(AgentTreeModel, GoneAgentProcess) {
    struct Case {
        const char* name;
        bool paneShowsAgent;
        bool frozen;
    };
    const Case cases[] = {
        {"pane still shows the agent: stale pid", true, false},
        {"pane shows no agent: freeze", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f;
        auto model = f.makeModel();
        ASSERT_EQ(model->agentPid(), 4242);
        // No process is alive any more, so 4242 is dead in both cases and the pane decides. If it
        // still shows an agent, the pid was merely out of date and is dropped to 0; if it shows
        // none, a single refresh freezes the tree.
        f.alive.clear();
        if (!c.paneShowsAgent) f.pane.info.reset();
        model->refresh();
        EXPECT_EQ(model->ended(), c.frozen);
        EXPECT_EQ(f.logged("tree: stale pid=4242 (agent still detected) \u2014 refreeze averted"), !c.frozen);
        // A frozen tree keeps its last pid, so that a later unfreeze can compare it with the new
        // process group.
        EXPECT_EQ(model->agentPid(), c.frozen ? 4242 : 0);
    }
}

TEST(AgentTreeModel, ForegroundShellIsNotTakenForTheAgent) {
    TreeFixture f;
    // The pane still reports an agent here, but its foreground group is the shell itself, so no
    // pid is taken from it.
    f.pane.group = f.pane.shell;
    auto model = f.makeModel();
    EXPECT_EQ(model->agentPid(), 0);
}

TEST(AgentTreeModel, UnfreezeResetsForANewProcessGroup) {
    TreeFixture f;
    auto model = f.makeModel();
    model->setSubagents({AgentTreeModel::Subagent{.id = "a1", .running = true}});
    // Process and detection both have to go for the model to freeze in one refresh: with the agent
    // still shown the pid would count as stale, and with the process alive the grace period would
    // apply.
    f.alive = {};
    f.pane.info.reset();
    model->refresh();
    ASSERT_TRUE(model->ended());

    f.pane.info = AgentInfo{};
    // The changed group, 4242 to 5000, marks a new session. That is why the unfreeze also drops
    // the cards, which belonged to the old one.
    f.pane.group = 5000;
    f.alive = {5000};
    model->refresh();
    EXPECT_FALSE(model->ended());
    EXPECT_FALSE(model->endedAt());
    EXPECT_TRUE(f.logged("tree: unfreeze (agent alive) pid=5000"));
    EXPECT_TRUE(f.logged("tree: reset session state (unfreeze pid 4242 \u2192 5000)"));
    EXPECT_TRUE(model->subagents().empty());
    EXPECT_EQ(model->agentPid(), 5000);
    EXPECT_EQ(f.pane.cohabClears, 1);
}

TEST(AgentTreeModel, UnfreezeOfTheSameGroupKeepsTheCards) {
    TreeFixture f;
    auto model = f.makeModel();
    model->setSubagents({AgentTreeModel::Subagent{.id = "a1"}});
    model->freeze();
    // The pane still shows the same living agent, so one refresh undoes the freeze. The group is
    // unchanged, which makes it the same session, and the card stays.
    model->refresh();
    EXPECT_FALSE(model->ended());
    EXPECT_FALSE(f.logged("tree: reset session state"));
    EXPECT_EQ(model->subagents().size(), 1u);
}

TEST(AgentTreeModel, KindSwitchResetsTheSession) {
    TreeFixture f;
    auto model = f.makeModel();
    model->setProcs({AgentTreeModel::ChildProc{.id = "p1"}});
    // Only the kind changes. The process group stays as it was and the tree was never frozen, so
    // the new kind alone causes the reset.
    f.pane.info = AgentInfo{.kind = AgentKind::codex};
    model->refresh();
    EXPECT_TRUE(f.logged("tree: reset session state (kind claude \u2192 codex)"));
    EXPECT_EQ(model->agentKind(), AgentKind::codex);
    EXPECT_EQ(model->agentLabel(), "Codex CLI");
    EXPECT_TRUE(model->procs().empty());
}

TEST(AgentTreeModel, FreezeEndsOpenCards) {
    TreeFixture f;
    auto model = f.makeModel();
    const auto earlier = f.clock - 30s;
    model->setSubagents({
        AgentTreeModel::Subagent{.id = "run", .running = true},
        AgentTreeModel::Subagent{.id = "had-end", .running = true, .endedAt = earlier},
    });
    model->setProcs({
        AgentTreeModel::ChildProc{.id = "open", .stopping = true},
        AgentTreeModel::ChildProc{.id = "ended-before", .ended = false, .endedAt = earlier},
    });
    // Moves the clock so that the two times differ: `earlier` now lies 35 s before the freeze.
    f.advance(5s);
    model->freeze();
    ASSERT_EQ(model->subagents().size(), 2u);
    EXPECT_FALSE(model->subagents()[0].running);
    EXPECT_EQ(model->subagents()[0].endedAt, f.clock);
    // An end time already set on a sub-agent is kept. The process cards below differ:
    // "ended-before" is not yet marked ended, so the freeze writes its own time over the earlier
    // one.
    EXPECT_EQ(model->subagents()[1].endedAt, earlier);
    for (const auto& card : model->procs()) {
        EXPECT_TRUE(card.ended);
        EXPECT_FALSE(card.stopping);
        EXPECT_EQ(card.endedAt, f.clock);
    }
}

TEST(AgentTreeModel, FrozenTreeDoesNotFollowTheSession) {
    TreeFixture f;
    auto model = f.makeModel();
    model->freeze();
    // Without an agent in the pane the refresh cannot unfreeze the tree, so the new title tests
    // the frozen state alone.
    f.pane.info.reset();
    f.pane.title = "other";
    model->refresh();
    EXPECT_TRUE(model->ended());
    EXPECT_NE(model->sourceTitle(), "other");
}

TEST(AgentTreeModel, DismissedSubagentTakesItsProcessCardsAlong) {
    TreeFixture f;
    auto model = f.makeModel();
    model->setSubagents({AgentTreeModel::Subagent{.id = "a1"}, AgentTreeModel::Subagent{.id = "a2"}});
    model->setProcs({
        AgentTreeModel::ChildProc{.id = "p1", .owner = "a1"},
        AgentTreeModel::ChildProc{.id = "p2", .owner = "a2"},
        AgentTreeModel::ChildProc{.id = "tool-t9", .owner = "a1"},
    });
    // Process cards go by their `owner`, whatever their id looks like: p1 and tool-t9 belong to a1
    // and leave with it, while p2 stays.
    model->dismissSubagent("a1");
    ASSERT_EQ(model->subagents().size(), 1u);
    EXPECT_EQ(model->subagents()[0].id, "a2");
    ASSERT_EQ(model->procs().size(), 1u);
    EXPECT_EQ(model->procs()[0].id, "p2");
    // The keys carry the card type before the id, so a sub-agent and a process with equal ids
    // cannot close each other. They are stored on the pane, which outlives the model.
    EXPECT_EQ(f.pane.dismissedCards, (std::set<std::string>{"sub-a1", "proc-p1", "proc-tool-t9"}));

    // A later tree over the same pane keeps those cards closed.
    auto next = f.makeModel();
    EXPECT_TRUE(next->dismissed().contains("sub-a1"));
    EXPECT_TRUE(next->dismissed().contains("proc-p1"));
}

TEST(AgentTreeModel, ClosedSourcePaneLeavesTheModelRunning) {
    TreeFixture f;
    // A pane of its own, since `f.pane` lives as long as the fixture and could not be destroyed
    // before the model.
    auto pane = std::make_unique<FakePane>();
    AgentTreeModel model(pane.get(), f.services());
    pane.reset();
    EXPECT_EQ(model.sourcePane(), nullptr);
    model.refresh();
    EXPECT_FALSE(model.ended());
    // With the pane gone, only the process set can tell whether the agent still runs. Emptying it
    // ends the tree at the next refresh, without a grace period.
    f.alive.clear();
    model.refresh();
    EXPECT_TRUE(model.ended());
}

TEST(AgentTreeModel, PulsesAgeOutForEveryKind) {
    for (auto kind : {AgentKind::claude, AgentKind::codex, AgentKind::gemini}) {
        SCOPED_TRACE(std::string(agentKindName(kind)));
        TreeFixture f;
        f.pane.info = AgentInfo{.kind = kind};
        auto model = f.makeModel();
        model->stampPulse("ext-old", f.clock);
        f.advance(1s);
        model->stampPulse("ext-new", f.clock);
        // At the refresh ext-old is 3.5 s old and ext-new 2.5 s, so the age limit lies between the
        // two.
        f.advance(2500ms);
        model->refresh();
        EXPECT_FALSE(model->returnPulses().contains("ext-old"));
        EXPECT_TRUE(model->returnPulses().contains("ext-new"));
    }
}

TEST(AgentTreeModel, PublishedPropertiesSignalEvenWhenEqual) {
    TreeFixture f;
    auto model = f.makeModel();
    int titles = 0;
    int externals = 0;
    // Connected after makeModel(), so signals sent during set-up are not counted.
    QObject::connect(model.get(), &AgentTreeModel::sourceTitleChanged, [&] { ++titles; });
    QObject::connect(model.get(), &AgentTreeModel::externalCallsChanged, [&] { ++externals; });
    model->refresh();
    model->refresh();
    // One signal for each refresh although the title never changed, so a listener must not take
    // the signal as proof of a new value.
    EXPECT_EQ(titles, 2);
    // An unchanged external call list is not published again.
    EXPECT_EQ(externals, 0);
}

TEST(AgentTreeModel, ExternalAgentKindOfToolNames) {
    struct Case {
        const char* tool;
        std::optional<std::string> kind;
    };
    // The server part picks the kind, and a tool part must follow it: mcp__gemini has none and
    // gives nothing. For the codex server only some tools count, so `list` is left out. The word
    // codex as a tool of another server does not count, and extra underscores between the parts do
    // no harm.
    const Case cases[] = {
        {"mcp__codex__codex", "codex"},
        {"mcp__codex__codex-reply", "codex"},
        {"mcp__codex__list", std::nullopt},
        {"mcp__gemini__ask", "gemini"},
        {"mcp__claude__claude_code", "claude"},
        {"mcp____gemini____ask", "gemini"},
        {"mcp__gemini", std::nullopt},
        {"Bash", std::nullopt},
        {"mcp__other__codex", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(AgentTreeModel::externalAgentKind(c.tool), c.kind);
    }
}

// Runs the event loop until `done` holds or a second has passed.
template <typename Done>
bool spinUntil(Done done) {
    // Events have to be processed while waiting. Adapter results are queued for this thread, so a
    // plain sleep would never see them applied.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The loop ends on success or on time-out; asking again tells the two apart.
    return done();
}

TEST(AgentTreeModel, AdapterRunsOneJobAtATimeOffTheMainThread) {
    TreeFixture f;
    auto model = f.makeModel();
    std::promise<void> release;
    // A shared future can be captured by copy, which a plain one cannot. It holds the job on its
    // thread until the release, so the busy state can be checked without a race.
    auto gate = release.get_future().share();
    std::thread::id worker;
    std::thread::id applied;
    bool accepted = model->runAdapterJob([&, gate]() -> AgentTreeModel::AdapterApply {
        gate.wait();
        worker = std::this_thread::get_id();
        // The job has two halves: the body runs on the worker and may block, while the function it
        // returns gets the model and runs on the main thread.
        return [&](AgentTreeModel&) { applied = std::this_thread::get_id(); };
    });
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(model->adapterBusy());
    // Requests made meanwhile are dropped, not queued.
    bool secondRan = false;
    EXPECT_FALSE(model->runAdapterJob([&]() -> AgentTreeModel::AdapterApply {
        secondRan = true;
        return {};
    }));
    release.set_value();
    // `worker` is written on the other thread, so it may be read here only once the job is known
    // to be over.
    ASSERT_TRUE(spinUntil([&] { return !model->adapterBusy(); }));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(applied, std::this_thread::get_id());
    EXPECT_FALSE(secondRan);
    // Free again for the next request.
    EXPECT_TRUE(model->runAdapterJob([] { return AgentTreeModel::AdapterApply{}; }));
    // The job handed back an empty function. There is nothing to apply then, but the busy flag
    // still has to clear.
    ASSERT_TRUE(spinUntil([&] { return !model->adapterBusy(); }));
}

TEST(AgentTreeModel, AdapterJobThatThrowsFreesTheQueue) {
    TreeFixture f;
    auto model = f.makeModel();
    // The exception is thrown on the worker. If the model did not catch it there, it would end the
    // program or leave the model busy for good, and all later requests would be refused.
    ASSERT_TRUE(model->runAdapterJob([]() -> AgentTreeModel::AdapterApply { throw std::runtime_error("unreadable"); }));
    ASSERT_TRUE(spinUntil([&] { return !model->adapterBusy(); }));
}

TEST(AgentTreeModel, AdapterResultForAGoneModelIsDropped) {
    TreeFixture f;
    auto model = f.makeModel();
    std::promise<void> finished;
    auto done = finished.get_future();
    bool applied = false;
    // The job refers to locals declared after `model`, which are destroyed before it. The model
    // has to be reset, and its thread finished, before this scope ends.
    model->runAdapterJob([&]() -> AgentTreeModel::AdapterApply {
        finished.set_value();
        return [&](AgentTreeModel&) { applied = true; };
    });
    done.wait();
    model.reset();  // waits for the thread; the queued apply goes with the model
    // Gives an apply that was still in the queue the chance to run, which would set `applied`.
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

TEST(AgentTreeModel, TasksFolderOfTheSessionsTeam) {
    TreeFixture f;
    const std::string home = f.home.path().toStdString();
    f.sessionDir = home + "/proj/s1";
    std::filesystem::create_directories(home + "/.claude/teams/crew");
    std::filesystem::create_directories(home + "/.claude/tasks/crew");
    {
        std::ofstream out(home + "/.claude/teams/crew/config.json");
        out << R"({"members":[{"cwd":"/work"}]})";
    }
    // Set after the config is written, because creating a file changes the folder's modification
    // time.
    TreeFixture::setModified(home + "/.claude/teams/crew", f.clock - std::chrono::hours(1));
    auto model = f.makeModel();
    EXPECT_EQ(model->tasksDir(), home + "/.claude/tasks/crew");

    // Trusted for 16 s while it exists, then looked up again.
    std::filesystem::remove_all(home + "/.claude/teams/crew");
    // Only the team folder is gone; the tasks folder remains, so the stored answer holds at 15 s.
    // One second later it is 16 s old, the lookup runs again and finds no team.
    f.advance(15s);
    model->refresh();
    EXPECT_EQ(model->tasksDir(), home + "/.claude/tasks/crew");
    f.advance(1s);
    model->refresh();
    EXPECT_FALSE(model->tasksDir());

    model->resetSessionState("test");
    EXPECT_FALSE(model->tasksDir());
}

TEST(AgentTreeModel, VanishedTasksFolderIsLookedUpAtOnce) {
    TreeFixture f;
    const std::string home = f.home.path().toStdString();
    f.sessionDir = home + "/proj/s1";
    std::filesystem::create_directories(home + "/.claude/teams/crew");
    std::filesystem::create_directories(home + "/.claude/tasks/crew");
    {
        std::ofstream out(home + "/.claude/teams/crew/config.json");
        out << R"({"members":[{"cwd":"/work"}]})";
    }
    TreeFixture::setModified(home + "/.claude/teams/crew", f.clock - std::chrono::hours(1));
    auto model = f.makeModel();
    ASSERT_TRUE(model->tasksDir());
    std::filesystem::remove_all(home + "/.claude/tasks/crew");
    // Far less than the 16 s for which an answer is kept, so it is the loss of the folder itself
    // that makes the model drop it.
    f.advance(1s);
    model->refresh();
    EXPECT_FALSE(model->tasksDir());
}

TEST(AgentTreeModel, SpriteStates) {
    TreeFixture f;
    f.pane.sprite = "approval";
    f.pane.observedAt = 1'700'000'000;
    auto model = f.makeModel();
    // For a live tree both parts come from the pane: its sprite, and the time at which it was
    // observed.
    EXPECT_EQ(model->mainSpriteState(),
              (AgentTreeModel::AgentSpriteState{"approval", AgentTreeRecords::timeFromSeconds(1'700'000'000)}));
    AgentTreeModel::Subagent sub{.id = "a", .running = true};
    // A sub-agent's state comes from its card alone, by the running flag, and this card has no
    // time to give.
    EXPECT_EQ(AgentTreeModel::spriteState(sub), (AgentTreeModel::AgentSpriteState{"running", std::nullopt}));
    sub.running = false;
    EXPECT_EQ(AgentTreeModel::spriteState(sub), (AgentTreeModel::AgentSpriteState{"done", std::nullopt}));
    // The freeze overrides the pane: "approval" is still set there, but the tree shows "done" with
    // the time of the freeze.
    model->freeze();
    EXPECT_EQ(model->mainSpriteState(), (AgentTreeModel::AgentSpriteState{"done", f.clock}));
}

TEST(AgentTreeModel, WatchedPathsByKind) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    {
        SCOPED_TRACE("claude: the project folder and the tasks folder, from the second pass on");
        TreeFixture f;
        const std::string home = f.home.path().toStdString();
        f.sessionDir = home + "/projects/p/s1";
        std::filesystem::create_directories(home + "/projects/p");
        std::filesystem::create_directories(home + "/.claude/teams/crew");
        std::filesystem::create_directories(home + "/.claude/tasks/crew");
        std::ofstream(home + "/.claude/teams/crew/config.json") << R"({"members":[{"cwd":"/work"}]})";
        TreeFixture::setModified(home + "/.claude/teams/crew", f.clock);
        // Not settled: the applied process snapshot would kick a second pass.
        auto model = std::make_unique<AgentTreeModel>(&f.pane, f.services());
        // Building the model watches nothing; the folders are added by refresh().
        EXPECT_TRUE(model->watchedPaths().empty());
        model->refresh();
        // The project folder is the parent of `sessionDir`: for projects/p/s1 it is projects/p.
        // The session folder s1 does not exist here and is not needed.
        std::vector<std::string> expected{home + "/.claude/tasks/crew", home + "/projects/p"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(model->watchedPaths(), expected);
    }
    {
        SCOPED_TRACE("codex: the folders of rollout sub-agents");
        TreeFixture f;
        f.pane.info = AgentInfo{.kind = AgentKind::codex};
        const std::string home = f.home.path().toStdString();
        std::filesystem::create_directories(home + "/a");
        std::filesystem::create_directories(home + "/b");
        auto model = f.makeModel();
        // t1 and t2 each add the parent folder of their file, a and b, and the files themselves
        // need not exist. t3 has neither the rollout format nor an existing folder and adds
        // nothing.
        model->publishSubagents({
            {.id = "t1", .running = true, .jsonlPath = home + "/a/r1.jsonl", .rolloutFormat = true},
            {.id = "t2", .running = true, .jsonlPath = home + "/b/r2.jsonl", .rolloutFormat = true},
            {.id = "t3", .running = true, .jsonlPath = home + "/c/x.jsonl", .rolloutFormat = false},
        });
        model->refresh();
        EXPECT_EQ(model->watchedPaths(), (std::vector<std::string>{home + "/a", home + "/b"}));
    }
}

}  // namespace
}  // namespace tarnwick::test
