/*
 * Puts each chunk into two stores under one lock: the raw output, held to its newest bytes, and a
 * line buffer that carries an unfinished line over to the next chunk. A line split between calls
 * is returned by the call that brings its line feed; a last line without one is found only in
 * data().
 */
#include "Tarnwick/Core/Suggest/StreamAccumulator.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/Utf8.h"

namespace tarnwick {

void StreamAccumulator::appendData(std::string_view bytes) {
    if (bytes.size() >= maxDataBytes) {
        data_.assign(bytes.substr(bytes.size() - maxDataBytes));
        return;
    }
    const std::size_t total = data_.size() + bytes.size();
    // Drops just enough of the oldest bytes to fit, so the kept output may begin in the middle of
    // a line or character.
    if (total > maxDataBytes) data_.erase(0, total - maxDataBytes);
    data_.append(bytes);
}

std::vector<std::string> StreamAccumulator::ingest(std::string_view chunk) {
    std::vector<std::string> lines;
    std::lock_guard guard(lock_);
    appendData(chunk);
    std::size_t start = 0;
    while (start < chunk.size()) {
        const auto lf = chunk.find('\n', start);
        const auto piece = chunk.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!skippingLine_) lineBuf_.append(piece);
        if (lineBuf_.size() > maxLineBytes) {
            lineBuf_.clear();
            if (!skippingLine_)
                TWDebugLog::log("aiInvoke: event line over " + std::to_string(maxLineBytes) + " bytes dropped");
            // Stays set across chunks, so the rest of the long line is passed over until its line
            // feed clears it.
            skippingLine_ = true;
        }
        if (lf == std::string_view::npos) break;
        // Decoding waits for the whole line, so a character split between two chunks is not
        // replaced as bad bytes.
        if (!skippingLine_) lines.push_back(base::repairUtf8(lineBuf_));
        lineBuf_.clear();
        skippingLine_ = false;
        start = lf + 1;
    }
    return lines;
}

std::string StreamAccumulator::data() const {
    std::lock_guard guard(lock_);
    return data_;
}

}  // namespace tarnwick
