#pragma once
// The one channel from a Terminal to its host. Notifications (replies to the
// program, titles, bells, screen and mode changes, colours, clipboard writes,
// notifications, progress, prompt marks and images) arrive as TerminalEvent
// values through `handle`; the few questions the terminal needs answered at
// once are on TerminalQueries.
//
// Thread: every call runs synchronously on the thread that feeds or mutates
// the terminal, with the host lock held. A host whose work belongs on the
// main thread relays the events; queries must answer at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Ansiloom/Terminal/TerminalEvent.h"
#include "Ansiloom/Terminal/WindowManipulationCommand.h"

namespace ansiloom {

class Terminal;

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// What the terminal asks its host and must have answered at once. The
// defaults answer as a host that knows nothing: in particular a process is
// not trusted unless the host says so.
class TerminalQueries {
public:
    virtual ~TerminalQueries() = default;

    // Whether the program may read back what it did not write: the
    // clipboard, its titles (typed back as input) and screen checksums.
    virtual bool isProcessTrusted(Terminal& source) { return false; }
    virtual std::optional<PixelSize> cellSizeInPixels(Terminal& source) { return std::nullopt; }
    // Makes `picture` ready to place (decoded, scaled, cut), so that placing
    // it under the host lock only attaches it; nothing: it is placed from
    // its pixels as they come. The one query asked with the lock released,
    // on the parser's thread, and so without the terminal to read.
    virtual std::shared_ptr<const PreparedPicture> preparePicture(const PictureRequest& picture) { return nullptr; }
    // (foreground, background) as the program should see them; default: the terminal's.
    virtual std::pair<Color, Color> getColors(Terminal& source);
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& source) { return std::nullopt; }
    // Bytes to send back for a report, or nothing (the terminal then answers itself).
    virtual std::optional<std::vector<std::uint8_t>> windowCommand(Terminal& source,
                                                                   const WindowManipulationCommand& command) {
        return std::nullopt;
    }
};

class TerminalDelegate : public TerminalQueries {
public:
    // Every notification; the handler may take over the event's contents.
    virtual void handle(Terminal& source, TerminalEvent&& event) = 0;
};

// Drops every event: for tests and hosts that need no replies.
class NullTerminalDelegate : public TerminalDelegate {
public:
    void handle(Terminal&, TerminalEvent&&) override {}
};

}  // namespace ansiloom
