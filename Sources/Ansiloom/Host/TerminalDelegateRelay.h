#pragma once
// The delegate of a hosted terminal. Notifications become events, journaled
// until the end of the slice and applied on the main thread in the order the
// terminal sent them; calls that answer a value and the image callbacks pass
// straight through to the target on the calling thread.
//
// Thread: the terminal calls it on the thread changing it (the host's
// executor, or the main thread inside a locked run), with the host lock held.

#include <memory>

#include "Ansiloom/Host/EventCollector.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Terminal/TerminalEvent.h"

namespace ansiloom {

class TerminalHost;

// What a view adds to the plain delegate when events reach it through the
// relay. Each default falls back to the plain call. Main thread, no lock held,
// except `dropSelectionForBufferSwitch`.
class HostedTerminalDelegate : public TerminalDelegate {
public:
    virtual void promptEvent(Terminal& source, const PromptEvent& event) { promptMarker(source, event.marker); }
    virtual void applySizeChanged(Terminal& source, int cols, int rows, std::uint64_t generation) {
        sizeChanged(source);
    }
    virtual void applyBufferActivated(Terminal& source) { bufferActivated(source); }
    virtual void applyMouseMode(Terminal& source, MouseMode mode) { mouseModeChanged(source); }
    virtual void applyDirectory(Terminal& source, const std::optional<std::string>& directory) {
        hostCurrentDirectoryUpdated(source);
    }
    // A screen switch ends any selection; runs on the changing thread, with
    // the host lock held, before the switch is journaled.
    virtual void dropSelectionForBufferSwitch(Terminal& source) {}
};

class TerminalDelegateRelay final : public TerminalDelegate {
public:
    TerminalDelegateRelay(std::weak_ptr<TerminalDelegate> target, std::shared_ptr<EventCollector> collector);

    void setHost(std::weak_ptr<TerminalHost> host) { hostRef_ = std::move(host); }
    std::shared_ptr<TerminalDelegate> target() const { return target_.lock(); }
    const std::shared_ptr<EventCollector>& collector() const { return collector_; }

    // Turns one event back into calls on `target`. Main thread.
    static void apply(const TerminalEvent& event, TerminalDelegate& target, Terminal& source);

    void showCursor(Terminal& source) override;
    void hideCursor(Terminal& source) override;
    void setTerminalTitle(Terminal& source, const std::string& title) override;
    void setTerminalIconTitle(Terminal& source, const std::string& title) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal& source,
                                                           const WindowManipulationCommand& command) override;
    void sizeChanged(Terminal& source) override;
    void send(Terminal& source, std::span<const std::uint8_t> data) override;
    void scrolled(Terminal& source, int yDisp) override;
    void linefeed(Terminal& source) override;
    void bufferActivated(Terminal& source) override;
    void synchronizedOutputChanged(Terminal& source, bool active) override;
    void bell(Terminal& source) override;
    void selectionChanged(Terminal& source) override;
    bool isProcessTrusted(Terminal& source) override;
    std::optional<PixelSize> cellSizeInPixels(Terminal& source) override;
    void mouseModeChanged(Terminal& source) override;
    void cursorStyleChanged(Terminal& source, CursorStyle newStyle) override;
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void hostCurrentDocumentUpdated(Terminal& source) override;
    void colorChanged(Terminal& source, std::optional<int> idx) override;
    void setForegroundColor(Terminal& source, const Color& color) override;
    void setBackgroundColor(Terminal& source, const Color& color) override;
    void setCursorColor(Terminal& source, const std::optional<Color>& color) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    void iTermContent(Terminal& source, std::span<const std::uint8_t> content) override;
    void clipboardCopy(Terminal& source, std::span<const std::uint8_t> content) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& source) override;
    void notify(Terminal& source, const std::string& title, const std::string& body) override;
    void progressReport(Terminal& source, const ProgressReport& report) override;
    void promptMarker(Terminal& source, const PromptMarker& marker) override;
    void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width, int height) override;
    void createImage(Terminal& source, std::span<const std::uint8_t> data, const ImageSizeRequest& width,
                     const ImageSizeRequest& height, bool preserveAspectRatio) override;

private:
    // `replyFamily`: send and colour reports, journaled off the main thread
    // of an off-main host whatever the deferred set says.
    void record(Terminal& source, TerminalEvent event, EventFamily family, bool replyFamily = false);

    std::weak_ptr<TerminalDelegate> target_;
    std::shared_ptr<EventCollector> collector_;
    std::weak_ptr<TerminalHost> hostRef_;
};

}  // namespace ansiloom
