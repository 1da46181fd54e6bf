#pragma once
// The delegate of a hosted terminal. Events are journaled until the end of
// the slice and handed to the target on the main thread in the order the
// terminal sent them; queries and images pass straight through to the target
// on the calling thread.
//
// Thread: the terminal calls it on the thread changing it (the host's
// executor, or the main thread inside a locked run), with the host lock held;
// preparePicture comes without the lock.

#include <memory>
#include <vector>

#include "Ansiloom/Host/EventCollector.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Terminal/TerminalEvent.h"

namespace ansiloom {

class TerminalHost;

// A delegate that also hears of a screen switch before it is journaled.
class HostedTerminalDelegate : public TerminalDelegate {
public:
    // A screen switch ends any selection; runs on the changing thread, with
    // the host lock held, before the switch is journaled.
    virtual void dropSelectionForBufferSwitch(Terminal& source) {}
    // The journaled events of one delivery, in order, on the main thread; a
    // target may settle what they owe once for all of them.
    virtual void handleDelivery(Terminal& source, std::vector<TerminalEvent>& events) {
        for (auto& event : events) handle(source, std::move(event));
    }
};

class TerminalDelegateRelay final : public TerminalDelegate {
public:
    TerminalDelegateRelay(std::weak_ptr<TerminalDelegate> target, std::shared_ptr<EventCollector> collector);

    void setHost(std::weak_ptr<TerminalHost> host) { hostRef_ = std::move(host); }
    std::shared_ptr<TerminalDelegate> target() const { return target_.lock(); }
    const std::shared_ptr<EventCollector>& collector() const { return collector_; }

    void handle(Terminal& source, TerminalEvent&& event) override;

    // Asked of the target on the calling thread; without one, the defaults.
    bool isProcessTrusted(Terminal& source) override;
    std::optional<PixelSize> cellSizeInPixels(Terminal& source) override;
    std::shared_ptr<const PreparedPicture> preparePicture(const PictureRequest& picture) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& source) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal& source,
                                                           const WindowManipulationCommand& command) override;

private:
    std::weak_ptr<TerminalDelegate> target_;
    std::shared_ptr<EventCollector> collector_;
    std::weak_ptr<TerminalHost> hostRef_;
};

}  // namespace ansiloom
