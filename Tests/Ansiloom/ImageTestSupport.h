/*
 * Feeds escape sequences to a terminal and gathers the effects for comparison. Replies end up in
 * the delegate's list, while picture events are counted and placed back into the same terminal,
 * where the image dump then shows them. The free functions produce the input: pixel data,
 * compressed or PNG bytes, base64 text and framed commands.
 */
#pragma once
// A terminal whose delegate keeps the replies and places pictures the way the
// headless tools do (cells of 10 x 20 pixels), with helpers that build kitty
// commands and small images.

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Ansiloom/Images/ImageDump.h"
#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Base64.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom::testing {

class ImageDelegate : public TerminalDelegate {
public:
    std::vector<std::string> replies;
    // Answers the terminal's size query and also drives placement. When a test empties it,
    // pictures are still counted but none is placed.
    std::optional<PixelSize> cellSize = PixelSize{10, 20};
    int bitmaps = 0;
    int encoded = 0;

    std::optional<PixelSize> cellSizeInPixels(Terminal&) override { return cellSize; }
    void handle(Terminal& t, TerminalEvent&& event) override {
        if (const auto* send = std::get_if<events::Send>(&event)) {
            replies.emplace_back(send->data.begin(), send->data.end());
        } else if (const auto* image = std::get_if<events::ImageBitmap>(&event)) {
            ++bitmaps;
            if (cellSize) placeHeadlessBitmap(t, image->width, image->height, cellSize->width, cellSize->height);
        } else if (const auto* image = std::get_if<events::InlineImage>(&event)) {
            ++encoded;
            if (cellSize)
                placeHeadlessEncoded(t, image->data, image->width, image->height, image->preserveAspectRatio,
                                     cellSize->width, cellSize->height);
        }
    }
};

struct ImageTerminal {
    // The terminal is given this member's address. Declared first, it is destroyed after the
    // terminal; for the same reason the struct must stay where it was built.
    ImageDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    explicit ImageTerminal(int cols = 20, int rows = 10, int scrollback = 100) {
        TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        o.scrollback = scrollback;
        terminal = std::make_unique<Terminal>(&delegate, o);
    }
    Terminal& t() { return *terminal; }
    void feed(std::string_view s) { terminal->feed(s); }
    KittyGraphics& graphics() { return kittyGraphics(*terminal); }
    std::string images() { return dumpImages(*terminal); }
    // The replies as the text between the APC framing.
    std::vector<std::string> replyTexts() const {
        std::vector<std::string> out;
        for (const auto& r : delegate.replies) {
            // The length check keeps `size - 4` from wrapping below zero. A framed "Gi=1;OK" is 11
            // bytes and yields the 7 in the middle; a reply framed otherwise is kept whole behind
            // "raw:".
            if (r.size() >= 4 && r.starts_with("\x1b_") && r.ends_with("\x1b\\"))
                out.push_back(r.substr(2, r.size() - 4));
            else
                out.push_back("raw:" + r);
        }
        return out;
    }
};

inline std::string bytesText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

inline std::string b64(std::string_view raw) {
    return encodeBase64(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
}

// The payload goes in as it is, so pass binary data through b64 first. Without one the semicolon
// is left out too: "a=d" gives just "Ga=d" between the framing.
inline std::string apcG(std::string_view control, std::string_view payload = {}) {
    std::string s = "\x1b_G" + std::string(control);
    if (!payload.empty()) s += ";" + std::string(payload);
    return s + "\x1b\\";
}

// w x h opaque pixels of one colour, RGBA.
inline std::string rgba(int w, int h, std::uint8_t r = 255, std::uint8_t g = 0, std::uint8_t b = 0) {
    std::string s;
    for (int i = 0; i < w * h; ++i) s += {char(r), char(g), char(b), char(255)};
    return s;
}

inline std::string zlibCompressed(std::string_view raw) {
    // compressBound gives the worst-case length for the buffer; compress then overwrites `size`
    // with the length really used, and the resize cuts the rest off.
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(size);
    return out;
}

// A valid PNG of w x h pixels (RGBA, one colour), built without libpng's writer.
inline std::string makePng(int w, int h, std::uint8_t r = 255, std::uint8_t g = 0, std::uint8_t b = 0,
                           std::uint8_t a = 255) {
    // PNG stores integers with the high byte first: 258 becomes 0, 0, 1, 2.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](std::string_view type, std::string_view data) {
        std::string body = std::string(type) + std::string(data);
        // The checksum covers the chunk's type and data but not its length field, so the length is
        // put in front afterwards.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    // After the two sizes come bit depth 8 and colour type 6 (RGBA), then the standard compression
    // and filter methods and no interlacing.
    std::string ihdr = be32(w) + be32(h) + std::string{8, 6, 0, 0, 0};
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with a filter byte, 0 for unfiltered. An image of 2 x 3 pixels therefore
        // holds 3 * (1 + 2 * 4) = 27 bytes before compression.
        raw += '\0';
        for (int x = 0; x < w; ++x) raw += {char(r), char(g), char(b), char(a)};
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlibCompressed(raw)) +
           chunk("IEND", "");
}

}  // namespace ansiloom::testing
