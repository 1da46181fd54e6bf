// Any file opened as a recording either fails to load or gives events whose
// playback times are finite and never decrease.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tarnwick/Core/PaneFormats/CastParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto cast = tarnwick::parseCast({reinterpret_cast<const char*>(data), size});
    if (!cast) return 0;
    double previous = 0;
    for (const auto& e : cast->events) {
        if (!std::isfinite(e.t) || e.t < previous) std::abort();
        previous = e.t;
    }
    return 0;
}
