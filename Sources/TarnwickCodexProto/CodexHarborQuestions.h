#pragma once
// The Codex question bridge: sits in the WebSocket stream between one Codex
// terminal UI and its app-server, turns the questions the app-server asks
// into questions shown by the notch companion, and injects the companion's
// answers towards the app-server as whole frames of its own, between the
// terminal UI's messages. It never changes or holds back the UI's bytes.
//
// Driven by the relay's two pumps (forwardClient from the UI pump; bind,
// observeServer, observationLost and close from the app-server pump) and by
// one exchange thread per open question; every entry point takes one
// recursive lock for its whole run.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCodexProto/BridgeClock.h"

namespace tarnwick::codexproto {

struct BridgeState;

class CodexHarborQuestions {
public:
    // Writes bytes to the app-server socket; false when they were not all
    // written. Called with the bridge's lock held.
    using WriteClient = std::function<bool(std::string_view)>;

    // Without a path the companion socket is HARBORLIGHT_SOCKET when set,
    // else the default one (see defaultHarborSocket).
    CodexHarborQuestions(std::optional<std::string> harborSocket, WriteClient writeClient,
                         std::shared_ptr<BridgeClock> clock = nullptr);
    // Closes the bridge and waits for every exchange thread to end (each
    // leaves promptly once woken by the close).
    ~CodexHarborQuestions();
    CodexHarborQuestions(const CodexHarborQuestions&) = delete;
    CodexHarborQuestions& operator=(const CodexHarborQuestions&) = delete;

    // "<data folder>/harborlight/bridge.sock".
    static std::string defaultHarborSocket();

    // The thread the connection is bound to; a change cancels every question.
    void bind(std::optional<std::string> thread);
    // Observes the UI's bytes, writes them on, then injects pending answers.
    // False when nothing was written (closed, or the write failed).
    bool forwardClient(std::string_view bytes);
    // One complete text message from the app-server.
    void observeServer(std::string_view message);
    // The app-server direction can no longer be read: cancels every question.
    void observationLost();
    // Either pump ended: nothing is forwarded or injected any more.
    void close();

    const std::string& harborSocket() const;
    bool live() const;
    // Keys of the open questions, sorted (for diagnostics and tests).
    std::vector<std::string> openQuestionKeys() const;

private:
    std::shared_ptr<BridgeState> state_;
};

}  // namespace tarnwick::codexproto
