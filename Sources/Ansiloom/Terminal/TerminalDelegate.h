#pragma once
// The one channel from a Terminal to its host: replies to the program, titles,
// bells, screen and mode changes, colours, clipboard, notifications, progress,
// prompt marks and images.
//
// Thread: every callback runs synchronously on the thread that feeds or
// mutates the terminal, with the host lock held. A host whose work belongs on
// the main thread relays the calls; methods returning a value must answer at
// once. Every callback but `send` has a default.

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "Ansiloom/Terminal/ImageSizeRequest.h"
#include "Ansiloom/Terminal/ProgressReport.h"
#include "Ansiloom/Terminal/PromptMarker.h"
#include "Ansiloom/Terminal/WindowManipulationCommand.h"

namespace ansiloom {

class Terminal;
struct Color;
enum class CursorStyle : std::uint8_t;

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

class TerminalDelegate {
public:
    virtual ~TerminalDelegate() = default;

    virtual void showCursor(Terminal& source) {}
    virtual void hideCursor(Terminal& source) {}
    virtual void setTerminalTitle(Terminal& source, const std::string& title) {}
    virtual void setTerminalIconTitle(Terminal& source, const std::string& title) {}
    // Bytes to send back for a report, or nothing (the terminal then answers itself).
    virtual std::optional<std::vector<std::uint8_t>> windowCommand(Terminal& source,
                                                                   const WindowManipulationCommand& command) {
        return std::nullopt;
    }
    virtual void sizeChanged(Terminal& source) {}
    // Bytes for the program (reports, query answers, mouse and focus events).
    virtual void send(Terminal& source, std::span<const std::uint8_t> data) = 0;
    virtual void scrolled(Terminal& source, int yDisp) {}
    virtual void linefeed(Terminal& source) {}
    virtual void bufferActivated(Terminal& source) {}
    virtual void synchronizedOutputChanged(Terminal& source, bool active) {}
    virtual void bell(Terminal& source) {}
    virtual void selectionChanged(Terminal& source) {}
    virtual bool isProcessTrusted(Terminal& source) { return true; }
    virtual std::optional<PixelSize> cellSizeInPixels(Terminal& source) { return std::nullopt; }
    virtual void mouseModeChanged(Terminal& source) {}
    virtual void cursorStyleChanged(Terminal& source, CursorStyle newStyle) {}
    virtual void hostCurrentDirectoryUpdated(Terminal& source) {}
    virtual void hostCurrentDocumentUpdated(Terminal& source) {}
    // idx is a palette index, or nothing when the whole palette changed.
    virtual void colorChanged(Terminal& source, std::optional<int> idx) {}
    // The colour defaults store the colour on the terminal; its guard flags stop
    // the terminal from calling back again, so overriding hosts may do the same.
    virtual void setForegroundColor(Terminal& source, const Color& color);
    virtual void setBackgroundColor(Terminal& source, const Color& color);
    virtual void setCursorColor(Terminal& source, const std::optional<Color>& color);
    // (foreground, background)
    virtual std::pair<Color, Color> getColors(Terminal& source);
    virtual void iTermContent(Terminal& source, std::span<const std::uint8_t> content) {}
    virtual void clipboardCopy(Terminal& source, std::span<const std::uint8_t> content) {}
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& source) { return std::nullopt; }
    virtual void notify(Terminal& source, const std::string& title, const std::string& body) {}
    virtual void progressReport(Terminal& source, const ProgressReport& report) {}
    virtual void promptMarker(Terminal& source, const PromptMarker& marker) {}
    // RGBA pixels; the delegate may take them over.
    virtual void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width, int height) {}
    virtual void createImage(Terminal& source, std::span<const std::uint8_t> data, const ImageSizeRequest& width,
                             const ImageSizeRequest& height, bool preserveAspectRatio) {}
};

// Implements only `send`, dropping the bytes: for tests and hosts that need no replies.
class NullTerminalDelegate : public TerminalDelegate {
public:
    void send(Terminal&, std::span<const std::uint8_t>) override {}
};

}  // namespace ansiloom
