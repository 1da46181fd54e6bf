#pragma once
// What the relay knows of the pane's Codex traffic (the generation of the
// terminal UI connection, the bound thread, pending thread requests) and the
// one observer connection it reports every change to. One lock guards all of
// it, held while an event is written, so events leave in the order of the
// changes that caused them.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TarnwickCodexProto/CodexRelayProto.h"

namespace tarnwick::codexrelay {

class RelayLog;

// The JSON-RPC members the relay reads of one message, taken with a
// streaming parser so the prefix of an over-large message serves too.
struct RpcPeek {
    std::optional<std::string> id;  // as a string: 5 gives "5"
    std::optional<std::string> method;
    bool hasError = false;
    bool ephemeral = false;                  // params.ephemeral is true
    std::optional<std::string> paramsThreadId;  // params.threadId
    std::optional<std::string> resultThreadId;  // result.thread.id, else result.threadId
};
RpcPeek peekRpc(std::string_view text);

class RelayState {
public:
    // Thread requests still waiting for their response are kept up to this
    // many; a client that never sees responses must not grow the map.
    static constexpr std::size_t maxPendingRequests = 256;
    static constexpr int observerSendTimeoutSeconds = 2;

    RelayState(std::string pane, RelayLog& log);

    // A terminal UI connection reached `upstream` and began to talk: it is
    // the pane's UI from now on, superseding any other still open. Returns
    // its generation.
    std::int64_t tuiOpened(const std::string& upstream);
    // False, and nothing is reported, when a newer connection superseded
    // `gen`: the pane's UI is that one, still connected.
    bool tuiClosed(std::int64_t gen);
    // A new observer replaces the old one and is greeted with the state.
    void observerAttached(int fd);
    // A scanner of connection `gen` gave up (first time only reported).
    void observationLost(std::int64_t gen);
    // Whether an observer is connected. One that hung up is closed here:
    // while the pane is idle no write would find out.
    bool hasObserver();

    // One text message of connection `gen`, or the prefix the scanner keeps
    // of one too large to hold whole (its "id" and thread id come first and
    // are read from it). Only the pane's current UI is followed: messages
    // of any other connection change nothing.
    void noteClientMessage(std::int64_t gen, std::string_view text);
    void noteServerMessage(std::int64_t gen, std::string_view text);

    std::optional<std::string> currentThreadId();
    // The bound thread while `gen` is the pane's UI, else nothing.
    std::optional<std::string> threadIdOf(std::int64_t gen);
    std::int64_t requestedCount();
    std::size_t pendingCount();

private:
    bool isCurrentLocked(std::int64_t gen) const { return gen > 0 && gen == tuiGen_; }
    void sendLocked(const codexproto::CodexRelayProto::Event& event);

    const std::string pane_;
    RelayLog& log_;
    std::mutex lock_;
    std::int64_t tuiGen_ = 0;
    bool tuiConnected_ = false;
    std::optional<std::string> currentThreadId_;
    std::optional<std::string> currentUpstream_;
    std::int64_t requestedCount_ = 0;
    int observerFd_ = -1;
    std::map<std::string, std::string> pendingThreadRequests_;
    std::deque<std::string> pendingOrder_;  // ids, oldest first
    std::set<std::string> sideThreadRequests_;
};

}  // namespace tarnwick::codexrelay
