/*
 * Collects the bytes of one sixel image as they arrive and turns them into RGBA pixels once the
 * sequence ends. put() gathers the data up to a size limit, and unhook() moves it into a shared
 * job whose prepare step runs decodeSixel() and whose finish step passes the result to the
 * terminal's delegate. decodeSixel() walks the data twice, first to learn the size, then to paint
 * into a buffer of exactly that size. Both walks must step through x and y alike, or pixels would
 * be clipped or misplaced.
 */
#include "Ansiloom/Images/SixelDcsHandler.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "Ansiloom/Terminal/Terminal.h"
#include "TarnwickBase/Log.h"

namespace ansiloom {

namespace {

// Numbers stick at this ceiling while their digits are still consumed. Ten times it plus nine is
// 167772169, which fits an int, so a digit run of any length can't overflow.
constexpr int maxNumber = 1 << 24;

// After a "#" at `at`: numbers separated by single ";"; `at` ends on the
// first byte that is neither.
std::vector<int> readNumbers(std::string_view data, std::size_t& at) {
    std::vector<int> numbers;
    ++at;
    while (true) {
        // One separator is skipped before each number, and a trailing one is consumed too. In
        // "1;;2" the second ";" ends the list after 1.
        if (at < data.size() && data[at] == ';') ++at;
        if (at >= data.size() || data[at] < '0' || data[at] > '9') break;
        int n = 0;
        while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
            n = std::min(n * 10 + (data[at] - '0'), maxNumber);
            ++at;
        }
        numbers.push_back(n);
    }
    return numbers;
}

// After a "!" at `at`: the repeat count, or nothing when no digit follows.
std::optional<int> readRepeat(std::string_view data, std::size_t& at, int limit) {
    std::size_t i = at + 1;
    if (i >= data.size() || data[i] < '0' || data[i] > '9') {
        // Moves past the "!" even without a count, or the caller's loop would meet the same byte
        // forever.
        at = i;
        return std::nullopt;
    }
    int n = 0;
    while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
        n = std::min(n * 10 + (data[i] - '0'), limit);
        ++i;
    }
    at = i;
    return n;
}

// Rounds down: 50 gives 12750 / 100 = 127.
int scalePercent(int v) { return std::clamp(v, 0, 100) * 255 / 100; }

constexpr char poundChar = '#';

}  // namespace

void SixelDcsHandler::hook(std::string_view, const Parameters&, std::uint8_t) { data.clear(); }

void SixelDcsHandler::put(std::string_view bytes) {
    // Once the limit is passed, the rest of the data is discarded as it comes and unhook() draws
    // nothing, rather than a picture cut short.
    if (overflowed) return;
    if (data.size() + bytes.size() > maxDataBytes) {
        overflowed = true;
        data.clear();
        data.shrink_to_fit();
        TARNWICK_LOG(LogCategory::graphics, "sixel: image data over 64 MiB dropped");
        return;
    }
    data.append(bytes);
}

namespace {

// Numbers Pc; Pu; Px; Py; Pz of one colour command, into the picture's palette.
void updateSixelPalette(std::map<int, std::uint32_t>& palette, const std::vector<int>& numbers) {
    // A shorter list defines no colour, but the caller has still selected the register: "#3;2;10"
    // paints with whatever 3 already stands for.
    if (numbers.size() < 5) return;
    const int pc = numbers[0];
    if (numbers[1] == 2) {
        palette[pc] = std::uint32_t(scalePercent(numbers[2])) << 24 | std::uint32_t(scalePercent(numbers[3])) << 16 |
                      std::uint32_t(scalePercent(numbers[4])) << 8 | 0xFF;
    } else if (numbers[1] == 1) {
        // Here the numbers are hue, lightness and saturation. The helper returns 0xRRGGBB, moved
        // up one byte to make room for full alpha.
        palette[pc] = SixelDcsHandler::hls_to_rgb(std::clamp(numbers[2], 0, 360), std::clamp(numbers[3], 0, 100),
                                                  std::clamp(numbers[4], 0, 100))
                          << 8 |
                      0xFF;
    }
}

}  // namespace

SixelPicture decodeSixel(std::string_view text, const std::vector<Color>& defaults) {
    const std::string_view data = text;
    SixelPicture out;
    std::map<int, std::uint32_t> palette;  // 0xRRGGBBAA
    int x = 0, y = 0, maxX = 0, maxY = 0;
    // Decoding begins at the first "#", so a register is always chosen before the first sixel is
    // painted. Data without one gives an empty picture.
    const std::size_t start = data.find(poundChar);
    if (start == std::string_view::npos) return out;
    // Measuring pass.
    int repeat = 1;
    for (std::size_t at = start; at < data.size();) {
        const char c = data[at];
        if (c == poundChar) {
            if (readNumbers(data, at).empty()) break;
        } else if (c == '-') {
            y = std::min(y + 6, SixelDcsHandler::maxCanvasSide);
            maxX = std::max(maxX, x);
            x = 0;
            ++at;
        } else if (c == '$') {
            maxX = std::max(maxX, x);
            x = 0;
            ++at;
        } else if (c == '!') {
            if (auto n = readRepeat(data, at, SixelDcsHandler::maxCanvasSide)) repeat = *n;
        } else if (c >= 0x3F && c <= 0x7E) {
            // A sixel byte holds six vertical pixels, the lowest bit on top: "?" is 0 and blank,
            // "@" is 1 and sets the top pixel, "~" is 63 and sets all six. Blank ones widen the
            // picture but add no height.
            const int bits = c - 0x3F;
            for (int b = 0; b < 6; ++b)
                if (bits & (1 << b)) maxY = std::max(maxY, y + b + 1);
            x = std::min(x + repeat, SixelDcsHandler::maxCanvasSide);
            // A count covers one sixel. Line moves and colour commands in between leave it
            // standing.
            repeat = 1;
            ++at;
        } else {
            ++at;
        }
    }
    // The last line may end without "-" or "$", so its width is taken in here.
    maxX = std::min(std::max(maxX, x), SixelDcsHandler::maxCanvasSide);
    maxY = std::min(maxY, SixelDcsHandler::maxCanvasSide);
    std::vector<std::uint8_t>& pixels = out.pixels;
    // Zero is transparent black, which remains wherever no sixel bit is set.
    pixels.assign(static_cast<std::size_t>(maxX) * static_cast<std::size_t>(maxY) * 4, 0);
    x = y = 0;

    // Painting pass.
    int reg = 0;
    bool colourPending = false;
    std::uint32_t colour = 0;
    repeat = 1;
    for (std::size_t at = start; at < data.size();) {
        const char c = data[at];
        if (c == poundChar) {
            const std::vector<int> numbers = readNumbers(data, at);
            if (numbers.empty()) break;
            reg = numbers[0];
            if (numbers.size() > 1) updateSixelPalette(palette, numbers);
            colourPending = true;
        } else if (c == '-') {
            y = std::min(y + 6, SixelDcsHandler::maxCanvasSide);
            x = 0;
            ++at;
        } else if (c == '$') {
            x = 0;
            ++at;
        } else if (c == '!') {
            if (auto n = readRepeat(data, at, SixelDcsHandler::maxCanvasSide)) repeat = *n;
        } else if (c >= 0x3F && c <= 0x7E) {
            // The colour is looked up at the first sixel after a "#": the image's own palette
            // first, then the defaults, else 0, which paints transparent pixels.
            if (colourPending) {
                colourPending = false;
                if (auto it = palette.find(reg); it != palette.end()) {
                    colour = it->second;
                } else if (reg >= 0 && static_cast<std::size_t>(reg) < defaults.size()) {
                    const Color& d = defaults[static_cast<std::size_t>(reg)];
                    colour = std::uint32_t(d.red >> 8) << 24 | std::uint32_t(d.green >> 8) << 16 |
                             std::uint32_t(d.blue >> 8) << 8 | 0xFF;
                } else {
                    colour = 0;
                }
            }
            const int bits = c - 0x3F;
            for (int r = 0; r < repeat && x < maxX; ++r, ++x) {
                for (int b = 0; b < 6; ++b) {
                    if (!(bits & (1 << b)) || y + b >= maxY) continue;
                    // With maxX 100, y 6, b 2 and x 3, the pixel starts at byte (8 * 100 + 3) * 4
                    // = 3212.
                    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y + b) * maxX + x) * 4];
                    p[0] = static_cast<std::uint8_t>(colour >> 24);
                    p[1] = static_cast<std::uint8_t>(colour >> 16);
                    p[2] = static_cast<std::uint8_t>(colour >> 8);
                    p[3] = static_cast<std::uint8_t>(colour);
                }
            }
            repeat = 1;
            ++at;
        } else {
            ++at;
        }
    }
    out.width = maxX;
    out.height = maxY;
    return out;
}

void SixelDcsHandler::unhook() {
    if (overflowed) return;
    struct Decode {
        std::string data;
        std::vector<Color> defaults;
        SixelPicture picture;
        std::shared_ptr<const PreparedPicture> prepared;
    };
    // The default colours are copied now, so the deferred decoding needs nothing from the
    // terminal. Both steps below share this job.
    auto decode = std::make_shared<Decode>(Decode{std::move(data), terminal.defaultAnsiColors(), {}, nullptr});
    data.clear();
    TerminalDelegate* delegate = terminal.delegate();
    // The parser frees this handler before the work finishes.
    Terminal& t = terminal;
    t.deferOrRun({
        .prepare =
            [decode, delegate] {
                decode->picture = decodeSixel(decode->data, decode->defaults);
                // The encoded text is no longer needed and may be large, so its memory goes back
                // before the picture is prepared.
                std::string().swap(decode->data);
                const SixelPicture& p = decode->picture;
                if (delegate && p.width > 0 && p.height > 0) {
                    PictureRequest request;
                    request.bytes = p.pixels;
                    request.width = p.width;
                    request.height = p.height;
                    decode->prepared = delegate->preparePicture(request);
                }
                // What was prepared stands for the pixels.
                if (decode->prepared) std::vector<std::uint8_t>().swap(decode->picture.pixels);
            },
        .finish =
            [decode, &t] {
                SixelPicture& p = decode->picture;
                // An empty picture draws nothing, so it keeps checkpoints possible.
                if (p.width > 0 && p.height > 0) t.markImagesPresent();
                // The delegate is fetched again, as it may have changed since the work was queued.
                // It receives the size even when the pixels gave way to the prepared picture.
                if (TerminalDelegate* current = t.delegate())
                    current->handle(t, events::ImageBitmap{std::move(p.pixels), p.width, p.height, decode->prepared});
            },
    });
}

std::uint32_t SixelDcsHandler::hls_to_rgb(int hue, int lightness, int saturation) {
    if (saturation == 0) {
        const auto g = static_cast<std::uint32_t>(lightness * 255 / 100);
        return g << 16 | g << 8 | g;
    }
    // The hue circle of the input starts at blue, while the switch below starts at red. Input 0
    // becomes 240 (blue), 120 becomes 0 (red) and 240 becomes 120 (green).
    const int h = (hue + 240) % 360;
    const double l = lightness;
    // Half the spread between the strongest and weakest channel. Lightness 50 with saturation 100
    // gives 50, so channels run from 0 to 100; lightness 0 or 100 gives no spread, hence black or
    // white.
    const double c = (1 - std::abs(2 * l / 100 - 1)) * saturation * 0.5;
    const double max = l + c;
    const double min = l - c;
    const double d = max - min;
    double r = 0, g = 0, b = 0;
    switch (h / 60) {
        case 0: r = max; g = min + (h / 60.0) * d; b = min; break;
        case 1: r = min + ((120 - h) / 60.0) * d; g = max; b = min; break;
        case 2: r = min; g = max; b = min + ((h - 120) / 60.0) * d; break;
        case 3: r = min; g = min + ((240 - h) / 60.0) * d; b = max; break;
        case 4: r = min + ((h - 240) / 60.0) * d; g = min; b = max; break;
        default: r = max; g = min; b = min + ((360 - h) / 60.0) * d; break;
    }
    auto component = [](double v) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(v), 0, 100) * 255 / 100);
    };
    return component(r) << 16 | component(g) << 8 | component(b);
}

}  // namespace ansiloom
