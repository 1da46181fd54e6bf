// One output stream fed to the command outcome recorder whole and cut into
// random chunks gives the same outcome, as long as no cut falls inside a
// prompt mark (a mark cut in two is output by design).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace {

constexpr std::string_view head = "\x1b]133;";

// The byte ranges of the marks the recorder finds when it sees the whole
// stream at once.
std::vector<std::pair<std::size_t, std::size_t>> markSpans(std::string_view bytes) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t i = 0;
    while ((i = bytes.find('\x1b', i)) != std::string_view::npos) {
        if (i + head.size() >= bytes.size() || bytes.substr(i, head.size()) != head) {
            ++i;
            continue;
        }
        std::size_t end = bytes.size();
        for (std::size_t j = i + head.size(); j < bytes.size(); ++j) {
            if (bytes[j] == '\a') {
                end = j + 1;
                break;
            }
            if (bytes[j] == '\x1b' && j + 1 < bytes.size() && bytes[j + 1] == '\\') {
                end = j + 2;
                break;
            }
        }
        spans.emplace_back(i, end);
        i = end;
    }
    return spans;
}

std::optional<tarnwick::CommandOutcome> record(const std::vector<std::string_view>& chunks) {
    const auto fixed = std::chrono::system_clock::time_point{};
    tarnwick::CommandOutcomeRecorder recorder([fixed] { return fixed; });
    recorder.pendingCmd = "make";
    recorder.commandExecuted("/work");
    for (auto chunk : chunks) recorder.feed(chunk);
    recorder.finish(2);
    return recorder.lastOutcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string stream = provider.ConsumeRandomLengthString(40000);
    const auto spans = markSpans(stream);
    auto insideMark = [&](std::size_t cut) {
        for (const auto& [start, end] : spans)
            if (cut > start && cut < end) return true;
        return false;
    };
    std::vector<std::string_view> chunks;
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t cut = at + provider.ConsumeIntegralInRange<std::size_t>(1, 20000);
        if (cut > stream.size() || provider.remaining_bytes() == 0) cut = stream.size();
        while (cut < stream.size() && insideMark(cut)) ++cut;
        chunks.emplace_back(stream.data() + at, cut - at);
        at = cut;
    }
    if (record({stream}) != record(chunks)) std::abort();
    return 0;
}
