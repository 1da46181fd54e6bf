#pragma once
// Cuts a local agent's standard output into lines as it arrives, and keeps
// the whole output for reading the final reply once the agent has exited.
// Its own lock: the run's thread feeds chunks while the run later appends
// the rest and copies the output.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class StreamAccumulator {
public:
    // A run's output is event lines plus tool output an agent echoes; past
    // this only the newest bytes are kept, the reply being at the end.
    static constexpr std::size_t maxDataBytes = 16 * 1024 * 1024;
    // An event line longer than this is dropped up to its line feed rather
    // than grown without end (one event is at most a tool's output).
    static constexpr std::size_t maxLineBytes = 4 * 1024 * 1024;

    // Appends a chunk and gives the lines it completed, in order, each
    // decoded as UTF-8 with bad bytes replaced. A carriage return before the
    // line feed stays; an empty line is given as "".
    std::vector<std::string> ingest(std::string_view chunk);
    std::string data() const;

private:
    void appendData(std::string_view bytes);

    mutable std::mutex lock_;
    std::string data_;
    std::string lineBuf_;
    bool skippingLine_ = false;  // inside a line longer than maxLineBytes
};

}  // namespace tarnwick
