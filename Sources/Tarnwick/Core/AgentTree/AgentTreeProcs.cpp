// Process cards: the agent's live process tree, read on the adapter thread
// and turned into cards by the scan on the next refresh.

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick {

void AgentTreeModel::scanProcs() {
    auto* pane = sourcePane_.data();
    auto& scan = *procScan_;
    auto current = now();
    // The scan works on copies of the model's tables and hands them back.
    scan.procs = procs_;
    scan.procOwners = {procOwners_.begin(), procOwners_.end()};
    scan.toolShells = {toolShells_.begin(), toolShells_.end()};
    scan.toolShellOrder = toolShellOrder_;
    scan.dismissed = {dismissed_.begin(), dismissed_.end()};
    scan.paneDismissedCards.clear();
    scan.returnPulses = {returnPulses_.begin(), returnPulses_.end()};
    scan.ended = ended_;

    ProcessScanInputs in;
    in.agentPid = agentPid_;
    in.agentKind = agentKind_;
    in.paneAlive = pane != nullptr;
    in.paneToken = pane ? pane->paneToken() : std::nullopt;
    in.paneShellPid = pane ? pane->shellPid() : 0;
    for (auto* other : services_.sidebarOrderedPanes()) {
        if (!other) continue;
        in.links.push_back(PaneLink{.token = other->paneToken(),
                                    .origin = other->originPaneToken(),
                                    .shellPid = other->shellPid(),
                                    .title = other->displayTitle()});
    }
    for (const auto& sub : subagents_) in.subagentIds.insert(sub.id);
    in.autoCloseDone = services_.autoCloseDone();
    in.windowedApps = services_.windowedApplications;
    in.now = current;
    // A snapshot of another agent (the pid moved since it was asked for) is
    // no reading of this one.
    in.processesRead = procSnapshotReady_ && procSnapshot_.root() == agentPid_;
    procSnapshotReady_ = false;
    scan.scanProcs(in);

    for (const auto& key : scan.dismissed) dismissed_.insert(key);
    if (pane) {
        for (const auto& key : scan.paneDismissedCards) pane->treeDismissedCards().insert(key);
    }
    toolShells_ = {scan.toolShells.begin(), scan.toolShells.end()};
    toolShellOrder_ = scan.toolShellOrder;
    procOwners_ = {scan.procOwners.begin(), scan.procOwners.end()};
    // Results read from the log during the scan stamped pulses of their own.
    Pulses pulses = returnPulses_;
    for (const auto& [key, at] : scan.returnPulses) {
        if (key.starts_with("proc-")) pulses[key] = at;
    }
    if (pulses != returnPulses_) publish(returnPulses_, std::move(pulses), &AgentTreeModel::returnPulsesChanged);
    if (scan.procs != procs_) publish(procs_, scan.procs, &AgentTreeModel::procsChanged);
    requestProcSnapshot();
}

void AgentTreeModel::requestProcSnapshot() {
    if (ended_ || agentPid_ <= 0 || procSnapshotReady_) return;
    if (now() - procScan_->lastProcScanAt < ProcessCardScan::freshScanInterval) return;
    // A busy queue drops the request; the next pass asks again.
    pid_t root = agentPid_;
    ProcessReader* live = &services_.processReader();
    runAdapterJob([root, live]() -> AdapterApply {
        auto snapshot = std::make_shared<ProcessSnapshot>(ProcessSnapshot::capture(root, *live));
        return [snapshot](AgentTreeModel& model) {
            if (model.ended_ || snapshot->root() != model.agentPid_) return;
            model.procSnapshot_ = std::move(*snapshot);
            model.procSnapshotReady_ = true;
            model.kickRefresh();
        };
    });
}

ProcessCardScan::StopOutcome AgentTreeModel::stop(const ChildProc& card) {
    auto& scan = *procScan_;
    scan.procs = procs_;
    scan.ended = ended_;
    auto outcome = scan.stop(card, services_.schedule);
    if (scan.procs != procs_) publish(procs_, scan.procs, &AgentTreeModel::procsChanged);
    return outcome;
}

}  // namespace tarnwick
