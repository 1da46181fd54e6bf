// The pane registry and the relay observation of the state bridge: preparing
// and releasing panes, the reader threads, the relay events.
#include "Tarnwick/Core/Codex/CodexStateBridge.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexAppServices.h"
#include "Tarnwick/Core/Codex/CodexRelaySupervisor.h"

namespace tarnwick {

using codexproto::CodexRelayProto;
using Kind = CodexRelayProto::Event::Kind;

namespace {

std::optional<CodexStateBridge::Services>& configuredServices() {
    static std::optional<CodexStateBridge::Services> services;
    return services;
}

std::string parentDir(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

CodexStateBridge::CodexStateBridge(Services s) : services_(std::move(s)) {
    if (!services_.enabled)
        services_.enabled = [] { return AppSettingsAppServerSetting().codexAppServer(); };
    if (!services_.ensureServer)
        services_.ensureServer = [](const CodexHome& h, double t) {
            return CodexAppServerSupervisor::forHome(h).ensureRunning(t);
        };
    if (!services_.serverSocket)
        services_.serverSocket = [](const CodexHome& h) { return CodexAppServerSupervisor::forHome(h).socketPath(); };
    if (!services_.serverGeneration)
        services_.serverGeneration = [](const CodexHome& h) {
            return static_cast<std::int64_t>(CodexAppServerSupervisor::forHome(h).generation());
        };
    if (!services_.observerGeneration)
        services_.observerGeneration = [](const CodexHome& h) { return CodexObserverClient::forHome(h).generation(); };
    if (!services_.observerConnected)
        services_.observerConnected = [](const CodexHome& h) { return CodexObserverClient::forHome(h).connected(); };
    if (!services_.ensureObserver)
        services_.ensureObserver = [](const CodexHome& h) { CodexObserverClient::forHome(h).ensureRunning(); };
    if (!services_.ensureRelay)
        services_.ensureRelay = [](const std::string& pane, const std::string& dir) {
            return CodexRelaySupervisor::shared().ensureRelay(pane, dir);
        };
    if (!services_.killRelay)
        services_.killRelay = [](const std::string& pane, const std::string& dir) {
            CodexRelaySupervisor::shared().kill(pane, dir);
        };
    if (!services_.accounts) services_.accounts = std::make_shared<CodexAccountStore::Dirs>();
    if (!services_.threadRead)
        services_.threadRead = [](const std::string& socket, const std::string& threadId) {
            return CodexAppServerRPC::threadRead(socket, threadId);
        };
    if (!services_.now)
        services_.now = [] { return Clock::now(); };
    if (!services_.schedule)
        services_.schedule = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
            // The bridge as the timer's context: a retry never outlives it.
            QPointer<CodexStateBridge> self(this);
            QTimer::singleShot(delay, this, [self, fn = std::move(fn)] {
                if (self)
                    fn();
            });
        };
    if (!services_.startReaderThread)
        services_.startReaderThread = [this](const std::string& path, const std::string& paneID, std::int64_t gen) {
            auto handle = std::make_shared<ReaderHandle>();
            {
                std::lock_guard lock(workers_->mutex);
                workers_->readers.emplace(paneID, handle);
                ++workers_->running;
            }
            std::thread([this, path, paneID, gen, handle] { runReader(path, paneID, gen, handle); }).detach();
        };
}

CodexStateBridge::~CodexStateBridge() {
    std::unique_lock lock(workers_->mutex);
    workers_->closing = true;
    for (auto& [pane, handle] : workers_->readers) {
        handle->cancelled = true;
        if (handle->fd >= 0)
            ::shutdown(handle->fd, SHUT_RDWR);
    }
    workers_->done.wait(lock, [this] { return workers_->running == 0; });
}

void CodexStateBridge::configure(Services services) {
    configuredServices() = std::move(services);
}

CodexStateBridge& CodexStateBridge::shared() {
    static CodexStateBridge* bridge = new CodexStateBridge(configuredServices().value_or(Services{}));
    return *bridge;
}

std::string CodexStateBridge::shortPaneName(const std::string& paneID) {
    std::string out;
    for (char c : paneID) {
        if (c == '-')
            continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (out.size() == 8)
            break;
    }
    return out;
}

const CodexStateBridge::Entry* CodexStateBridge::entry(const std::string& paneID) const {
    auto it = entries_.find(paneID);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::string> CodexStateBridge::prepareRemote(const std::string& paneID) {
    if (!services_.enabled())
        return std::nullopt;
    if (auto it = entries_.find(paneID); it != entries_.end())
        return it->second.relaySock;
    auto socket = services_.ensureServer(CodexHome{}, serverTimeout);
    if (!socket)
        return std::nullopt;
    const std::string dir = parentDir(*socket);
    const std::string pane = shortPaneName(paneID);
    if (!CodexRelayProto::isSafePaneId(pane))
        return std::nullopt;
    auto relaySock = services_.ensureRelay(pane, dir);
    if (!relaySock)
        return std::nullopt;
    entries_[paneID] = Entry{.relaySock = *relaySock, .pane = pane, .dir = dir};
    services_.ensureObserver(CodexHome{});
    if (auto up = CodexRelayProto::readUpstream(dir, pane))
        if (auto home = CodexHome::fromSocket(*up, dir, *services_.accounts); home && home->rawDir) {
            (void)services_.ensureServer(*home, serverTimeout);
            services_.ensureObserver(*home);
        }
    startReader(paneID);
    TWDebugLog::log("codex bridge: relay 用意 pane=" + pane + " sock=" + *relaySock);
    return relaySock;
}

void CodexStateBridge::shutDownReaders(const std::string& paneID) {
    std::lock_guard lock(workers_->mutex);
    auto [first, last] = workers_->readers.equal_range(paneID);
    for (auto it = first; it != last; ++it) {
        it->second->cancelled = true;
        if (it->second->fd >= 0)
            ::shutdown(it->second->fd, SHUT_RDWR);
    }
}

void CodexStateBridge::release(const std::string& paneID, bool killRelay) {
    auto it = entries_.find(paneID);
    if (it == entries_.end())
        return;
    Entry e = std::move(it->second);
    entries_.erase(it);
    seedLastAt_.erase(paneID);
    // A relay that survives (kept while the application quits) must not keep
    // a thread and a descriptor per released pane.
    shutDownReaders(paneID);
    if (!killRelay)
        return;
    services_.killRelay(e.pane, e.dir);
    for (const auto& name : {CodexRelayProto::upstreamFileName(e.pane), CodexRelayProto::homeFileName(e.pane)})
        if (name)
            ::unlink((e.dir + "/" + *name).c_str());
}

void CodexStateBridge::startReader(const std::string& paneID) {
    auto it = entries_.find(paneID);
    if (it == entries_.end())
        return;
    const std::int64_t gen = ++it->second.readerGen;
    auto name = CodexRelayProto::observerSocketName(it->second.pane);
    services_.startReaderThread(it->second.dir + "/" + name.value_or(""), paneID, gen);
}

void CodexStateBridge::runReader(const std::string& path, const std::string& paneID, std::int64_t gen,
                                 std::shared_ptr<ReaderHandle> handle) {
    auto post = [this](std::function<void()> fn) {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    };
    int fd = CodexRelaySupervisor::connectUnix(path);
    bool cancelled = false;
    {
        std::lock_guard lock(workers_->mutex);
        cancelled = handle->cancelled;
        if (!cancelled)
            handle->fd = fd;
    }
    if (fd >= 0 && !cancelled) {
        std::string pending;
        char chunk[readChunk];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
                std::string_view line(pending.data() + start, nl - start);
                if (line.empty())
                    continue;
                if (auto event = Event::decode(line))
                    post([this, paneID, gen, ev = std::move(*event)] { handleRelayEvent(paneID, gen, ev); });
            }
            pending.erase(0, start);
            if (pending.size() > maxPendingBytes)
                break;
        }
    }
    {
        std::lock_guard lock(workers_->mutex);
        handle->fd = -1;
        for (auto it = workers_->readers.begin(); it != workers_->readers.end(); ++it)
            if (it->second == handle) {
                workers_->readers.erase(it);
                break;
            }
    }
    if (fd >= 0)
        ::close(fd);
    post([this, paneID, gen] { readerEnded(paneID, gen); });
    std::lock_guard lock(workers_->mutex);
    --workers_->running;
    workers_->done.notify_all();
}

void CodexStateBridge::readerEnded(const std::string& paneID, std::int64_t gen) {
    auto it = entries_.find(paneID);
    if (it == entries_.end() || it->second.readerGen != gen)
        return;
    Entry& e = it->second;
    e.tuiConnected = false;
    e.relayVersion.reset();
    double delay = std::min(e.retryDelay, maxRetryDelay);
    e.retryDelay = std::min(2 * delay, maxRetryDelay);
    recomputeAuthority(paneID);
    scheduleReaderRetry(paneID, delay);
}

void CodexStateBridge::scheduleReaderRetry(const std::string& paneID, double delaySeconds) {
    auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(delaySeconds * 1000));
    services_.schedule(ms, [this, paneID] {
        auto it = entries_.find(paneID);
        if (it == entries_.end())
            return;
        if (services_.ensureRelay(it->second.pane, it->second.dir)) {
            startReader(paneID);
            return;
        }
        double next = 2.0;
        if (auto again = entries_.find(paneID); again != entries_.end()) {
            next = std::min(2 * again->second.retryDelay, maxRetryDelay);
            again->second.retryDelay = next;
        }
        scheduleReaderRetry(paneID, next);
    });
}

void CodexStateBridge::adoptUpstreamHome(Entry& e) {
    e.home = e.upstream ? CodexHome::fromSocket(*e.upstream, e.dir, *services_.accounts) : std::nullopt;
    if (e.home && e.home->rawDir) {
        (void)services_.ensureServer(*e.home, serverTimeout);
        services_.ensureObserver(*e.home);
    }
}

void CodexStateBridge::applyHello(Entry& e, const std::string& paneID, const Event& event, bool& stop) {
    const std::int64_t version = event.v.value_or(1);
    const auto previous = e.relayVersion;
    e.relayVersion = version;
    const std::string cur = std::to_string(currentRelayVersion);
    if (version <= 2 && previous != version)
        TWDebugLog::log("codex bridge: 旧 relay v" + std::to_string(version) + "(現行 v" + cur + ")pane=" + e.pane +
                        " tui=" + (event.connected.value_or(false) ? "true" : "false") +
                        " — TUI 終了まで表示は TUI 観測に依存");
    if (event.v && version >= 4) {
        TWDebugLog::log("codex bridge: relay v" + std::to_string(version) + " > v" + cur + " — 作り直し pane=" +
                        e.pane);
        e.readerGen += 1;
        entries_[paneID] = e;
        services_.killRelay(e.pane, e.dir);
        scheduleReaderRetry(paneID, 1.0);
        stop = true;
        return;
    }
    e.retryDelay = 1.0;
    e.tuiConnected = event.connected.value_or(false);
    e.tuiGen = event.gen;
    if (!e.tuiConnected && event.gen)
        e.closedConfirmedGen = event.gen;
    e.threadId = event.threadId;
    e.requested = event.requested;
    if (!event.v || version <= 1) {
        e.boundByRequest = false;
        e.upstream.reset();
        e.home = CodexHome{};
        return;
    }
    e.boundByRequest = event.threadId.has_value();
    if (event.upstream) {
        e.upstream = event.upstream;
    } else if (e.tuiConnected) {
        e.upstream.reset();
        e.home.reset();
        return;
    } else {
        e.upstream = CodexRelayProto::defaultUpstream(e.dir);
    }
    adoptUpstreamHome(e);
}

void CodexStateBridge::handleRelayEvent(const std::string& paneID, std::int64_t gen, const Event& event) {
    auto it = entries_.find(paneID);
    if (it == entries_.end() || it->second.readerGen != gen)
        return;
    Entry e = it->second;
    const Authority before = e.authority;
    switch (event.type) {
    case Kind::hello: {
        bool stop = false;
        applyHello(e, paneID, event, stop);
        if (stop)
            return;
        break;
    }
    case Kind::tuiOpened:
        e.tuiConnected = true;
        e.tuiGen = event.gen;
        e.threadId.reset();
        e.boundByRequest = false;
        if (!e.relayVersion || *e.relayVersion <= 1) {
            e.requested.reset();
        } else {
            e.requested = 0;
            e.upstream = event.upstream;
            adoptUpstreamHome(e);
        }
        break;
    case Kind::tuiClosed:
        e.tuiConnected = false;
        if (event.gen)
            e.closedConfirmedGen = event.gen;
        if (e.relayVersion && *e.relayVersion <= 2) {
            TWDebugLog::log("codex bridge: relay v" + std::to_string(*e.relayVersion) + " を更新 pane=" + e.pane +
                            "(TUI 終了後)");
            e.readerGen = gen + 1;
            entries_[paneID] = e;
            recomputeAuthority(paneID);
            services_.killRelay(e.pane, e.dir);
            scheduleReaderRetry(paneID, 0.5);
            return;
        }
        break;
    case Kind::threadBound:
        if (event.threadId) {
            e.threadId = event.threadId;
            e.boundByRequest = e.relayVersion && *e.relayVersion > 1;
        }
        break;
    case Kind::threadUnbound:
        if (!e.threadId) {
            if (!event.threadId)
                e.boundByRequest = false;
        } else if (event.threadId == e.threadId) {
            e.threadId.reset();
            e.boundByRequest = false;
        }
        break;
    case Kind::threadRequested:
        if (!e.requested)
            e.requested = 1;
        else if (*e.requested >= 0)
            *e.requested += 1;
        break;
    case Kind::observationLost:
        e.requested = -1;
        break;
    }
    entries_[paneID] = e;
    recomputeAuthority(paneID);
    if (before.kind == Authority::Kind::awaiting && e.tuiConnected && e.relayVersion && *e.relayVersion >= 3 &&
        e.boundByRequest && e.requested && *e.requested >= 0)
        requestStatusSeed(paneID);
}

std::optional<std::string> CodexStateBridge::threadId(const std::string& paneID) const {
    auto e = entry(paneID);
    return e ? e->threadId : std::nullopt;
}

std::optional<std::string> CodexStateBridge::connectedThreadId(const std::string& paneID) const {
    auto e = entry(paneID);
    return e && e->tuiConnected ? e->threadId : std::nullopt;
}

std::vector<CodexStateBridge::Candidate> CodexStateBridge::candidates() const {
    std::vector<Candidate> out;
    out.reserve(entries_.size());
    for (const auto& [pane, e] : entries_)
        out.push_back({.paneID = pane, .threadId = e.threadId, .tuiConnected = e.tuiConnected});
    return out;
}

bool CodexStateBridge::tuiConnected(const std::string& paneID) const {
    auto e = entry(paneID);
    return e && e->tuiConnected;
}

std::optional<CodexHome> CodexStateBridge::home(const std::string& paneID) const {
    auto e = entry(paneID);
    return e ? e->home : std::nullopt;
}

std::optional<std::string> CodexStateBridge::relaySocket(const std::string& paneID) const {
    auto e = entry(paneID);
    return e ? std::optional(e->relaySock) : std::nullopt;
}

std::optional<std::string> CodexStateBridge::upstream(const std::string& paneID) const {
    auto e = entry(paneID);
    return e ? e->upstream : std::nullopt;
}

std::optional<std::string> CodexStateBridge::paneID(const std::string& boundToThread) const {
    std::vector<Candidate> candidates;
    for (const auto& [id, e] : entries_)
        candidates.push_back({id, e.threadId, e.tuiConnected});
    return selectBoundPane(boundToThread, candidates);
}

std::optional<std::string> CodexStateBridge::selectBoundPane(const std::optional<std::string>& threadId,
                                                             const std::vector<Candidate>& candidates) {
    if (!threadId || threadId->empty())
        return std::nullopt;
    std::vector<const Candidate*> bound, connected;
    for (const auto& c : candidates)
        if (c.threadId == threadId) {
            bound.push_back(&c);
            if (c.tuiConnected)
                connected.push_back(&c);
        }
    const auto& chosen = connected.empty() ? bound : connected;
    if (chosen.size() != 1)
        return std::nullopt;
    return chosen.front()->paneID;
}

}  // namespace tarnwick
