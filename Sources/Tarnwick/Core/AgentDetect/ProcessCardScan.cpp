/*
 * Turns the processes around one agent into the cards in procs, and stops one on request.
 * scanProcs() reads the agent's processes at most once per freshScanInterval and carries live
 * cards over in between; each call then marks vanished processes as ended, merges tool shells,
 * applies dismissals and sorts. refreshOrphans() adds processes that left the agent's tree, taken
 * from the detached scanner's table. processTree() and descendantColumns() arrange cards by
 * parent. Card ids are "pid-N" or "tool-X"; dismissals, pulses and tree links put "proc-" in
 * front, while procOwners uses the bare id.
 */
#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"

#include "Tarnwick/Core/AgentActivity/ProcessTitles.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include <QCoreApplication>
#include <QTimer>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

class ProcReader : public ProcessReader {
public:
    std::vector<pid_t> children(pid_t pid) override { return ProcessInspector::children(pid); }
    std::optional<std::vector<std::string>> argv(pid_t pid) override {
        // Only the arguments: a card never needs another process's environment.
        if (pid < 1)
            return std::nullopt;
        auto text =
            base::readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", ProcessInspector::maxProcFileBytes);
        if (!text)
            return std::nullopt;
        return ProcessInspector::parseArgsAndEnvironment(*text, {}).argv;
    }
    Start start(pid_t pid) override {
        auto record = ProcessInspector::statRecord(pid);
        // A process that is already gone gives a start with neither ticks nor wall time; stop()
        // later refuses a card without ticks.
        if (!record)
            return {};
        return Start{.ticks = record->startTicks, .wall = ProcessInspector::wallTime(record->startTicks)};
    }
};

class SharedDetachedTable : public DetachedTableSource {
public:
    const DetachedProcessScanner::Table& requestTable() override {
        // Does not wait for the scan it asks for: the table returned is from an earlier one, and
        // is empty until the first hand-over has run.
        auto& scanner = DetachedProcessScanner::shared();
        scanner.requestScan();
        return scanner.table();
    }
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string cardTitle(std::string_view text) {
    // Cut by code points, so a multi-byte character is not split. Stripping comes after the cut
    // and can leave the title shorter than the limit.
    return stripControlAndBidi(prefixCodePoints(text, ProcessClassification::titleLength));
}


// Gives -1 on failure, for example when the pid no longer exists; stop() checks for that.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Signal 0 delivers nothing and only reports whether the process can still be signalled.
bool pidfdSignal(int pidfd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

}  // namespace

ProcessReader& ProcessReader::proc() {
    static ProcReader reader;
    return reader;
}

DetachedTableSource& DetachedTableSource::shared() {
    static SharedDetachedTable source;
    return source;
}

ProcessCardScan::ProcessCardScan(ProcessReader& reader, DetachedTableSource& detached, ToolShellSource* toolShells)
    : lastProcScanAt(distantPast()), reader_(reader), detached_(detached), toolShellSource_(toolShells) {}

// Searches three levels below the root for code-mode hosts and returns the hosts' direct children.
// With root 10, its child 11, a host 12 under 11 and 13 under 12, the result is 13. A host four
// levels down is not found.
std::vector<pid_t> ProcessCardScan::codexWorkerPids(pid_t root, ProcessReader& reader) {
    std::vector<pid_t> hosts;
    std::vector<pid_t> level{root};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<pid_t> next;
        for (pid_t pid : level)
            for (pid_t child : reader.children(pid))
                next.push_back(child);
        for (pid_t pid : next) {
            auto argv = reader.argv(pid).value_or(std::vector<std::string>{});
            if (joinArgs(argv).find("codex-code-mode-host") != std::string::npos)
                hosts.push_back(pid);
        }
        level = std::move(next);
    }
    std::vector<pid_t> workers;
    for (pid_t host : hosts)
        for (pid_t child : reader.children(host))
            workers.push_back(child);
    return workers;
}

void ProcessCardScan::scanProcs(const ProcessScanInputs& in) {
    const WallTime now = in.now;
    std::vector<ChildProc> list;
    std::vector<pid_t> examine;
    // lastProcScanAt starts in the distant past, so the first call with a readable agent is fresh
    // at once.
    const bool fresh = in.processesRead && in.agentPid > 0 && now - lastProcScanAt >= freshScanInterval;
    if (fresh) {
        lastProcScanAt = now;
        examine = in.agentKind == AgentKind::codex ? codexWorkerPids(in.agentPid, reader_)
                                                   : reader_.children(in.agentPid);
        refreshOrphans(in);
    } else {
        // Only live process cards are copied here. Ended ones are picked up again from procs
        // further down, and mergeToolShells() builds the tool-shell cards anew each time.
        for (const auto& card : procs)
            if (card.pid && !card.ended)
                list.push_back(card);
    }

    std::unordered_set<pid_t> examinedPids;
    for (pid_t pid : examine) {
        auto argv = reader_.argv(pid);
        // An exited process cannot be read and a zombie has an empty command line; neither gets a
        // new card, and one that had a card is marked ended below.
        if (!argv || argv->empty())
            continue;
        std::string command = joinArgs(*argv);
        auto start = reader_.start(pid);
        auto agent = ProcessClassification::processAgent(*argv);
        // Codex's own processes and the code-mode hosts are machinery rather than work, so they
        // get no card. The hosts need this test because one host can be the child of another.
        if (in.agentKind == AgentKind::codex &&
            ((!agent && agentKindFromProcess(std::nullopt, *argv) == AgentKind::codex) ||
             command.find("codex-code-mode-host") != std::string::npos))
            continue;
        ChildProc card{.id = "pid-" + std::to_string(pid), .pid = pid, .parentID = std::nullopt,
                       .owner = std::nullopt, .kind = ProcKind::other, .title = {}, .command = command,
                       .startedAt = start.wall, .startTicks = start.ticks, .stopping = false, .ended = false,
                       .endedAt = std::nullopt, .agent = std::nullopt};
        bool shellTool = false;
        // The first match wins, so the order matters: an agent whose arguments mention "mcp" stays
        // an agent, and a tool shell running an MCP command stays a shell.
        if (agent) {
            card.title = cardTitle(command);
            card.agent = agent;
        } else if (command.find("shell-snapshots") != std::string::npos) {
            card.kind = ProcKind::shell;
            card.title = cardTitle(ProcessClassification::extractShellBody(command));
            shellTool = true;
        } else if (lower(command).find("mcp") != std::string::npos) {
            card.kind = ProcKind::mcp;
            card.title = cardTitle(ProcessClassification::mcpTitle(*argv));
        } else if (command.find("-lsp") != std::string::npos || command.find("sourcekit-lsp") != std::string::npos) {
            card.kind = ProcKind::lsp;
            card.title = cardTitle(baseNameOf((*argv)[0]));
        } else if (command.starts_with("caffeinate")) {
            continue;
        } else if (in.agentKind == AgentKind::codex) {
            card.kind = ProcKind::shell;
            card.title = cardTitle(ProcessClassification::codexProcessTitle(*argv));
        } else {
            card.title = cardTitle(baseNameOf((*argv)[0]));
        }
        examinedPids.insert(pid);
        list.push_back(card);
        if (!shellTool)
            continue;
        // An agent started from a tool shell is not a direct child of the main agent, so it has to
        // be searched for below the shell. Its card names the shell's card as parent.
        auto picks = ProcessClassification::nestedAgents(
            pid, ProcessClassification::nestedAgentMaxDepth, ProcessClassification::nestedAgentLimit,
            [this](pid_t p) { return reader_.children(p); },
            [this](pid_t p) { return reader_.argv(p).value_or(std::vector<std::string>{}); });
        for (auto& pick : picks) {
            auto pickStart = reader_.start(pick.pid);
            std::string joined = joinArgs(pick.argv);
            examinedPids.insert(pick.pid);
            list.push_back(ChildProc{.id = "pid-" + std::to_string(pick.pid), .pid = pick.pid,
                                     .parentID = "pid-" + std::to_string(pid), .owner = std::nullopt,
                                     .kind = ProcKind::other, .title = cardTitle(joined), .command = joined,
                                     .startedAt = pickStart.wall, .startTicks = pickStart.ticks, .stopping = false,
                                     .ended = false, .endedAt = std::nullopt, .agent = pick.agent});
        }
    }

    if (fresh) {
        // An orphan that was already examined is skipped, so no two cards share an id. Those at
        // depth 0 become roots; deeper ones link to their parent's card. Between fresh rounds
        // these cards are among the live ones carried over.
        for (const auto& orphan : orphanProcs) {
            if (examinedPids.contains(orphan.pid))
                continue;
            list.push_back(ChildProc{
                .id = "pid-" + std::to_string(orphan.pid), .pid = orphan.pid,
                .parentID = orphan.depth >= 1 ? std::optional<std::string>("pid-" + std::to_string(orphan.ppid))
                                              : std::nullopt,
                .owner = std::nullopt, .kind = ProcKind::other, .title = orphan.title, .command = orphan.command,
                .startedAt = orphan.startedAt, .startTicks = orphan.startTicks, .stopping = false, .ended = false,
                .endedAt = std::nullopt, .agent = orphan.agent});
        }
    }

    // The stopping flag and the owner cannot be read from a process, so both are put back by card
    // id. publishedEnded records what was last shown, which is how a card that ends now is told
    // from one that ended earlier.
    std::set<std::string> stoppingIds;
    std::unordered_map<std::string, bool> publishedEnded;
    for (const auto& card : procs) {
        if (card.stopping)
            stoppingIds.insert(card.id);
        publishedEnded[card.id] = card.ended;
    }
    for (auto& card : list) {
        card.stopping = stoppingIds.contains(card.id);
        auto owner = procOwners.find(card.id);
        card.owner = owner == procOwners.end() ? std::nullopt : std::optional<std::string>(owner->second);
    }

    std::unordered_set<std::string> listed;
    for (const auto& card : list)
        listed.insert(card.id);
    for (const auto& card : procs) {
        if (!card.pid || listed.contains(card.id))
            continue;
        ChildProc kept = card;
        // The end time is when the process was first missed, not its exact exit. Cards that had
        // already ended keep their time, or auto-close would never come due.
        if (!kept.ended) {
            kept.ended = true;
            kept.endedAt = now;
            kept.stopping = false;
        }
        list.push_back(kept);
    }

    // Must run once the process cards are complete, ended ones included, because tool shells are
    // matched against them.
    scanToolShells();
    mergeToolShells(list);

    for (auto& card : list) {
        // Once the subagent is gone the owner is also removed from procOwners; otherwise the next
        // scan would put it back on the card.
        if (card.owner && !in.subagentIds.contains(*card.owner)) {
            card.owner.reset();
            procOwners.erase(card.id);
        }
    }

    if (in.autoCloseDone) {
        for (const auto& card : list) {
            // Dismissal is recorded by key before the list is filtered, so the card also stays
            // away in later scans.
            if (card.ended && card.endedAt && now - *card.endedAt > autoCloseAfter) {
                dismissed.insert("proc-" + card.id);
                if (in.paneAlive)
                    paneDismissedCards.insert("proc-" + card.id);
            }
        }
    }
    std::erase_if(list, [&](const ChildProc& card) { return dismissed.contains("proc-" + card.id); });

    for (const auto& card : list) {
        if (!card.ended)
            continue;
        auto published = publishedEnded.find(card.id);
        bool endedNow = published != publishedEnded.end() && !published->second;
        // Covers a card never shown alive, such as a tool shell that started and finished between
        // two scans. One that ended longer ago than the pulse window appears without a pulse.
        bool newAndRecent = published == publishedEnded.end() && card.endedAt && now - *card.endedAt < pulseWindow;
        if (endedNow || newAndRecent)
            returnPulses["proc-" + card.id] = now;
    }

    // A card that has just ended keeps its place among the live ones until its pulse is pulseStage
    // old, then drops below them.
    auto settled = [&](const ChildProc& card) {
        if (!card.ended)
            return false;
        auto pulse = returnPulses.find("proc-" + card.id);
        return pulse == returnPulses.end() || now - pulse->second >= pulseStage;
    };
    // Unsettled cards come first, then the order of kinds, then the newest start. A card without a
    // start time counts as oldest, and full ties keep their order so cards do not jump between
    // scans.
    std::stable_sort(list.begin(), list.end(), [&](const ChildProc& a, const ChildProc& b) {
        bool sa = settled(a), sb = settled(b);
        if (sa != sb)
            return !sa;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.startedAt.value_or(distantPast()) > b.startedAt.value_or(distantPast());
    });
    procs = std::move(list);
}

void ProcessCardScan::scanToolShells() {
    if (toolShellSource_)
        toolShellSource_->readNewToolShells(toolShells, toolShellOrder);
    std::map<std::string, int> perOwner;
    // Walked from the back, so the entries added last survive. With a limit of 2, an owner whose
    // shells are a, b, c in that order loses a. Shells without an owner count only towards the
    // overall limit below.
    for (auto it = toolShellOrder.rbegin(); it != toolShellOrder.rend(); ++it) {
        auto entry = toolShells.find(*it);
        if (entry == toolShells.end() || !entry->second.owner)
            continue;
        if (++perOwner[*entry->second.owner] > maxToolShellsPerOwner)
            toolShells.erase(entry);
    }
    // toolShells and toolShellOrder must name the same shells, so the order is cleaned before its
    // length is compared with the limit.
    std::erase_if(toolShellOrder, [&](const std::string& id) { return !toolShells.contains(id); });
    if (toolShellOrder.size() > maxToolShells) {
        std::size_t drop = toolShellOrder.size() - maxToolShells;
        for (std::size_t i = 0; i < drop; ++i)
            toolShells.erase(toolShellOrder[i]);
        toolShellOrder.erase(toolShellOrder.begin(), toolShellOrder.begin() + static_cast<std::ptrdiff_t>(drop));
    }
}

// Shows a tool shell once: through its process card if one matches, otherwise as a card of its own
// without a pid.
void ProcessCardScan::mergeToolShells(std::vector<ChildProc>& list) {
    for (const auto& id : toolShellOrder) {
        auto it = toolShells.find(id);
        if (it == toolShells.end())
            continue;
        // A dismissed shell is erased here rather than just hidden, and the last line of the
        // function then removes its id from the order.
        if (dismissed.contains("proc-tool-" + id)) {
            toolShells.erase(it);
            continue;
        }
        ToolShell& shell = it->second;
        if (shell.suppressed)
            continue;
        ChildProc* match = nullptr;
        for (auto& card : list) {
            if (!card.pid || card.kind != ProcKind::shell ||
                !ProcessClassification::commandsMatch(card.command, shell.command))
                continue;
            // Tells repeated runs of one command apart by their start. If either time is unknown,
            // the command alone decides.
            if (card.startedAt && shell.startedAt &&
                std::abs(secondsBetween(*card.startedAt, *shell.startedAt)) >=
                    static_cast<double>(toolShellStartSlack.count()))
                continue;
            match = &card;
            break;
        }
        if (match) {
            // Stays set on the shell, so later scans leave it out even after the process card has
            // ended or been dismissed.
            shell.suppressed = true;
            if (shell.owner && !match->owner) {
                match->owner = shell.owner;
                // Process cards are rebuilt on each fresh scan, so the owner learned from the
                // shell has to be kept outside the card.
                procOwners[match->id] = *shell.owner;
            }
            continue;
        }
        list.push_back(ChildProc{.id = "tool-" + id, .pid = std::nullopt, .parentID = std::nullopt,
                                 .owner = shell.owner, .kind = ProcKind::shell, .title = ProcessTitles::toolShellTitle(shell),
                                 .command = shell.command, .startedAt = shell.startedAt, .startTicks = std::nullopt,
                                 .stopping = false, .ended = shell.endedAt.has_value(), .endedAt = shell.endedAt,
                                 .agent = std::nullopt});
    }
    std::erase_if(toolShellOrder, [&](const std::string& id) { return !toolShells.contains(id); });
}

std::vector<SubordinatePane> ProcessCardScan::subordinatePanes(const std::string& of,
                                                               const std::vector<PaneLink>& links) {
    std::set<std::string> known{of};
    std::vector<SubordinatePane> result;
    constexpr int maxRounds = 16;
    // Links can come in any order, so the pass repeats until it adds nothing. For pane a with
    // links "c from b" and then "b from a", the first round adds b, the second c and the third
    // ends the loop. Known tokens are never added twice, which also stops circular links.
    for (int round = 0; round < maxRounds && !links.empty(); ++round) {
        bool added = false;
        for (const auto& link : links) {
            if (!link.token || link.token->empty() || known.contains(*link.token) || !link.origin ||
                !known.contains(*link.origin))
                continue;
            known.insert(*link.token);
            result.push_back(SubordinatePane{.token = *link.token, .shellPid = link.shellPid, .title = link.title});
            added = true;
        }
        if (!added)
            break;
    }
    return result;
}

// Picks processes that carry one of the tokens but no longer descend from the live tree, and
// returns them depth first, parents before children. Processes in excluding are left out alone,
// while excludingSubtrees also hides everything below them.
std::vector<DetachedPick> ProcessCardScan::detachedProcesses(const std::set<std::string>& tokens, pid_t root,
                                                             const DetachedProcessScanner::Table& table,
                                                             const std::set<pid_t>& excluding,
                                                             const std::set<pid_t>& excludingSubtrees,
                                                             pid_t paneShell) {
    // The live tree: the agent and its ancestors up to the pane's shell. Past
    // the shell lie the terminal and the user's subreaper, which adopts every
    // orphan of the session; covering it would hide them all. Without a
    // known shell, an ancestor outside the pane (no pane token) ends it.
    std::unordered_set<pid_t> covered{root};
    // The table comes from the last scan: an agent started since is not in
    // it, and the walk up from it would stop before the shell, leaving the
    // shell and the agent before as processes that left the tree.
    if (paneShell > 0) covered.insert(paneShell);
    pid_t current = root;
    for (int added = 0; added < maxParentWalk && current != paneShell; ++added) {
        auto it = table.find(current);
        // Parent 0 or 1 ends the walk, as does reaching a process already covered, which includes
        // the pane's shell.
        if (it == table.end() || it->second.ppid < 2 || covered.contains(it->second.ppid))
            break;
        pid_t parent = it->second.ppid;
        if (paneShell <= 0) {
            auto up = table.find(parent);
            if (up == table.end() || !up->second.token || !tokens.contains(*up->second.token))
                break;
        }
        covered.insert(parent);
        current = parent;
    }
    // Tests only ancestors, so callers check the process itself. A parent missing from the table
    // counts as not reached, and the step limit ends the walk should the table contain a loop.
    auto walkReaches = [&](pid_t pid, auto&& inSet) {
        pid_t at = pid;
        for (int step = 0; step < maxParentWalk; ++step) {
            auto it = table.find(at);
            if (it == table.end() || it->second.ppid < 2)
                return false;
            if (inSet(it->second.ppid))
                return true;
            at = it->second.ppid;
        }
        return false;
    };
    std::set<pid_t> candidates;
    for (const auto& [pid, entry] : table) {
        if (pid < 2 || !entry.token || !tokens.contains(*entry.token) || covered.contains(pid) ||
            excluding.contains(pid) || excludingSubtrees.contains(pid))
            continue;
        if (walkReaches(pid, [&](pid_t p) { return covered.contains(p); }) ||
            walkReaches(pid, [&](pid_t p) { return excludingSubtrees.contains(p); }))
            continue;
        candidates.insert(pid);
    }
    std::vector<DetachedPick> result;
    if (candidates.empty())
        return result;
    auto order = [&](std::vector<pid_t>& pids) {
        // Oldest first with the pid as tie-breaker, so the same processes come out in the same
        // order every time. An unknown start sorts first.
        std::sort(pids.begin(), pids.end(), [&](pid_t a, pid_t b) {
            auto sa = table.at(a).start.value_or(distantPast());
            auto sb = table.at(b).start.value_or(distantPast());
            return sa != sb ? sa < sb : a < b;
        });
    };
    std::map<pid_t, std::vector<pid_t>> kids;
    std::vector<pid_t> roots;
    for (pid_t pid : candidates) {
        pid_t ppid = table.at(pid).ppid;
        // A process whose parent is not a candidate becomes a root. If 300, its child 301 and 400
        // are candidates, 301 goes under 300, and 300 and 400 are roots.
        if (candidates.contains(ppid))
            kids[ppid].push_back(pid);
        else
            roots.push_back(pid);
    }
    order(roots);
    for (auto& [parent, list] : kids)
        order(list);
    std::function<void(pid_t, int)> visit = [&](pid_t pid, int depth) {
        if (result.size() >= static_cast<std::size_t>(maxDetachedPicks))
            return;
        const auto& entry = table.at(pid);
        result.push_back(DetachedPick{.pid = pid, .ppid = entry.ppid, .depth = depth, .start = entry.start});
        // Processes at maxDetachedDepth are still listed; only their children are cut off.
        if (depth < maxDetachedDepth)
            if (auto it = kids.find(pid); it != kids.end())
                for (pid_t child : it->second)
                    visit(child, depth + 1);
    };
    for (pid_t r : roots)
        visit(r, 0);
    return result;
}

void ProcessCardScan::refreshOrphans(const ProcessScanInputs& in) {
    if (!in.paneAlive || !in.paneToken || in.paneToken->empty() || in.agentPid <= 0) {
        orphanProcs.clear();
        return;
    }
    const auto& table = detached_.requestTable();
    // An empty table means no scan has delivered yet, so the orphans found earlier are kept
    // instead of vanishing for a moment.
    if (table.empty())
        return;
    auto subordinates = subordinatePanes(*in.paneToken, in.links);
    std::set<std::string> tokens{*in.paneToken};
    std::map<std::string, std::string> titles;
    for (const auto& pane : subordinates) {
        tokens.insert(pane.token);
        titles.emplace(pane.token, pane.title);
    }
    const std::set<pid_t> windowed = in.windowedApps ? in.windowedApps() : std::set<pid_t>{};
    std::set<pid_t> excluding, excludingSubtrees;
    for (const auto& [pid, entry] : table) {
        if (!entry.token || !tokens.contains(*entry.token))
            continue;
        // Chooses how far each token holder is hidden. One without a classification is left out
        // alone, so its children can still be picked; the subtree kind and processes with windows
        // take their descendants with them; the node kind is again left out alone.
        if (!entry.infrastructure)
            excluding.insert(pid);
        else if (*entry.infrastructure == InfraKind::subtree || windowed.contains(pid))
            excludingSubtrees.insert(pid);
        else if (*entry.infrastructure == InfraKind::node)
            excluding.insert(pid);
        else if (entry.start && secondsBetween(in.now, *entry.start) < static_cast<double>(youngProcessAge.count()))
            excluding.insert(pid);  // left out until it has lived a while
    }
    // The shell of a subordinate pane is hidden, but what runs below it can still be listed.
    for (const auto& pane : subordinates)
        if (pane.shellPid > 0)
            excluding.insert(pane.shellPid);
    auto picks = detachedProcesses(tokens, in.agentPid, table, excluding, excludingSubtrees, in.paneShellPid);
    std::vector<OrphanProc> next;
    for (const auto& pick : picks) {
        auto it = table.find(pick.pid);
        if (it == table.end() || !it->second.argv || it->second.argv->empty())
            continue;
        const auto& argv = *it->second.argv;
        // Only the program loses its folder: "/usr/bin/python3 a.py" becomes "python3 a.py", while
        // the command field keeps the full path.
        std::string title = baseNameOf(argv[0]);
        for (std::size_t i = 1; i < argv.size(); ++i)
            title += " " + argv[i];
        title = cardTitle(title);
        // Only the top of a detached group from another pane is marked with that pane's title.
        // Dereferencing the token holds because detachedProcesses() picks token holders only.
        if (pick.depth == 0 && it->second.token != in.paneToken)
            if (auto pane = titles.find(*it->second.token); pane != titles.end())
                title = "\xE2\x9A\x99 " + stripControlAndBidi(pane->second) + " \xE2\x80\xBA " + title;
        next.push_back(OrphanProc{.pid = pick.pid, .ppid = pick.ppid, .depth = pick.depth, .title = title,
                                  .command = joinArgs(argv), .startedAt = pick.start,
                                  .startTicks = it->second.startTicks,
                                  .agent = ProcessClassification::processAgent(argv)});
    }
    if (next == orphanProcs)
        return;
    // Compared by pid, so a detached process is logged when it first turns up and not again when
    // only its title or its neighbours change.
    std::unordered_set<pid_t> old;
    for (const auto& o : orphanProcs)
        old.insert(o.pid);
    for (const auto& o : next)
        if (o.depth == 0 && !old.contains(o.pid))
            TWDebugLog::log("tree: detached proc pid=" + std::to_string(o.pid) + " ppid=" + std::to_string(o.ppid) +
                            " " + prefixCodePoints(o.title, 80));
    orphanProcs = std::move(next);
}

ProcessTree ProcessCardScan::processTree(const std::vector<ChildProc>& procs, const std::set<std::string>& subagentIDs) {
    std::map<std::string, const ChildProc*> byId;
    for (const auto& card : procs)
        byId[card.id] = &card;
    ProcessTree tree;
    for (const auto& card : procs) {
        std::string key = "proc-" + card.id;
        // The process parent takes precedence over the owning subagent, and is accepted only if it
        // started no later than the child. A "pid-50" card started at 12:10 cannot be the parent
        // of one started at 12:05; the pid was reused. Unknown times on either side let the link
        // stand.
        if (card.parentID && *card.parentID != card.id) {
            if (auto it = byId.find(*card.parentID); it != byId.end()) {
                auto parentStart = it->second->startedAt.value_or(distantPast());
                auto ownStart = card.startedAt.value_or(WallTime::max());
                if (parentStart <= ownStart) {
                    tree.parent[key] = "proc-" + *card.parentID;
                    continue;
                }
            }
        }
        if (card.owner && subagentIDs.contains(*card.owner))
            tree.parent[key] = "sub-" + *card.owner;
        else
            tree.parent.erase(key);
    }
    // The keys are copied because links are erased during the walk. With a under b and b under a,
    // the walk from a meets a again and drops a's link; b then hangs below a, and a is a root.
    std::vector<std::string> keys;
    for (const auto& [key, parent] : tree.parent)
        keys.push_back(key);  // std::map: ascending order
    for (const auto& start : keys) {
        std::set<std::string> met{start};
        std::string at = start;
        for (;;) {
            auto it = tree.parent.find(at);
            if (it == tree.parent.end())
                break;
            if (met.contains(it->second)) {
                tree.parent.erase(start);
                break;
            }
            met.insert(it->second);
            at = it->second;
        }
    }
    return tree;
}

std::vector<std::vector<ChildProc>> ProcessTree::descendantColumns(const std::vector<ChildProc>& procs,
                                                                   const std::vector<std::string>& rootKeys) const {
    std::map<std::string, std::vector<ChildProc>> groups;
    for (const auto& card : procs)
        if (auto it = parent.find("proc-" + card.id); it != parent.end())
            groups[it->second].push_back(card);
    std::vector<std::vector<ChildProc>> columns;
    std::vector<std::string> keys = rootKeys;
    // Each column holds the children of the one before: with a under the root and b under a, the
    // result is {a}, {b}. The guard allows one more round than there are cards, so even looping
    // links end.
    for (std::size_t guard = 0; guard <= procs.size(); ++guard) {
        std::vector<ChildProc> column;
        for (const auto& key : keys)
            if (auto it = groups.find(key); it != groups.end())
                column.insert(column.end(), it->second.begin(), it->second.end());
        if (column.empty())
            break;
        keys.clear();
        for (const auto& card : column)
            keys.push_back("proc-" + card.id);
        columns.push_back(std::move(column));
    }
    return columns;
}

// Asks the process to end, then forces it after a grace period. Cards without a pid, such as tool
// shells, are ignored. The outcome says what was signalled, not that it has exited.
ProcessCardScan::StopOutcome ProcessCardScan::stop(const ChildProc& card, const Scheduler& scheduler) {
    if (ended || !card.pid) return StopOutcome::ignored;
    const pid_t pid = *card.pid;
    // The pidfd pins the process we checked; signals through it can never
    // reach a process that took over the pid afterwards.
    auto pidfd = std::make_shared<tarnwick::base::UniqueFd>(pidfdOpen(pid));
    // Read after the pidfd is opened: if the pid still has the card's start ticks now, the pidfd
    // opened before it refers to that same process. In the other order the pid could change hands
    // in between.
    auto record = ProcessInspector::statRecord(pid);
    if (pidfd->get() < 0 || !record || !card.startTicks || record->startTicks != *card.startTicks) {
        TWDebugLog::log("tree: stop pid=" + std::to_string(pid) + " refused (not the card's process)");
        return StopOutcome::refused;
    }
    // Only a process that is signalled reads as stopping: a refused copy
    // leaves its card as it was.
    for (auto& published : procs)
        if (published.id == card.id) published.stopping = true;
    const std::uint64_t ticks = record->startTicks;
    pid_t pgid = ::getpgid(pid);
    // Only a group leader takes its group along. Pid 700 in group 700 is stopped with its
    // children; in group 650 it is signalled alone, because that group belongs to others, possibly
    // the agent.
    bool group = pgid > 0 && pgid == pid;
    if (group) {
        // killpg() works by number and not through the pidfd, so the process is confirmed to be
        // there just before.
        if (pidfdSignal(pidfd->get(), 0))
            ::killpg(pid, SIGTERM);
    } else {
        pidfdSignal(pidfd->get(), SIGTERM);
    }
    TWDebugLog::log("tree: stop pid=" + std::to_string(pid) + " pgid=" + std::to_string(pgid) +
                    " group=" + (group ? "true" : "false"));
    // Captures values and a shared pidfd but neither the scan nor the card, so it can run after
    // both are gone. The descriptor stays open until the last copy of the check is destroyed.
    auto check = [pid, pidfd, ticks, group] {
        if (!pidfdSignal(pidfd->get(), 0))
            return;  // gone
        auto now = ProcessInspector::statRecord(pid);
        // A zombie still answers signal 0 although it has already exited, so its state is looked
        // at as well.
        if (!now || now->startTicks != ticks || now->zombie())
            return;
        // The group is read again because the process may have moved to another one during the
        // grace period.
        if (group && ::getpgid(pid) == pid)
            ::killpg(pid, SIGKILL);
        else
            pidfdSignal(pidfd->get(), SIGKILL);
        TWDebugLog::log("tree: SIGKILL pid=" + std::to_string(pid));
    };
    auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(stopGrace);
    // A caller's scheduler takes the place of the Qt timer, which needs the application's event
    // loop to fire.
    if (scheduler)
        scheduler(grace, check);
    else
        QTimer::singleShot(grace, QCoreApplication::instance(), check);
    return group ? StopOutcome::group : StopOutcome::process;
}

}  // namespace tarnwick
