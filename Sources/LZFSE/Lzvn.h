#pragma once
// LZVN payloads (the body of a "bvxn" block), internal to the library.

#include "LZFSE/OutputWindow.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lzfse::lzvn {

enum class DecodeResult {
    done,     // reached the end-of-stream opcode exactly at the payload's end
    cut,      // the window's limit stopped a write
    corrupt,  // bad opcode, distance or payload length
};

// Matches may reach back into everything the window already holds.
DecodeResult decode(std::span<const uint8_t> payload, OutputWindow& out);

// Appends the LZVN payload for data[begin, end) to `out`; matches may refer
// back to data before `begin` (earlier blocks of the same stream).
void encode(std::span<const uint8_t> data, size_t begin, size_t end, std::vector<uint8_t>& out);

}  // namespace lzfse::lzvn
