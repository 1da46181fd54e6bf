#pragma once
// The readings pane-probe prints, as functions the tests call too.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Terminal/PromptMarker.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"

namespace tarnwick::paneprobe {

using Json = nlohmann::ordered_json;

struct ScreenSize {
    int cols = 80;
    int rows = 24;
};

std::optional<ScreenSize> parseSize(std::string_view text);  // "CxR"
std::optional<AgentKind> parseKind(std::string_view text);
std::string_view kindName(AgentKind kind);

// Keeps prompt marks from a terminal's OSC 133 events the way a pane's view
// does: alternate-screen events are ignored, a width change starts over, C
// fills the newest mark's output start (no command or time: the bytes are a
// recording).
class PromptMarkRecorder : public ansiloom::TerminalDelegate {
public:
    void handle(ansiloom::Terminal& source, ansiloom::TerminalEvent&& event) override;
    void note(const ansiloom::PromptEvent& event);

    PromptMarks marks;

private:
    int cols_ = 0;
};

Json marksJson(const PromptMarks& marks);

// Every screen reading of `bytes` shown on a terminal of `size`, for `kind`.
Json readScreen(std::string_view bytes, ScreenSize size, AgentKind kind);

struct Chunking {
    std::size_t size = 4096;              // bytes per chunk
    std::optional<std::uint32_t> random;  // seed: chunks of 1 to `size` bytes
};

struct MatchOutcome {
    std::optional<std::string> context;
    std::uint64_t chunkSeq = 0;  // the chunk that matched
    std::uint64_t observedNewlines = 0;
    std::size_t largestWindow = 0;  // after any chunk
};

MatchOutcome matchStream(std::string_view pattern, std::string_view bytes, const Chunking& chunking);

}  // namespace tarnwick::paneprobe
