// Agent files are other programs' output: the exec-code reader, the JSON5
// decoder, the message parsers and the tail readers must take any bytes
// without crashing, hanging or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/CodexThreads.h"
#include "Tarnwick/Core/AgentActivity/CodexToolCode.h"
#include "Tarnwick/Core/AgentActivity/Json5.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"
#include "Tarnwick/Core/AgentActivity/SessionMessages.h"
#include "Tarnwick/Core/AgentActivity/SubagentFiles.h"

using namespace tarnwick;

// Every reader gets the same bytes and its result is dropped, so a fault shows only as a crash, a
// timeout or a sanitizer report. Extra arguments come from size, which keeps a run repeatable from
// its input alone: with 9 bytes, balancedArgument gets 9 % 7 = 2, codexLiteralArgument gets 4
// bytes and then 5, and logRows gets true because 9 is odd.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view has no terminating NUL, so a reader must go by its length; size 0 is not skipped,
    // and the readers then see empty text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto mask = CodexToolCode::jsCodeMask(text);
    (void)mask;
    for (const auto& call : CodexToolCode::codexClaudeCalls(text))
        (void)call;
    (void)CodexToolCode::codexExecCommands(text);
    (void)CodexToolCode::codexClaudeReply(text);
    (void)CodexToolCode::codexRunningCellID(text);
    (void)CodexToolCode::balancedArgument(text, size % 7);
    (void)CodexToolCode::codexLiteralArgument(text.substr(0, size / 2), text.substr(size / 2));
    (void)json5::decode(text);

    (void)SessionMessages::parseCrossSessionMessage(text);
    (void)SessionMessages::parseTaskNotification(text);
    (void)SessionMessages::peerBaseName(text);
    (void)SessionMessages::backgroundHandoff(std::string(text), "codex");

    (void)SubagentFiles::classifySubagentTail(text);
    (void)SubagentFiles::subagentTailModel(text);
    (void)SubagentFiles::workflowFinishedIds(text);
    (void)LogTail::logRows(text, size % 2 == 1, 40);
    (void)LogTail::parseIso8601(text);
    (void)CodexThreads::codexRolloutTurnState(text);
    (void)CodexThreads::codexThreadId(text);
    (void)CodexThreads::parseMcpProbeRow(text);
    return 0;
}
