/*
 * Couples a Terminal and a LocalProcess in both directions. Child output enters through
 * dataReceived and is parsed at once; the terminal answers with events that arrive in handle,
 * where replies go back out through send, the reported directory is stored and bitmaps enter a
 * bounded queue. Other event kinds are ignored.
 */
#include "Ansiloom/Host/HeadlessTerminal.h"

#include "Ansiloom/BaseTypes.h"

#include <algorithm>
#include <limits>

namespace ansiloom {

namespace {
// A winsize field holds 16 bits; larger products are clamped, not wrapped.
unsigned short windowField(long long value) {
    return static_cast<unsigned short>(std::clamp<long long>(value, 0, std::numeric_limits<unsigned short>::max()));
}
}  // namespace

HeadlessTerminal::HeadlessTerminal(Private, const TerminalOptions& options, OnEnd onEnd)
    : onEnd_(std::move(onEnd)), terminal_(std::make_unique<Terminal>(this, options)) {}

// The terminal holds a bare pointer to this object, so it is cleared before the members are torn
// down and no event can reach a half-destroyed delegate.
HeadlessTerminal::~HeadlessTerminal() { terminal_->setDelegate(nullptr); }

void HeadlessTerminal::send(std::span<const std::uint8_t> data) {
    if (process) process->send(data);
}

void HeadlessTerminal::send(std::string_view text) {
    send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void HeadlessTerminal::changeScrollback(std::optional<int> lines) { terminal_->changeScrollback(lines); }

void HeadlessTerminal::processTerminated(LocalProcess&, std::optional<std::int32_t> exitCode) {
    if (onEnd_) onEnd_(exitCode);
}

void HeadlessTerminal::dataReceived(std::span<const std::uint8_t> slice) { terminal_->feed(slice); }

winsize HeadlessTerminal::getWindowSize() {
    const int cols = terminal_->cols();
    const int rows = terminal_->rows();
    const PixelSize cell = cellSize.value_or(PixelSize{});
    // With 10-pixel-wide cells, 80 columns give ws_xpixel 800, while 7000 columns would give 70000
    // and are reported as 65535.
    return winsize{.ws_row = windowField(rows),
                   .ws_col = windowField(cols),
                   .ws_xpixel = windowField(static_cast<long long>(cols) * cell.width),
                   .ws_ypixel = windowField(static_cast<long long>(rows) * cell.height)};
}

void HeadlessTerminal::handle(Terminal&, TerminalEvent&& event) {
    if (auto* e = std::get_if<events::Send>(&event))
        send(e->data);
    else if (auto* e = std::get_if<events::DirectoryChanged>(&event))
        dir_ = std::move(e->directory);
    else if (auto* e = std::get_if<events::ImageBitmap>(&event))
        keepImage(std::move(*e));
}

void HeadlessTerminal::keepImage(events::ImageBitmap&& image) {
    // The size is counted before the next line moves the bytes out.
    imageBytes_ += image.rgba.size();
    images_.push_back(Image{.bytes = std::move(image.rgba), .width = image.width, .height = image.height});
    std::size_t dropped = 0;
    // A 65th image pushes out the oldest. One image larger than maxImageBytes evicts everything,
    // itself included, and the empty check then ends the loop.
    while (!images_.empty() && (images_.size() > maxImages || imageBytes_ > maxImageBytes)) {
        imageBytes_ -= images_.front().bytes.size();
        images_.pop_front();
        ++dropped;
    }
    if (dropped)
        TARNWICK_LOG(LogCategory::graphics, "headless terminal dropped ", std::to_string(dropped), " old image(s)");
}

}  // namespace ansiloom
