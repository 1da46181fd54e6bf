// The hook tool names its parent's terminal from /proc/<pid>/stat, whose
// command name the parent chooses (spaces and ")" included), or from the
// output of ps. Neither reading may crash; a terminal found is never 0 and a
// device path always lies under /dev/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickHook/ParentTty.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto number = tarnwick::hook::ttyNumberFromStat(text); number && *number == 0) std::abort();
    if (auto path = tarnwick::hook::ttyFromPsOutput(text); path && !path->starts_with("/dev/")) std::abort();
    return 0;
}
