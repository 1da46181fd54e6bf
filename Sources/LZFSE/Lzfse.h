#pragma once
// LZFSE stream codec: reads every standard block kind (raw, LZVN, LZFSE v1
// and v2) and writes standard streams of LZFSE v2 and LZVN blocks, falling
// back to raw blocks where compression does not pay.

#include "TarnwickBase/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lzfse {

using tarnwick::base::Error;
using tarnwick::base::Result;

// Error::code values of this module.
enum ErrorCode : int {
    corruptStream = 1,    // a block header or payload is malformed
    truncatedStream = 2,  // the input ends before the end-of-stream block
};

struct DecodeStatus {
    size_t size = 0;         // bytes written
    bool truncated = false;  // the stream holds more than the buffer took
    bool operator==(const DecodeStatus&) const = default;
};

// Decodes into `out`, never past its end. A stream that expands to more
// than fits is cut there: the result is the exact prefix, marked truncated,
// and the rest of the stream is not read.
Result<DecodeStatus> decodeInto(std::span<const uint8_t> stream, std::span<uint8_t> out);

// Decodes into a new buffer that grows with the output up to maxOutput bytes
// and is cut there, as decodeInto.
Result<std::vector<uint8_t>> decode(std::span<const uint8_t> stream, size_t maxOutput);

enum class Method {
    automatic,  // LZVN for small inputs, LZFSE v2 blocks otherwise
    lzvn,       // LZVN blocks only
};

// Encodes `data` as a complete stream ending in the end-of-stream block.
std::vector<uint8_t> encode(std::span<const uint8_t> data, Method method = Method::automatic);

// As encode, for a caller that can take at most maxOutput bytes: gives up
// with nothing once the stream would be longer, without compressing the rest.
std::optional<std::vector<uint8_t>> encodeWithin(std::span<const uint8_t> data, size_t maxOutput,
                                                 Method method = Method::automatic);

}  // namespace lzfse
