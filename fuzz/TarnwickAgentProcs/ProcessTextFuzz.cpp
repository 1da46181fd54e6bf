// Other processes' text through the Qt-free readers: stat records, argument
// and environment areas, argument vectors for the classifiers and titles, and
// log records for the image-eliding copy. The first byte picks the reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/BoundedJSONLReader.h"
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"

using namespace tarnwick;

namespace {

// Cuts text at NUL bytes into at most 64 owned strings. Empty pieces are kept: "a\0b\0" gives "a",
// "b" and "", and empty text gives one empty string.
std::vector<std::string> splitNul(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // With <= rather than <, the empty piece after a final NUL is still added; i then becomes size
    // + 1 and the loop ends.
    while (i <= text.size() && out.size() < 64) {
        auto end = text.find('\0', i);
        if (end == std::string_view::npos)
            end = text.size();
        out.emplace_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte must exist before it is read below, and size - 1 would wrap around for empty
    // input.
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The remainder maps every byte value to a case, so no input is wasted: 7 picks case 2.
    switch (data[0] % 5) {
    case 0:
        ProcessInspector::parseStat(text);
        ProcessInspector::parseRealUid(text);
        ProcessInspector::parseChildren(text);
        break;
    case 1: {
        // One input supplies both areas; an odd length gives the extra byte to the second, so 7
        // bytes split into 3 and 4.
        auto half = text.size() / 2;
        auto read = ProcessInspector::parseArgsAndEnvironment(text.substr(0, half), text.substr(half));
        ProcessInspector::lookup(read.environment, "TARNWICK_PANE_TOKEN");
        break;
    }
    case 2: {
        auto argv = splitNul(text);
        ProcessClassification::processAgent(argv);
        // The chain holds its own copy of argv, which the calls below go on using.
        std::vector<CohabProc> chain{{1, argv}};
        ProcessClassification::classifyCohabitant("claude", chain);
        ProcessClassification::classifyCohabitant("codex", chain);
        ProcessClassification::infrastructureKind(argv, std::nullopt, InfraFolders{"/d/tarnwick/", "/c/tarnwick/"});
        if (!argv.empty())
            ProcessClassification::mcpTitle(argv);
        ProcessClassification::codexProcessTitle(argv);
        agentKindFromProcess(std::nullopt, argv);
        break;
    }
    case 3: {
        // Only prefixCodePoints gets the repaired text; the other readers here take the raw bytes,
        // invalid UTF-8 included.
        auto repaired = repairUtf8(text);
        stripControlAndBidi(text);
        prefixCodePoints(repaired, 120);
        projectKey(text);
        shortModelName(text, AgentKind::claude);
        ProcessClassification::extractShellBody(text);
        auto half = text.size() / 2;
        ProcessClassification::commandsMatch(text.substr(0, half), text.substr(half));
        break;
    }
    case 4: {
        // A new object for each input keeps state from leaking between runs, so a failure can be
        // replayed from its input alone.
        ImageElidingLine line;
        line.append(text);
        break;
    }
    }
    return 0;
}
