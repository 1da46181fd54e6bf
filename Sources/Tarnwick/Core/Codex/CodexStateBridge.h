#pragma once
// The application's record of which Codex thread each pane's terminal UI is
// bound to. It prepares a pane's relay, reads the relay's observer events on
// one reader thread per pane, folds them into the pane's entry, keeps the
// thread statuses the app-server observers report per home, and from both
// computes how far a pane's status can be trusted (its authority). It also
// seeds a missing status with "thread/read" and points a pane's relay at
// another home's app-server.
//
// Main thread: every member. Reader threads and seed threads only post back
// (queued calls carrying the reader's generation, so stale work is dropped).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <QObject>

#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"
#include "Tarnwick/Core/Codex/Client/CodexAppServerRPC.h"
#include "Tarnwick/Core/Codex/Client/CodexHome.h"
#include "Tarnwick/Core/Codex/CodexObserverClient.h"
#include "TarnwickBase/Result.h"
#include "TarnwickCodexProto/CodexRelayProto.h"

namespace tarnwick {

class CodexStateBridge : public QObject, public CodexObserverSink {
public:
    using Event = codexproto::CodexRelayProto::Event;
    using ThreadStatus = CodexAppServer::ThreadStatus;
    using Clock = std::chrono::steady_clock;

    struct Authority {
        enum class Kind { unavailable, awaiting, authoritative };
        Kind kind = Kind::unavailable;
        std::int64_t serverGen = 0;
        std::int64_t connGen = 0;
        std::string threadId{};        // authoritative only
        ThreadStatus status{};         // authoritative only
        bool operator==(const Authority&) const = default;

        static Authority unavailable() { return {}; }
        static Authority awaiting(std::int64_t serverGen, std::int64_t connGen) {
            return {Kind::awaiting, serverGen, connGen, {}, {}};
        }
        static Authority authoritative(std::int64_t serverGen, std::int64_t connGen, std::string threadId,
                                       ThreadStatus status) {
            return {Kind::authoritative, serverGen, connGen, std::move(threadId), std::move(status)};
        }
    };

    struct ThreadState {
        enum class Kind { unresolved, bound, noThread };
        Kind kind = Kind::noThread;
        std::string reason{};    // unresolved
        std::string threadId{};  // bound
        bool operator==(const ThreadState&) const = default;
    };

    struct Entry {
        std::string relaySock;
        std::string pane;
        std::string dir;
        std::optional<std::string> threadId{};
        bool tuiConnected = false;
        Authority authority{};
        std::int64_t readerGen = 0;
        double retryDelay = 1.0;
        std::optional<std::int64_t> relayVersion{};
        std::optional<std::string> upstream{};
        std::optional<CodexHome> home{};
        std::optional<std::int64_t> requested{};
        bool boundByRequest = false;
        std::optional<std::string> desiredUpstream{};
        std::optional<std::int64_t> tuiGen{};
        std::optional<std::int64_t> closedConfirmedGen{};
    };

    struct Candidate {
        std::string paneID;
        std::optional<std::string> threadId;
        bool tuiConnected = false;
    };

    // What the bridge asks of the rest of the Codex plumbing; empty members
    // take the application's own (the supervisors, the observer clients, the
    // relay supervisor, the account registry). Main thread, except threadRead.
    struct Services {
        std::function<bool()> enabled;
        std::function<std::optional<std::string>(const CodexHome&, double timeout)> ensureServer;
        std::function<std::optional<std::string>(const CodexHome&)> serverSocket;
        std::function<std::int64_t(const CodexHome&)> serverGeneration;
        std::function<std::int64_t(const CodexHome&)> observerGeneration;
        std::function<bool(const CodexHome&)> observerConnected;
        std::function<void(const CodexHome&)> ensureObserver;
        std::function<std::optional<std::string>(const std::string& pane, const std::string& dir)> ensureRelay;
        std::function<void(const std::string& pane, const std::string& dir)> killRelay;
        std::shared_ptr<const CodexAccountDirs> accounts;
        // Runs on a seed thread.
        std::function<base::Result<std::optional<CodexAppServerRPC::ThreadInfo>>(const std::string& socket,
                                                                                const std::string& threadId)>
            threadRead;
        std::function<Clock::time_point()> now;
        // Runs `fn` on the main thread after `delay` (retries).
        std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> schedule;
        // Starts the reader of a pane's observer socket; tests replace it and
        // feed handleRelayEvent themselves.
        std::function<void(const std::string& path, const std::string& paneID, std::int64_t gen)> startReaderThread;
    };

    static constexpr double serverTimeout = 8.0;
    static constexpr std::int64_t currentRelayVersion = codexproto::CodexRelayProto::version;
    static constexpr double maxRetryDelay = 15.0;
    static constexpr std::chrono::seconds seedInterval{5};
    // The reader reads in chunks of this size; a line longer than the event
    // limit without a newline ends it.
    static constexpr std::size_t readChunk = 16384;
    static constexpr std::size_t maxPendingBytes = 65536;
    // Threads the observer reported but no pane is bound to are kept up to
    // this many per home (the most recent), so a long-lived server's
    // unrelated threads cannot grow the table for ever.
    static constexpr std::size_t maxUnboundStatuses = 256;

    explicit CodexStateBridge(Services services = {});
    ~CodexStateBridge() override;

    static void configure(Services services);
    static CodexStateBridge& shared();

    // The pane's relay TUI socket, the relay started first; nothing when off
    // or when anything fails (the pane then runs codex without the relay).
    std::optional<std::string> prepareRemote(const std::string& paneID);
    void release(const std::string& paneID, bool killRelay);

    std::optional<std::string> threadId(const std::string& paneID) const;
    std::optional<std::string> connectedThreadId(const std::string& paneID) const;
    bool tuiConnected(const std::string& paneID) const;
    std::optional<CodexHome> home(const std::string& paneID) const;
    std::optional<std::string> relaySocket(const std::string& paneID) const;
    std::optional<std::string> upstream(const std::string& paneID) const;
    std::optional<std::string> paneID(const std::string& boundToThread) const;
    // Every pane's entry as a candidate for selectBoundPane.
    std::vector<Candidate> candidates() const;
    static std::optional<std::string> selectBoundPane(const std::optional<std::string>& threadId,
                                                      const std::vector<Candidate>& candidates);

    // Thread statuses and authority.
    void applyGlobalObservation(const CodexAppServer::Observation& observation, const CodexHome& home,
                                std::int64_t gen) override;
    void observerLost(const CodexHome& home) override;
    Authority authority(const std::string& paneID) const;
    ThreadState threadState(const std::string& paneID) const;
    bool tuiClosedConfirmed(const std::string& paneID) const;
    bool otherPaneBinds(const std::string& threadId, const std::string& excluding) const;
    void requestStatusSeed(const std::string& paneID);
    std::optional<std::string> retarget(const std::string& paneID, const CodexHome& home);

    // The reader's deliveries (main thread); tests script them.
    void handleRelayEvent(const std::string& paneID, std::int64_t gen, const Event& event);
    void readerEnded(const std::string& paneID, std::int64_t gen);

    // For tests and the probe.
    const Entry* entry(const std::string& paneID) const;
    std::optional<ThreadStatus> storedStatus(const CodexHome& home, const std::string& threadId) const;
    std::size_t storedStatusCount(const CodexHome& home) const;
    std::size_t seedRecordCount() const { return seedLastAt_.size(); }
    bool seedInFlight(const std::string& paneID) const { return seedInFlight_.count(paneID) > 0; }

    // "3F2A9C1E-77B0-…" → "3f2a9c1e".
    static std::string shortPaneName(const std::string& paneID);
    static std::string describe(const Authority& authority);
    static std::string describe(const ThreadStatus& status);

private:
    void startReader(const std::string& paneID);
    void scheduleReaderRetry(const std::string& paneID, double delaySeconds);
    void recomputeAuthority(const std::string& paneID);
    void recomputePanes(const CodexHome& home, const std::string& threadId);
    void applyHello(Entry& e, const std::string& paneID, const Event& event, bool& stop);
    void adoptUpstreamHome(Entry& e);
    void storeStatus(const CodexHome& home, const std::string& threadId, const ThreadStatus& status);
    void dropUnboundStatuses(const std::string& homeKey);
    bool homeMatches(const Entry& e, const CodexHome& home) const;
    CodexHome effectiveHome(const Entry& e) const;
    bool observable(const Entry& e) const;
    void shutDownReaders(const std::string& paneID);

    Services services_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::map<std::string, ThreadStatus>> statusByHome_;
    // Per home key, the threads stored most recently first (bounds the table).
    std::map<std::string, std::deque<std::string>> statusOrder_;
    std::set<std::string> seedInFlight_;
    std::map<std::string, Clock::time_point> seedLastAt_;

    // The reader and seed threads: their sockets by pane (shut down on
    // release and at destruction) and how many still run (destruction waits
    // for them, since they post to this object).
    struct ReaderHandle {
        int fd = -1;
        bool cancelled = false;
    };
    struct Workers {
        std::mutex mutex;
        std::multimap<std::string, std::shared_ptr<ReaderHandle>> readers;
        int running = 0;
        std::condition_variable done;
        bool closing = false;
    };
    std::shared_ptr<Workers> workers_ = std::make_shared<Workers>();

    void runReader(const std::string& path, const std::string& paneID, std::int64_t gen,
                   std::shared_ptr<ReaderHandle> handle);

};

}  // namespace tarnwick
