// Bytes from the notch companion, cut into reads anywhere, give the same
// lines as in one read; every line that decodes and encodes again reads back
// to equal tabs and cards, and an encoded line never holds a line feed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Companion/WidgetProtocol.h"

using namespace tarnwick::companion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 13;  // read length from the first byte
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    WidgetLineSplitter whole, pieces;
    std::vector<std::string> wholeLines, pieceLines;
    const bool wholeOk = whole.append(bytes, wholeLines);
    bool piecesOk = true;
    for (std::size_t at = 0; at < bytes.size() && piecesOk; at += step)
        piecesOk = pieces.append(bytes.substr(at, step), pieceLines);
    if (wholeOk != piecesOk) std::abort();
    if (wholeOk && (wholeLines != pieceLines || whole.pendingBytes() != pieces.pendingBytes())) std::abort();

    for (const auto& line : wholeLines) {
        if (line.empty() || line.find('\n') != std::string::npos) std::abort();
        const auto message = decodeWidgetMessage(line);
        if (!message) continue;
        const auto text = encodeWidgetMessage(*message);
        if (!text) continue;  // a number that overflowed to infinity
        if (text->find('\n') != std::string::npos) std::abort();
        const auto back = decodeWidgetMessage(*text);
        if (!back || back->tab != message->tab || back->sessions != message->sessions || back->ear != message->ear ||
            back->data != message->data || back->snapLayouts != message->snapLayouts)
            std::abort();
    }
    return 0;
}
