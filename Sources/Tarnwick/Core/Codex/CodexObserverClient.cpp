/*
 * Runs one background loop per client: connect to the app-server's socket, send the introduction,
 * forward what is read until the connection ends, then try again. runLoop does the blocking work
 * on thread_ and crosses over with onMain when it needs a result and with post when it doesn't, so
 * with a Qt application running, generation_, connected_ and the sink are used on the thread that
 * owns context_. The mutex guards stopping_ and liveFd_, through which stop() interrupts the loop.
 * Clients from forHome sit in a registry keyed by home, and configure affects only those created
 * after it.
 */
#include "Tarnwick/Core/Codex/CodexObserverClient.h"

#include <sys/socket.h>

#include <future>
#include <unordered_map>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"

namespace tarnwick {

namespace {

using namespace std::chrono_literals;

std::optional<CodexObserverClient::Services>& configuredServices() {
    static std::optional<CodexObserverClient::Services> services;
    return services;
}

CodexObserverClient::Services withDefaults(CodexObserverClient::Services s) {
    if (!s.socketPath)
        s.socketPath = [](const CodexHome& home) { return CodexAppServerSupervisor::forHome(home).socketPath(); };
    if (!s.sink)
        s.sink = []() -> CodexObserverSink* { return &CodexStateBridge::shared(); };
    return s;
}

std::unordered_map<std::string, CodexObserverClient*>& registry() {
    static auto* clients = new std::unordered_map<std::string, CodexObserverClient*>();
    return *clients;
}

}  // namespace

// context_ belongs to the thread that constructs the client, and onMain and post treat that thread
// as the main one, so construct clients there.
CodexObserverClient::CodexObserverClient(CodexHome home, Services services)
    : home_(std::move(home)), services_(withDefaults(std::move(services))), context_(std::make_unique<QObject>()) {}

CodexObserverClient::~CodexObserverClient() {
    stop();
}

void CodexObserverClient::configure(Services services) {
    configuredServices() = std::move(services);
}

CodexObserverClient& CodexObserverClient::shared() {
    return forHome(CodexHome{});
}

CodexObserverClient& CodexObserverClient::forHome(const CodexHome& home) {
    auto& slot = registry()[home.key()];
    if (!slot)
        slot = new CodexObserverClient(home, configuredServices().value_or(Services{}));
    return *slot;
}

void CodexObserverClient::stopAll() {
    for (auto& [key, client] : registry())
        client->stop();
}

void CodexObserverClient::ensureRunning() {
    if (started_)
        return;
    started_ = true;
    thread_ = std::thread([this] { runLoop(); });
}

// Final for this client: stopping_ is never cleared, so a loop started afterwards returns at its
// first check. A second call finds no thread left to join.
void CodexObserverClient::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Ends a read that is blocked on the socket, without closing the descriptor, which the
        // connection object still uses.
        if (liveFd_ >= 0)
            ::shutdown(liveFd_, SHUT_RDWR);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::int64_t CodexObserverClient::noteConnected() {
    ++generation_;
    connected_ = true;
    TWDebugLog::log("codex observer[" + home_.key() + "]: connected gen=" + std::to_string(generation_));
    return generation_;
}

// Raising generation_ here makes a repeated report do nothing: after connecting as 1, the first
// noteDisconnected(1) moves it to 2, a second one returns at once, and the next connection gets 3.
void CodexObserverClient::noteDisconnected(std::int64_t gen) {
    if (gen != generation_)
        return;
    connected_ = false;
    ++generation_;
    TWDebugLog::log("codex observer[" + home_.key() + "]: disconnected gen=" + std::to_string(gen));
    if (auto* sink = services_.sink())
        sink->observerLost(home_);
}

bool CodexObserverClient::pause(std::chrono::milliseconds d) {
    if (services_.willPause)
        services_.willPause(d);
    auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(d * services_.pauseScale);
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, scaled, [this] { return stopping_; });
}

bool CodexObserverClient::onMain(const std::function<void()>& fn) {
    if (!QCoreApplication::instance() || QThread::currentThread() == context_->thread()) {
        fn();
        return true;
    }
    // Not a blocking queued call: stop() waits for this thread on the main
    // thread, and would never run the hop.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    QMetaObject::invokeMethod(
        context_.get(),
        [fn, done] {
            fn();
            done->set_value();
        },
        Qt::QueuedConnection);
    // Wakes every 20 ms to look at stopping_, so that stop() can join this thread even while the
    // main thread isn't running its event loop.
    while (future.wait_for(20ms) != std::future_status::ready) {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
    }
    return true;
}

void CodexObserverClient::post(std::function<void()> fn) {
    if (!QCoreApplication::instance())
        return fn();
    QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

void CodexObserverClient::runLoop() {
    std::chrono::milliseconds delay = firstDelay;
    auto backOff = [&] {
        bool go = pause(delay);
        // Doubled after the pause, so the first failure waits 1 s; after 16 s the next value would
        // be 32 and is cut to 30.
        delay = std::min<std::chrono::milliseconds>(delay * 2, maxDelay);
        return go;
    };
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        std::optional<std::string> path;
        // Asked anew on each round, so a changed socket path is picked up. No path counts as a
        // failed attempt and backs off.
        if (!onMain([&] { path = services_.socketPath(home_); }))
            return;
        std::unique_ptr<CodexWebSocketConnection> connection;
        if (path)
            connection = CodexWebSocketConnection::open(*path, connectTimeout);
        if (!connection || !connection->sendText(initializeMessage)) {
            if (!backOff())
                return;
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            liveFd_ = connection->fd();
        }
        auto first = connection->receiveText();
        // A text search, not a parse. A JSON-RPC error reply carries no result member, so it backs
        // off like a failed connection.
        if (!first || first->find("\"result\"") == std::string::npos) {
            {
                std::lock_guard lock(mutex_);
                liveFd_ = -1;
            }
            connection.reset();
            if (!backOff())
                return;
            continue;
        }
        connection->setReadTimeout(0);
        std::int64_t gen = 0;
        if (!onMain([&] { gen = noteConnected(); }))
            return;
        while (auto message = connection->receiveText()) {
            if (auto observation = CodexAppServer::observe(*message))
                post([this, o = std::move(*observation), gen] {
                    if (auto* sink = services_.sink())
                        sink->applyGlobalObservation(o, home_, gen);
                });
        }
        {
            // Cleared before the connection is destroyed, so that stop() can't shut down a
            // descriptor number that has since been reused.
            std::lock_guard lock(mutex_);
            liveFd_ = -1;
        }
        connection.reset();
        post([this, gen] { noteDisconnected(gen); });
        // Reached only after a completed handshake, so a later failure starts again from 1 s
        // instead of the length reached before.
        delay = firstDelay;
        if (!pause(firstDelay))
            return;
    }
}

}  // namespace tarnwick
