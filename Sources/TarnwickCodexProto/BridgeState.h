#pragma once
// The shared inside of CodexHarborQuestions: held by the bridge and by each
// exchange thread, so a thread never touches freed state. Every field, and
// every Question field, is guarded by `lock`.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickCodexProto/BridgeClock.h"
#include "TarnwickCodexProto/CodexHarborQuestions.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"

namespace tarnwick::codexproto {

struct Question {
    struct Delivery {
        bool accepted = false;
        std::optional<std::string> error{};
    };

    std::string key;     // "rpc:<request key>" or "async:<item id>:<index>"
    std::string thread;
    std::string turn;
    std::optional<nlohmann::json> rpcID;  // request questions only, as received
    std::vector<nlohmann::json> input;    // question records
    int fd = -1;                          // companion connection, or -1
    std::optional<std::vector<std::string>> answers;
    bool sent = false;
    bool waitForTurn = false;
    std::optional<Delivery> delivery;
    QuestionSignal signal{0};  // wakes the exchange thread
};

// Keys already added on the bound thread. A connection can stay bound for
// days; past this many the oldest are forgotten (their requests are long
// settled, so they do not come again).
class SeenKeys {
public:
    static constexpr std::size_t maxKeys = 4096;
    // False when the key was already there.
    bool insert(const std::string& key);
    void clear();
    std::size_t size() const { return keys_.size(); }

private:
    std::set<std::string> keys_;
    std::deque<std::string> order_;
};

struct BridgeState : std::enable_shared_from_this<BridgeState> {
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::recursive_mutex lock;
    WebSocketFrameScanner scanner;
    bool live = true;
    std::optional<std::string> boundThread;
    std::optional<std::string> activeTurn;
    std::map<std::string, std::shared_ptr<Question>> questions;
    SeenKeys seen;
    std::map<std::string, std::shared_ptr<Question>> calls;
    CodexHarborQuestions::WriteClient writeClient;
    std::string harborSocket;
    std::shared_ptr<BridgeClock> clock;
    std::vector<Worker> workers;

    // All with `lock` held.
    void observeServerMessage(const nlohmann::json& message);
    void observeClient(const nlohmann::json& message);
    void flushAnswers();
    void cancel(std::shared_ptr<Question> question);
    void cancelAll();
    bool cancelReplied(std::string_view text);
    void add(std::shared_ptr<Question> question);
    bool contains(const Question& question) const;
    void failWrite();
};

}  // namespace tarnwick::codexproto
