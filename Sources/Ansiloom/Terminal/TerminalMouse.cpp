// Mouse reports in the encoding the program chose, and shift capture.

#include <algorithm>
#include <string>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// One value of the utf8 encoding: the two-byte UTF-8 form up to 2046, a lone
// NUL for 2047 and 0xDF 0xBF for everything above (what xterm sends).
void encodeMouseUtf(std::string& out, int v) {
    if (v == 2047) {
        out += '\0';
    } else if (v <= 126) {
        out += static_cast<char>(std::max(v, 0));
    } else {
        const int w = std::min(v, 2047);
        out += static_cast<char>(0xC0 | (w >> 6));
        out += static_cast<char>(0x80 | (w & 0x3F));
    }
}

// The report after its CSI introducer. A release either comes flagged, with
// `b` naming the button that went up, or as the bare code 3 (button unknown).
// SGR tells the released button; the older encodings have only code 3.
std::string reportText(MouseProtocolEncoding encoding, int b, bool released, int x, int y, int pixelX,
                       int pixelY) {
    // The view clamps positions to the grid; negative values have no report.
    b = std::max(b, 0);
    x = std::max(x, 0);
    y = std::max(y, 0);
    const bool release = released || (b & 0x23) == 3;
    const bool sgr = encoding == MouseProtocolEncoding::sgr || encoding == MouseProtocolEncoding::sgrPixel;
    if (release) b = sgr ? (released ? b : b & ~0x23) : b | 3;
    std::string text;
    switch (encoding) {
        case MouseProtocolEncoding::x10:
            text = "M";
            for (int v : {b + 32, x + 33, y + 33}) text += static_cast<char>(std::min(v, 255));
            break;
        case MouseProtocolEncoding::utf8:
            text = "M";
            for (int v : {b + 32, x + 33, y + 33}) encodeMouseUtf(text, v);
            break;
        case MouseProtocolEncoding::sgr:
        case MouseProtocolEncoding::sgrPixel: {
            const bool pixels = encoding == MouseProtocolEncoding::sgrPixel;
            text = "<" + std::to_string(b) + ";" +
                   std::to_string(pixels ? pixelX : x + 1) + ";" + std::to_string(pixels ? pixelY : y + 1) +
                   (release ? "m" : "M");
            break;
        }
        case MouseProtocolEncoding::urxvt:
            text = std::to_string(b + 32) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
            break;
    }
    return text;
}

}  // namespace

void Terminal::cmdSetMouseShiftCapture(const Parameters& pars) {
    const auto first = pars.at(0).value();
    if (first == 1) modes.mouseShiftCapture = true;
    if (first == 0) modes.mouseShiftCapture = false;
}

int Terminal::encodeButton(int button, bool release, bool shift, bool meta, bool control) const {
    if (release) return 3;
    int code = 0;
    switch (button) {
        case 1:
            code = 1;
            break;
        case 2:
            code = 2;
            break;
        case 3:
            code = 0;
            break;
        case 4:
            code = 64;
            break;
        case 5:
            code = 65;
            break;
        default:
            code = 0;
            break;
    }
    if (sendsModifiers(modes.mouseMode)) {
        if (shift) code |= 4;
        if (meta) code |= 8;
        if (control) code |= 16;
    }
    return code;
}

namespace {
// Host input is clamped here, before the encoders add their offsets: past any
// screen in cells or pixels, and far from where int arithmetic overflows.
constexpr int maxReportCoordinate = 1 << 20;
constexpr int maxButtonCode = 255;

void clampReport(int& buttonFlags, int& x, int& y, int& pixelX, int& pixelY) {
    buttonFlags = std::clamp(buttonFlags, 0, maxButtonCode);
    for (int* v : {&x, &y, &pixelX, &pixelY}) *v = std::clamp(*v, 0, maxReportCoordinate);
}
}  // namespace

void Terminal::sendEvent(int buttonFlags, int x, int y, int pixelX, int pixelY) {
    clampReport(buttonFlags, x, y, pixelX, pixelY);
    sendResponse(cc.csi(), reportText(modes.mouseProtocol, buttonFlags, false, x, y, pixelX, pixelY));
}

void Terminal::sendRelease(int buttonFlags, int x, int y, int pixelX, int pixelY) {
    clampReport(buttonFlags, x, y, pixelX, pixelY);
    sendResponse(cc.csi(), reportText(modes.mouseProtocol, buttonFlags, true, x, y, pixelX, pixelY));
}

void Terminal::sendEvents(int buttonFlags, int x, int y, int pixelX, int pixelY, int count) {
    if (count < 1) return;
    clampReport(buttonFlags, x, y, pixelX, pixelY);
    const auto csi = cc.csi();
    std::string one(csi.begin(), csi.end());
    one += reportText(modes.mouseProtocol, buttonFlags, false, x, y, pixelX, pixelY);
    std::string all;
    all.reserve(one.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) all += one;
    sendResponse({}, all);
}

}  // namespace ansiloom
