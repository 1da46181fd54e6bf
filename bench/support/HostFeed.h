#pragma once
// A terminal fed the way the terminal view feeds one: each write is one batch
// with scroll notifications folded into one, and the dirty rows taken after
// it as the renderer would.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"

namespace tarnwick::bench {

// What programs typically get from one read of a pty.
inline constexpr std::size_t writeSize = 64 * 1024;

struct HostedTerminal {
    ansiloom::NullTerminalDelegate delegate;
    std::unique_ptr<ansiloom::Terminal> terminal;

    HostedTerminal(int cols, int rows, int scrollback) {
        ansiloom::TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        options.scrollback = scrollback;
        terminal = std::make_unique<ansiloom::Terminal>(&delegate, options);
    }

    void feedBatch(std::string_view bytes) {
        ansiloom::Terminal& t = *terminal;
        t.scrollNotificationBatching = true;
        t.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        t.scrollNotificationBatching = false;
        t.scrollNotificationPending = false;
        (void)t.takeUpdateRange();
    }

    // The whole text in writes of `chunk` bytes.
    void feedAll(std::string_view bytes, std::size_t chunk = writeSize) {
        for (std::size_t off = 0; off < bytes.size(); off += chunk) feedBatch(bytes.substr(off, chunk));
    }
};

}  // namespace tarnwick::bench
