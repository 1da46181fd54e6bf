#pragma once
// The exchange of one open question with the notch companion, on a thread of
// its own: one connection per attempt carries the question line, then any
// number of answer and delivery lines. While the companion cannot be
// reached, it tries again every retryDelay for as long as the question is
// open.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::codexproto {

struct BridgeState;
struct Question;

struct HarborExchange {
    static constexpr auto retryDelay = std::chrono::seconds(2);
    static constexpr auto outcomeSlice = std::chrono::milliseconds(250);
    // A companion that stops reading makes a write fail after this.
    static constexpr auto sendTimeout = std::chrono::seconds(2);
    // Longest line read, line feed excluded (the question records stay
    // under 60,000 bytes, so answers to them fit).
    static constexpr std::size_t maxLineBytes = 63999;
    // The smallest socket address among the systems the companion runs on.
    static constexpr std::size_t maxSocketPathBytes = 103;

    // A connected stream socket whose peer runs as this user, or nothing.
    // Its answers become the user's own turns, so a socket served by anyone
    // else counts as unreachable.
    // `peerUid` defaults to this process's user.
    static tarnwick::base::UniqueFd connect(const std::string& path, std::optional<uid_t> peerUid = std::nullopt);
    // The object as one compact line; true when all of it was written.
    static bool sendLine(const nlohmann::ordered_json& object, int fd);
    // The next line without its line feed; nothing on end of stream, error,
    // a line too long or one that is not UTF-8.
    static std::optional<std::string> readLine(int fd);
    // The line that shows the question.
    static nlohmann::ordered_json questionLine(const Question& question, double timestamp);
};

// The thread body started for each added question.
void serveQuestion(BridgeState& state, const std::shared_ptr<Question>& question);

}  // namespace tarnwick::codexproto
