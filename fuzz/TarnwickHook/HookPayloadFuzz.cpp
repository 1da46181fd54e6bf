// The hook tool reads a payload that the coding agent writes on its standard
// input (or a Codex notification in its last argument) and sends one line to
// the application. Reading must never crash, and every line it sends must be
// one the application's decoder accepts, naming the same event and agent.
// The first byte picks the mode and the command line; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickBase/JsonBytes.h"
#include "TarnwickHook/HookTool.h"
#include "TarnwickHookProto/HookEvent.h"

using namespace tarnwick::hook;

namespace {

const std::vector<std::string> commandLines[] = {
    {"tarnwick-hook"},
    {"tarnwick-hook", "Stop", "claude"},
    {"tarnwick-hook", "SubagentStop"},
    {"tarnwick-hook", "--agent", "gemini"},
    {"tarnwick-hook", "--agent", "codex"},
    {"tarnwick-hook", "--agent"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool codexNotify = (data[0] & 0x80) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto payload = codexNotify ? payloadFromNotification(text) : payloadFromStdin(text);
    if (!payload) return 0;

    std::vector<std::string> args = commandLines[data[0] % std::size(commandLines)];
    if (codexNotify) args = {"tarnwick-hook", "--codex-notify", std::string(text)};
    const Context context{.ppid = 4321, .cwd = "/work", .tty = "/dev/pts/7", .now = 1700000000.25};
    const Line line = hookLine(args, codexNotify, *payload, context);
    const std::string sent = tarnwick::encodeHookLine(line);
    if (sent.empty() || sent.back() != '\n') std::abort();
    // Arguments that are not UTF-8 arrive repaired.
    auto event = tarnwick::HookEvent::decode(std::string_view(sent).substr(0, sent.size() - 1));
    if (!event || event->event != tarnwick::base::repairUtf8(line["event"].get<std::string>()) ||
        event->agent != tarnwick::base::repairUtf8(line["agent"].get<std::string>()))
        std::abort();
    return 0;
}
