#pragma once
// A TerminalDelegate that writes each call as one line, for tests and tools
// that compare whole traces ("bell", "title \"x\"", "send 1b5b49"). Queries
// are recorded too and answered from the fields below.

#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/TerminalDelegate.h"

namespace ansiloom {

class RecordingDelegate : public TerminalDelegate {
public:
    std::vector<std::string> calls;
    // Off by default: line feeds and scrolls would swamp most traces.
    bool recordMotion = false;
    // Answers to the queries.
    bool trusted = true;
    std::optional<std::vector<std::uint8_t>> clipboard;
    std::optional<PixelSize> cellSize;

    std::string trace() const;

    void showCursor(Terminal&) override;
    void hideCursor(Terminal&) override;
    void setTerminalTitle(Terminal&, const std::string& title) override;
    void setTerminalIconTitle(Terminal&, const std::string& title) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&,
                                                           const WindowManipulationCommand& command) override;
    void sizeChanged(Terminal&) override;
    void send(Terminal&, std::span<const std::uint8_t> data) override;
    void scrolled(Terminal&, int yDisp) override;
    void linefeed(Terminal&) override;
    void bufferActivated(Terminal&) override;
    void synchronizedOutputChanged(Terminal&, bool active) override;
    void bell(Terminal&) override;
    void selectionChanged(Terminal&) override;
    bool isProcessTrusted(Terminal&) override;
    std::optional<PixelSize> cellSizeInPixels(Terminal&) override;
    void mouseModeChanged(Terminal&) override;
    void cursorStyleChanged(Terminal&, CursorStyle newStyle) override;
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void hostCurrentDocumentUpdated(Terminal& source) override;
    void colorChanged(Terminal&, std::optional<int> idx) override;
    // The colour setters only record: the terminal has stored the colour
    // before it calls them.
    void setForegroundColor(Terminal&, const Color& color) override;
    void setBackgroundColor(Terminal&, const Color& color) override;
    void setCursorColor(Terminal&, const std::optional<Color>& color) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    void iTermContent(Terminal&, std::span<const std::uint8_t> content) override;
    void clipboardCopy(Terminal&, std::span<const std::uint8_t> content) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override;
    void notify(Terminal&, const std::string& title, const std::string& body) override;
    void progressReport(Terminal&, const ProgressReport& report) override;
    // With the record the host builds at the moment of the mark.
    void promptMarker(Terminal& source, const PromptMarker& marker) override;
    void createImageFromBitmap(Terminal&, std::vector<std::uint8_t>& bytes, int width, int height) override;
    void createImage(Terminal&, std::span<const std::uint8_t> data, const ImageSizeRequest& width,
                     const ImageSizeRequest& height, bool preserveAspectRatio) override;
};

}  // namespace ansiloom
