// The thread statuses, authority, thread state, status seeds and retargeting
// of the state bridge.
#include <algorithm>
#include <thread>

#include <QMetaObject>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "TarnwickBase/AtomicFile.h"

namespace tarnwick {

using codexproto::CodexRelayProto;
using ObservationKind = CodexAppServer::Observation::Kind;
using StatusKind = CodexAppServer::ThreadStatus::Kind;

std::string CodexStateBridge::describe(const ThreadStatus& status) {
    std::string text;
    switch (status.kind) {
    case StatusKind::unknown: text = "unknown(" + status.unknownType + ")"; break;
    case StatusKind::notLoaded: text = "notLoaded"; break;
    case StatusKind::idle: text = "idle"; break;
    case StatusKind::systemError: text = "systemError"; break;
    case StatusKind::active: text = "active"; break;
    }
    // The first flag opens the bracket and the last one closes it, so a single flag carries both
    // and an empty list adds nothing. An active status with flags a and b reads "active[a,b]".
    for (std::size_t i = 0; i < status.activeFlags.size(); ++i)
        text += (i == 0 ? "[" : ",") + status.activeFlags[i] + (i + 1 == status.activeFlags.size() ? "]" : "");
    return text;
}

std::string CodexStateBridge::describe(const Authority& a) {
    // Server generation 3 and connection generation 5 give "s3/c5". The text goes into the log,
    // where the short thread id further down is enough to tell threads apart; substr keeps an id
    // under 8 characters whole.
    const std::string gens = "s" + std::to_string(a.serverGen) + "/c" + std::to_string(a.connGen);
    switch (a.kind) {
    case Authority::Kind::unavailable: return "unavailable";
    case Authority::Kind::awaiting: return "awaiting(" + gens + ")";
    case Authority::Kind::authoritative:
        return "authoritative(" + gens + " " + a.threadId.substr(0, 8) + " " + describe(a.status) + ")";
    }
    return {};
}

CodexHome CodexStateBridge::effectiveHome(const Entry& e) const {
    return e.home.value_or(CodexHome{});
}

bool CodexStateBridge::homeMatches(const Entry& e, const CodexHome& home) const {
    return effectiveHome(e).rawDir == home.rawDir;
}

// Whether the observer's statuses may be applied to this pane. The thread must have been bound by
// a request seen through a version 3 or later relay, with a request count that is present and not
// negative. The last term refuses an entry that has an upstream but no known home: effectiveHome
// would put the default home in its place, and the status could then come from another server's
// table.
bool CodexStateBridge::observable(const Entry& e) const {
    return e.relayVersion && *e.relayVersion >= 3 && e.boundByRequest && e.requested && *e.requested >= 0 &&
           e.tuiConnected && !(!e.home && e.upstream);
}

void CodexStateBridge::applyGlobalObservation(const CodexAppServer::Observation& observation, const CodexHome& home,
                                              std::int64_t gen) {
    // An observation carries the generation of the connection it came from. One that arrives after
    // the observer has moved on is dropped, so it cannot refill the tables that observerLost
    // cleared.
    if (gen != services_.observerGeneration(home))
        return;
    if (!observation.threadId)
        return;
    const std::string& thread = *observation.threadId;
    switch (observation.kind) {
    case ObservationKind::threadStatus:
        if (observation.status)
            storeStatus(home, thread, *observation.status);
        recomputePanes(home, thread);
        break;
    case ObservationKind::threadClosed: {
        // The status and its place in the order go together, because the pruning walks the order
        // and erases from the table. With the status gone, the recompute below takes a pane bound
        // to this thread back from authoritative to awaiting.
        auto table = statusByHome_.find(home.key());
        if (table != statusByHome_.end()) {
            table->second.erase(thread);
            auto& order = statusOrder_[home.key()];
            order.erase(std::remove(order.begin(), order.end(), thread), order.end());
        }
        recomputePanes(home, thread);
        break;
    }
    default:
        break;
    }
}

// Keeps the newest thread at the front of the order and each thread in it once: with b, a stored,
// a new status for a gives a, b. Pruning runs last, so the status just stored is the last
// candidate for removal.
void CodexStateBridge::storeStatus(const CodexHome& home, const std::string& threadId, const ThreadStatus& status) {
    const std::string key = home.key();
    statusByHome_[key][threadId] = status;
    auto& order = statusOrder_[key];
    order.erase(std::remove(order.begin(), order.end(), threadId), order.end());
    order.push_front(threadId);
    dropUnboundStatuses(key);
}

// The observer hears every connection's threads, not only the panes': keep
// what a pane is bound to and the most recent others.
void CodexStateBridge::dropUnboundStatuses(const std::string& homeKey) {
    auto& table = statusByHome_[homeKey];
    auto& order = statusOrder_[homeKey];
    std::set<std::string> bound;
    // An entry protects its thread even while its TUI is disconnected; only the thread id and the
    // home key count here.
    for (const auto& [id, e] : entries_)
        if (e.threadId && effectiveHome(e).key() == homeKey)
            bound.insert(*e.threadId);
    std::size_t unbound = 0;
    for (const auto& [thread, status] : table)
        unbound += bound.count(thread) ? 0 : 1;
    // Walks from the oldest end towards the newest and stops as soon as the limit is met. The
    // iterator steps back before it is read because end() holds no element, and erase returns the
    // position after the removed one, from which the next step back is right again. With order n,
    // b, x, y, where b is bound and two are over the limit, y goes first and then x.
    for (auto it = order.end(); unbound > maxUnboundStatuses && it != order.begin();) {
        --it;
        if (bound.count(*it))
            continue;
        table.erase(*it);
        it = order.erase(it);
        --unbound;
    }
}

// The statuses came from the lost connection, so they are erased before the recompute. In the
// other order, recomputeAuthority could still find one and leave a pane authoritative.
void CodexStateBridge::observerLost(const CodexHome& home) {
    statusByHome_.erase(home.key());
    statusOrder_.erase(home.key());
    std::vector<std::string> panes;
    for (const auto& [id, e] : entries_)
        if (homeMatches(e, home))
            panes.push_back(id);
    for (const auto& id : panes)
        recomputeAuthority(id);
}

void CodexStateBridge::recomputePanes(const CodexHome& home, const std::string& threadId) {
    std::vector<std::string> panes;
    for (const auto& [id, e] : entries_)
        panes.push_back(id);
    for (const auto& id : panes) {
        auto it = entries_.find(id);
        if (it != entries_.end() && it->second.threadId == threadId && homeMatches(it->second, home))
            recomputeAuthority(id);
    }
}

// Derives the pane's authority afresh from its entry, the current generations and the stored
// status, so callers change those first and then call this. A pane that is not observable is
// awaiting if it has a thread or a connected TUI, and unavailable otherwise.
void CodexStateBridge::recomputeAuthority(const std::string& paneID) {
    auto it = entries_.find(paneID);
    if (it == entries_.end())
        return;
    Entry& e = it->second;
    const CodexHome h = effectiveHome(e);
    const std::int64_t serverGen = services_.serverGeneration(h);
    const std::int64_t connGen = services_.observerGeneration(h);
    Authority next;
    if (!observable(e)) {
        next = (e.threadId || e.tuiConnected) ? Authority::awaiting(serverGen, connGen) : Authority::unavailable();
    } else {
        next = Authority::awaiting(serverGen, connGen);
        // Three things must hold together: a bound thread, a connected observer and a stored
        // status. If one is missing the pane stays awaiting, even when an earlier status is still
        // in the table.
        if (e.threadId && services_.observerConnected(h))
            if (auto status = storedStatus(h, *e.threadId))
                next = Authority::authoritative(serverGen, connGen, *e.threadId, *status);
    }
    // Most observations leave the value as it was; returning here keeps the log to real changes.
    if (next == e.authority)
        return;
    e.authority = next;
    TWDebugLog::log("codex bridge: authority → " + describe(next) + " pane=" + paneID.substr(0, 8));
}

std::optional<CodexStateBridge::ThreadStatus> CodexStateBridge::storedStatus(const CodexHome& home,
                                                                          const std::string& threadId) const {
    auto table = statusByHome_.find(home.key());
    if (table == statusByHome_.end())
        return std::nullopt;
    auto it = table->second.find(threadId);
    if (it == table->second.end())
        return std::nullopt;
    return it->second;
}

std::size_t CodexStateBridge::storedStatusCount(const CodexHome& home) const {
    auto table = statusByHome_.find(home.key());
    return table == statusByHome_.end() ? 0 : table->second.size();
}

CodexStateBridge::Authority CodexStateBridge::authority(const std::string& paneID) const {
    auto e = entry(paneID);
    return e ? e->authority : Authority::unavailable();
}

// The checks run from the relay inwards, and the first one that fails gives the reason. The order
// also guards the reads: relayVersion and requested are dereferenced only after they are known to
// be set.
CodexStateBridge::ThreadState CodexStateBridge::threadState(const std::string& paneID) const {
    auto unresolved = [](std::string reason) { return ThreadState{ThreadState::Kind::unresolved, std::move(reason)}; };
    auto e = entry(paneID);
    if (!e)
        return unresolved("relay なし");
    if (!e->relayVersion)
        return unresolved("relay 未応答");
    if (*e->relayVersion <= 2)
        return unresolved("relay v" + std::to_string(*e->relayVersion) + "(旧版 — codex を一度終了すると更新)");
    if (!e->tuiConnected)
        return unresolved("TUI 未接続");
    if (!e->requested || *e->requested < 0)
        return unresolved("観測不能(圧縮接続)");
    if (e->threadId && e->boundByRequest)
        return ThreadState{ThreadState::Kind::bound, {}, *e->threadId};
    // A thread id that no request has confirmed, or a nonzero request count without a thread,
    // means an answer is still due. With no thread, a count of 1 is unresolved, while a count of 0
    // goes on to noThread.
    if (e->threadId || *e->requested != 0)
        return unresolved("thread 要求の応答待ち");
    return ThreadState{ThreadState::Kind::noThread};
}

// Stricter than "not connected". If no TUI generation is recorded, a relay that has answered is
// proof enough; otherwise the confirmed close must be for the current generation, so a close
// confirmed for 3 does not count once the TUI is at 4.
bool CodexStateBridge::tuiClosedConfirmed(const std::string& paneID) const {
    auto e = entry(paneID);
    if (!e || e->tuiConnected)
        return false;
    if (!e->tuiGen)
        return e->relayVersion.has_value();
    return e->closedConfirmedGen && *e->closedConfirmedGen == *e->tuiGen;
}

bool CodexStateBridge::otherPaneBinds(const std::string& threadId, const std::string& excluding) const {
    for (const auto& [id, e] : entries_)
        if (id != excluding && e.threadId == threadId && e.tuiConnected)
            return true;
    return false;
}

// Fetches a status for a bound thread that has none stored yet. The blocking read runs on a worker
// thread, and its result is applied back on this object's thread. Here the home must be known; the
// default is not substituted.
void CodexStateBridge::requestStatusSeed(const std::string& paneID) {
    auto e = entry(paneID);
    if (!e || !e->threadId || !e->home)
        return;
    const CodexHome home = *e->home;
    const std::string thread = *e->threadId;
    if (storedStatus(home, thread) || seedInFlight_.count(paneID))
        return;
    const auto now = services_.now();
    // A second request exactly seedInterval after the first is still refused. The time is recorded
    // when a read starts, so a failed read also waits out the interval.
    if (auto last = seedLastAt_.find(paneID); last != seedLastAt_.end() && now - last->second <= seedInterval)
        return;
    auto socket = services_.serverSocket(home);
    if (!socket || !services_.observerConnected(home))
        return;
    const std::int64_t g = services_.observerGeneration(home);
    seedInFlight_.insert(paneID);
    seedLastAt_[paneID] = now;
    {
        // Counted before the thread starts, so anyone waiting for the count to reach zero cannot
        // miss a worker that is about to run.
        std::lock_guard lock(workers_->mutex);
        ++workers_->running;
    }
    // Copied out so that the worker calls its own function object and does not read services_ from
    // another thread.
    auto read = services_.threadRead;
    std::thread([this, read, socket = *socket, thread, paneID, home, g] {
        auto result = read(socket, thread);
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), thread, paneID, home, g] {
                // Cleared ahead of the early returns; otherwise one failed read would block all
                // later seeds for this pane.
                seedInFlight_.erase(paneID);
                if (!result || !*result || !(*result)->status)
                    return;
                // The read began under generation g. If the observer has dropped or reconnected
                // since, the answer is discarded.
                if (!services_.observerConnected(home) || services_.observerGeneration(home) != g)
                    return;
                // A live notification that came meanwhile wins over the seed.
                if (storedStatus(home, thread))
                    return;
                storeStatus(home, thread, *(*result)->status);
                recomputePanes(home, thread);
                TWDebugLog::log("codex bridge: status を thread/read で種付け " + thread.substr(0, 8) + " " +
                                describe(*(*result)->status));
            },
            Qt::QueuedConnection);
        // The count drops only after the result is posted, because posting uses this object. A
        // count of zero therefore means that no worker has a post left to make.
        std::lock_guard lock(workers_->mutex);
        --workers_->running;
        workers_->done.notify_all();
    }).detach();
}

// Points a pane with a closed TUI at another home's app-server and returns that server's socket,
// or nullopt when a step fails. The entry takes its new upstream only at the end, after the files
// are written and an old relay is replaced.
std::optional<std::string> CodexStateBridge::retarget(const std::string& paneID, const CodexHome& home) {
    auto it = entries_.find(paneID);
    if (it == entries_.end())
        return std::nullopt;
    const Entry original = it->second;
    if (original.tuiConnected) {
        TWDebugLog::log("codex bridge: retarget 拒否 — TUI 接続中 pane=" + original.pane);
        return std::nullopt;
    }
    auto socket = services_.ensureServer(home, serverTimeout);
    if (!socket) {
        TWDebugLog::log("codex bridge: retarget 失敗 — " + home.key() + " の app-server が上がらない");
        return std::nullopt;
    }
    services_.ensureObserver(home);
    // Being disconnected is not enough: the relay must have confirmed the close. This reads the
    // entry again, after the server start, which may have taken up to serverTimeout.
    if (!tuiClosedConfirmed(paneID)) {
        TWDebugLog::log("codex bridge: retarget 拒否 — TUI 終了を relay で確認できていない pane=" + original.pane);
        return std::nullopt;
    }
    const std::pair<std::optional<std::string>, std::string> files[] = {
        {CodexRelayProto::upstreamFileName(original.pane), *socket},
        {CodexRelayProto::homeFileName(original.pane), home.rawDir.value_or("")},
    };
    for (const auto& [name, content] : files) {
        if (!name)
            return std::nullopt;
        // A fresh 0600 temporary that follows no link, synced, then renamed.
        if (auto written = base::writeFileAtomically(original.dir + "/" + *name, content + "\n"); !written) {
            TWDebugLog::log("codex bridge: " + *name + " を書けず " + written.error().detail);
            return std::nullopt;
        }
    }
    // A relay of version 2 or lower is replaced, and its new reader starts only once ensureRelay
    // has succeeded. Newer relays, and those that have not reported a version, are left running.
    if (original.relayVersion && *original.relayVersion <= 2) {
        if (auto again = entries_.find(paneID); again != entries_.end())
            again->second.readerGen += 1;
        services_.killRelay(original.pane, original.dir);
        if (!services_.ensureRelay(original.pane, original.dir))
            return std::nullopt;
        startReader(paneID);
    }
    // Looked up again because the steps above may have changed the entry. If readerGen went from 5
    // to 6, writing back the copy taken at the start would return it to 5.
    auto current = entries_.find(paneID);
    Entry e = current != entries_.end() ? current->second : original;
    // What was learned about the old upstream no longer applies. With the request count unset,
    // observable() stays false until a new one is recorded.
    e.threadId.reset();
    e.requested.reset();
    e.boundByRequest = false;
    e.desiredUpstream = *socket;
    entries_[paneID] = e;
    recomputeAuthority(paneID);
    TWDebugLog::log("codex bridge: retarget pane=" + original.pane + " → " + home.key() + " " + *socket);
    return socket;
}

}  // namespace tarnwick
