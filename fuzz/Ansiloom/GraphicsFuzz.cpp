// Feeds arbitrary kitty graphics commands and sixel strings to a terminal
// whose delegate places pictures as the headless tools do. The first byte
// picks how the rest is wrapped: APC G strings, DCS q strings, or raw bytes
// (so chunked transfers, deletes and scrolls mix). It must never crash, and
// the cursor and the store must stay in shape.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

class PlacingDelegate : public ansiloom::TerminalDelegate {
public:
    std::optional<ansiloom::PixelSize> cellSizeInPixels(ansiloom::Terminal&) override {
        return ansiloom::PixelSize{10, 20};
    }
    void handle(ansiloom::Terminal& t, ansiloom::TerminalEvent&& event) override {
        if (auto* bitmap = std::get_if<ansiloom::events::ImageBitmap>(&event)) {
            check(bitmap->rgba.size() ==
                  static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height) * 4);
            ansiloom::placeHeadlessBitmap(t, bitmap->width, bitmap->height, 10, 20);
        } else if (auto* image = std::get_if<ansiloom::events::InlineImage>(&event)) {
            ansiloom::placeHeadlessEncoded(t, image->data, image->width, image->height, image->preserveAspectRatio,
                                           10, 20);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    PlacingDelegate delegate;
    ansiloom::TerminalOptions options;
    options.cols = 20;
    options.rows = 8;
    options.scrollback = 20;
    options.kittyImageCacheLimitBytes = 4096;
    ansiloom::Terminal t(&delegate, options);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            // Each line is one APC G string.
            std::size_t at = 0;
            while (at <= body.size()) {
                const std::size_t end = std::min(body.find('\n', at), body.size());
                t.feed("\x1b_G" + std::string(body.substr(at, end - at)) + "\x1b\\");
                at = end + 1;
            }
            break;
        }
        case 1:
            t.feed("\x1bPq" + std::string(body) + "\x1b\\");
            break;
        default:
            t.feed(body);
            break;
    }
    const ansiloom::Buffer& b = t.buffer();
    check(b.x() >= 0 && b.x() <= t.cols());
    check(b.y() >= 0 && b.y() < t.rows());
    if (auto* graphics = ansiloom::kittyGraphicsIfAny(t)) {
        std::int64_t total = 0;
        for (const auto& [id, image] : graphics->state.imagesById) total += image.byteSize;
        check(total == graphics->state.totalImageBytes);
        check(total <= options.kittyImageCacheLimitBytes);
    }
    return 0;
}
