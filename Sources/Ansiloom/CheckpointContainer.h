#pragma once
// The framing of a stored terminal checkpoint: "TWCP", the length of the
// property list as a little-endian 32-bit number, then the property list as
// one LZFSE stream. Readers also take a bare property list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Ansiloom/Result.h"

namespace ansiloom {

// Error::code values of checkpoint encoding and decoding.
enum class CheckpointError : int {
    invalidValue = 1,       // the checkpoint is too large to encode
    readCorrupt = 2,        // container, limit or validation failure
    unreadable = 3,         // the property list could not be read into the record
    compressionFailed = 4,  // the compressor failed
};

Error checkpointError(CheckpointError code, std::string detail);

struct CheckpointContainer {
    static constexpr std::array<std::uint8_t, 4> magic{'T', 'W', 'C', 'P'};
    static constexpr std::size_t headerBytes = 8;
    // Readers refuse longer input before decompressing anything; the writer
    // refuses to make longer containers, so every checkpoint it makes can be
    // read back.
    static constexpr std::size_t maxContainerBytes = std::size_t{64} << 20;
    // The output grows as the stream fills it, up to the declared length,
    // which may not pass this bound.
    static constexpr std::size_t maxPropertyListBytes = std::size_t{512} << 20;

    // The container around a property list, or invalidValue when it would
    // be longer than `maxBytes` (a producer with a tighter budget, such as
    // one frame of a socket protocol, passes its own).
    static Result<std::vector<std::uint8_t>> wrap(std::span<const std::uint8_t> propertyList,
                                                  std::size_t maxBytes = maxContainerBytes);

    // The property list inside `input`: the decompressed stream of a
    // container (held in `storage`), or `input` itself when it does not begin
    // with the magic.
    static Result<std::span<const std::uint8_t>> unwrap(std::span<const std::uint8_t> input,
                                                        std::vector<std::uint8_t>& storage);
};

}  // namespace ansiloom
