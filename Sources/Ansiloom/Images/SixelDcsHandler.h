#pragma once
// Decodes one DEC sixel image (DCS ... q, no intermediates) into straight
// RGBA and hands it to the terminal's delegate, which draws it at the cursor.
// Malformed bytes are skipped; nothing is ever reported to the program.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Ansiloom/Parser/DcsHandler.h"

namespace ansiloom {

class Terminal;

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
    void unhook() override;

    // Numbers Pc; Pu; Px; Py; Pz of one colour command.
    void updatePaletteEntry(const std::vector<int>& numbers);
    // R << 16 | G << 8 | B
    static std::uint32_t hls_to_rgb(int hue, int lightness, int saturation);

    // The decoded picture (after unhook).
    const std::vector<std::uint8_t>& picture() const { return pixels; }
    int width() const { return maxX; }
    int height() const { return maxY; }

private:
    std::string data;
    Terminal& terminal;
    static constexpr char poundChar = '#';
    std::map<int, std::uint32_t> palette;  // 0xRRGGBBAA
    std::vector<std::uint8_t> pixels;
    int x = 0;
    int y = 0;
    int maxX = 0;
    int maxY = 0;
    bool overflowed = false;
};

}  // namespace ansiloom
