#pragma once
// A terminal coupled to a child on a pseudo-terminal with nothing drawn: the
// child's output is parsed straight into the terminal on the process's
// delivery queue, the terminal's replies go back to the child, and the owner
// hears when the child ends. No host, no lock, no slicing.
//
// Thread: parsing, replies and onEnd run on the delivery queue. The owner
// reads the terminal, dir() and images() only there (SerialQueue::sync), or
// while no output can arrive.

#include "Ansiloom/Host/LocalProcess.h"
#include "Ansiloom/Host/SerialQueue.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ansiloom {

class HeadlessTerminal : public TerminalDelegate,
                         public LocalProcessDelegate,
                         public std::enable_shared_from_this<HeadlessTerminal> {
protected:
    struct Private {
        explicit Private() = default;
    };

public:
    // The wait status exactly as the process reports it (exit 3 gives 768).
    using OnEnd = std::function<void(std::optional<std::int32_t> exitCode)>;

    struct Image {
        std::vector<std::uint8_t> bytes;  // RGBA
        int width = 0;
        int height = 0;
    };

    // Nobody consumes the decoded bitmaps here, and a program can send images
    // for as long as it runs: only the newest are kept, within both bounds.
    static constexpr std::size_t maxImages = 64;
    static constexpr std::size_t maxImageBytes = 64 * 1024 * 1024;

    // Makes the terminal and its process, the process delivering on `queue`
    // (the main queue when null). Nothing is started: the owner calls
    // process->startProcess. A subclass passes itself as `Derived`.
    template <typename Derived = HeadlessTerminal, typename... Args>
    static std::shared_ptr<Derived> create(std::shared_ptr<SerialQueue> queue, const TerminalOptions& options,
                                           OnEnd onEnd, Args&&... args) {
        auto made = std::make_shared<Derived>(Private{}, options, std::move(onEnd), std::forward<Args>(args)...);
        made->process = LocalProcess::create(made, std::move(queue));
        return made;
    }

    HeadlessTerminal(Private, const TerminalOptions& options, OnEnd onEnd);
    ~HeadlessTerminal() override;
    HeadlessTerminal(const HeadlessTerminal&) = delete;
    HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;

    Terminal& terminal() { return *terminal_; }
    const Terminal& terminal() const { return *terminal_; }
    // Set at creation; the owner may replace or clear it (then sends are dropped).
    std::shared_ptr<LocalProcess> process;
    // The directory the program last reported (OSC 7), as sent.
    const std::optional<std::string>& dir() const { return dir_; }
    // Decoded bitmaps the terminal handed over, oldest first.
    const std::deque<Image>& images() const { return images_; }
    // A cell's size in pixels when the owner knows it: it gives the
    // pseudo-terminal's pixel size and the terminal's pixel reports.
    std::optional<PixelSize> cellSize;

    // Input for the child.
    void send(std::span<const std::uint8_t> data);
    void send(std::string_view text);
    // The normal screen's scrollback limit; none applies the buffer's own rule
    // and stores 0 as the options' scrollback. Redraws every row.
    void changeScrollback(std::optional<int> lines);

    // LocalProcessDelegate
    using LocalProcessDelegate::dataReceived;
    void processTerminated(LocalProcess& source, std::optional<std::int32_t> exitCode) override;
    void dataReceived(std::span<const std::uint8_t> slice) override;
    // Rows and columns of the terminal; the pixel size is the grid times the
    // cell size, 0 while the cell size is unknown.
    winsize getWindowSize() override;

    // TerminalDelegate
    void handle(Terminal& source, TerminalEvent&& event) override;
    std::optional<PixelSize> cellSizeInPixels(Terminal& source) override { return cellSize; }

private:
    void keepImage(events::ImageBitmap&& image);

    OnEnd onEnd_;
    std::unique_ptr<Terminal> terminal_;
    std::optional<std::string> dir_;
    std::deque<Image> images_;
    std::size_t imageBytes_ = 0;
};

}  // namespace ansiloom
