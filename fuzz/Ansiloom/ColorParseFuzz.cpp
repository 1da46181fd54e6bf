// Colour specifications arrive from programs through the colour commands.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Ansiloom/Terminal/Colors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view spec(reinterpret_cast<const char*>(data), size);
    if (auto color = ansiloom::Color::parseColor(spec)) {
        // Whatever was accepted formats and reads back as a colour.
        if (!ansiloom::Color::parseColor(color->formatAsXcolor())) __builtin_trap();
    }
    return 0;
}
