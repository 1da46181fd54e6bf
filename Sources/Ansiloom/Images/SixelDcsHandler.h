#pragma once
// Decodes one DEC sixel image (DCS ... q, no intermediates) into straight
// RGBA and hands it to the terminal's delegate, which draws it at the cursor.
// Malformed bytes are skipped; nothing is ever reported to the program.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Parser/DcsHandler.h"
#include "Ansiloom/Terminal/Colors.h"

namespace ansiloom {

class Terminal;

// One sixel picture decoded: straight RGBA rows of width x height pixels.
struct SixelPicture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};
// Pure, so that it can run with the host lock released: `defaults` is the
// palette registers without a colour of their own fall back to.
SixelPicture decodeSixel(std::string_view data, const std::vector<Color>& defaults);

class SixelDcsHandler : public DcsHandler {
public:
    // Limits: a canvas of 10000 x 10000 already takes 400 MB; the data of a
    // picture that large is far below 64 MiB. Repeats never reach past the
    // canvas's width.
    static constexpr int maxCanvasSide = 10000;
    static constexpr std::size_t maxDataBytes = 64 * 1024 * 1024;

    explicit SixelDcsHandler(Terminal& terminal) : terminal(terminal) {}

    void hook(std::string_view collect, const Parameters& parameters, std::uint8_t final) override;
    void put(std::string_view data) override;
    // Decodes and makes the picture ready as the terminal's deferred work,
    // then hands it to the delegate.
    void unhook() override;

    // R << 16 | G << 8 | B
    static std::uint32_t hls_to_rgb(int hue, int lightness, int saturation);

private:
    std::string data;
    Terminal& terminal;
    bool overflowed = false;
};

}  // namespace ansiloom
