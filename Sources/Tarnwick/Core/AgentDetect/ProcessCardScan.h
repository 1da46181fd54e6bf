#pragma once
// The process cards of an agent tree: one card per process the agent runs
// (tool shells, MCP and language servers, nested one-shot agents, other
// programs), processes that left its tree with the pane token, and shell tool
// calls known only from a transcript. The tree model owns one scan and calls
// scanProcs() on every refresh pass.
//
// Main thread only, like the model; the readers it is given may block
// briefly on /proc.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/DetachedProcessScanner.h"
#include "Tarnwick/Core/AgentDetect/ProcessCardRecords.h"

namespace tarnwick {

// What the refresh pass knows about the pane and the agent.
struct ProcessScanInputs {
    pid_t agentPid = 0;
    AgentKind agentKind = AgentKind::claude;
    bool paneAlive = true;
    std::optional<std::string> paneToken{};
    // The pane's own shell: the live tree ends there. Above it sits the
    // terminal and often the session's subreaper, which adopts orphans.
    pid_t paneShellPid = 0;
    std::vector<PaneLink> links{};        // every live pane, registry order
    std::set<std::string> subagentIds{};  // published sub-agents
    bool autoCloseDone = false;
    WallTime now{};
    // False while no fresh read of the processes is at hand (the tree model
    // reads them off the main thread): the live cards then stay as they are.
    bool processesRead = true;
    // The processes that own a desktop window: asked only when the detached
    // table has entries. A windowed program started from the pane is no
    // process card, nor is anything below it.
    std::function<std::set<pid_t>()> windowedApps{};
};

// Reads what is new in the agent's transcript or rollouts into the table of
// shell tool calls (main thread).
class ToolShellSource {
public:
    virtual ~ToolShellSource() = default;
    virtual void readNewToolShells(std::map<std::string, ToolShell>& shells, std::vector<std::string>& order) = 0;
};

// Per-process reads of the scan; the default reads /proc.
class ProcessReader {
public:
    struct Start {
        std::optional<std::uint64_t> ticks{};
        std::optional<WallTime> wall{};
    };
    virtual ~ProcessReader() = default;
    virtual std::vector<pid_t> children(pid_t pid) = 0;
    virtual std::optional<std::vector<std::string>> argv(pid_t pid) = 0;
    virtual Start start(pid_t pid) = 0;
    static ProcessReader& proc();
};

// The detached process table; the default asks the shared scanner.
class DetachedTableSource {
public:
    virtual ~DetachedTableSource() = default;
    // Asks for a fresh scan and returns the last completed table.
    virtual const DetachedProcessScanner::Table& requestTable() = 0;
    static DetachedTableSource& shared();
};

class ProcessCardScan {
public:
    static constexpr std::chrono::milliseconds freshScanInterval{2000};
    static constexpr std::chrono::seconds autoCloseAfter{60};
    static constexpr std::chrono::seconds pulseWindow{5};
    static constexpr std::chrono::milliseconds pulseStage{2500};
    static constexpr std::chrono::seconds youngProcessAge{5};
    static constexpr std::chrono::seconds toolShellStartSlack{15};
    static constexpr std::chrono::seconds stopGrace{3};
    static constexpr std::size_t maxToolShells = 300;
    static constexpr int maxToolShellsPerOwner = 8;
    static constexpr int maxDetachedPicks = 64;
    static constexpr int maxDetachedDepth = 6;
    static constexpr int maxParentWalk = 32;

    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    ProcessCardScan(ProcessReader& reader, DetachedTableSource& detached, ToolShellSource* toolShells);

    // Model state the scan reads and writes.
    WallTime lastProcScanAt{};
    std::vector<ChildProc> procs{};  // published
    std::map<std::string, std::string> procOwners{};
    std::vector<OrphanProc> orphanProcs{};
    std::map<std::string, ToolShell> toolShells{};
    std::vector<std::string> toolShellOrder{};
    std::set<std::string> dismissed{};
    std::set<std::string> paneDismissedCards{};  // the source pane's, outlives the model
    std::map<std::string, WallTime> returnPulses;
    bool ended = false;

    void scanProcs(const ProcessScanInputs& inputs);
    void refreshOrphans(const ProcessScanInputs& inputs);
    void scanToolShells();

    enum class StopOutcome { ignored, refused, group, process };
    // Ends a card's process: SIGTERM now, SIGKILL after stopGrace when the
    // same process (pid and start ticks, held through a pidfd) is still
    // there. A pid that now belongs to another process gets nothing.
    StopOutcome stop(const ChildProc& card, const Scheduler& scheduler = {});

    static std::vector<pid_t> codexWorkerPids(pid_t root, ProcessReader& reader);
    static ProcessTree processTree(const std::vector<ChildProc>& procs, const std::set<std::string>& subagentIDs);
    static std::vector<DetachedPick> detachedProcesses(const std::set<std::string>& tokens, pid_t root,
                                                       const DetachedProcessScanner::Table& table,
                                                       const std::set<pid_t>& excluding,
                                                       const std::set<pid_t>& excludingSubtrees, pid_t paneShell);
    static std::vector<SubordinatePane> subordinatePanes(const std::string& of, const std::vector<PaneLink>& links);

private:
    void mergeToolShells(std::vector<ChildProc>& list);

    ProcessReader& reader_;
    DetachedTableSource& detached_;
    ToolShellSource* toolShellSource_;
};

}  // namespace tarnwick
