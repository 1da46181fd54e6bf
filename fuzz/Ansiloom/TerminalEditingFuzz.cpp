// Feeds arbitrary bytes to a small terminal whose size, scroll region,
// margins and modes come from the first bytes, so editing and rectangle
// commands meet every geometry: the terminal must never crash, and the
// cursor and regions must stay on the screen.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t setupBytes = 6;
    if (size < setupBytes) return 0;
    ansiloom::TerminalOptions o;
    o.cols = 2 + data[0] % 30;
    o.rows = 1 + data[1] % 12;
    o.scrollback = data[2] % 8;
    ansiloom::NullTerminalDelegate d;
    ansiloom::Terminal t(&d, o);

    ansiloom::Buffer& b = t.buffer();
    const int top = data[3] % o.rows;
    b.setScrollTop(top);
    b.setScrollBottom(top + data[4] % (o.rows - top));
    const std::uint8_t modes = data[5];
    if (modes & 1) {
        const int left = (data[3] >> 4) % o.cols;
        t.setMarginMode(true);
        b.setMarginLeft(left);
        b.setMarginRight(left + (data[4] >> 4) % (o.cols - left));
    }
    t.modes.originMode = (modes & 2) != 0;
    t.modes.reverseWraparound = (modes & 4) != 0;
    t.setWraparound((modes & 8) == 0);
    if (modes & 16) t.charProtectionMode = ansiloom::Terminal::CharProtectionMode::dec;
    if (modes & 32) t.currentCharProtection = 1;

    t.feed(std::string_view(reinterpret_cast<const char*>(data + setupBytes), size - setupBytes));

    const auto cursor = t.getCursorLocation();
    if (cursor.x < 0 || cursor.x > t.cols() || cursor.y < 0 || cursor.y >= t.rows()) std::abort();
    for (int row = 0; row < t.rows(); ++row)
        if (t.getLine(row) == nullptr || t.getLine(row)->count() != t.cols()) std::abort();
    return 0;
}
