#include "Ansiloom/Checkpoint/CheckpointContainer.h"

#include <algorithm>
#include <string>

#include "LZFSE/Lzfse.h"

namespace ansiloom {

Error checkpointError(CheckpointError code, std::string detail) {
    return Error{static_cast<int>(code), std::move(detail)};
}

Result<std::vector<std::uint8_t>> CheckpointContainer::wrap(std::span<const std::uint8_t> propertyList,
                                                            std::size_t maxBytes) {
    if (propertyList.size() > maxPropertyListBytes)
        return checkpointError(CheckpointError::invalidValue, "checkpoint property list larger than 512 MiB");
    // Compression stops as soon as the container would pass the limit, so a
    // checkpoint too large to send costs no more than the limit's worth of work.
    // The codec cannot fail otherwise; compressionFailed stays for codecs that can.
    const std::size_t limit = std::min(maxBytes, maxContainerBytes);
    auto compressed = lzfse::encodeWithin(propertyList, limit > headerBytes ? limit - headerBytes : 0);
    if (!compressed)
        return checkpointError(CheckpointError::invalidValue,
                               "checkpoint container is larger than " + std::to_string(limit) + " bytes");
    std::vector<std::uint8_t>& stream = *compressed;
    std::vector<std::uint8_t> out;
    out.reserve(headerBytes + stream.size());
    out.insert(out.end(), magic.begin(), magic.end());
    const auto length = static_cast<std::uint32_t>(propertyList.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Result<std::span<const std::uint8_t>> CheckpointContainer::unwrap(std::span<const std::uint8_t> input,
                                                                  std::vector<std::uint8_t>& storage) {
    if (input.size() > maxContainerBytes)
        return checkpointError(CheckpointError::readCorrupt, "checkpoint larger than 64 MiB");
    if (input.size() < magic.size() || !std::equal(magic.begin(), magic.end(), input.begin())) return input;
    if (input.size() <= headerBytes)
        return checkpointError(CheckpointError::readCorrupt, "checkpoint container without a stream");
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{input[4 + static_cast<std::size_t>(i)]} << (8 * i);
    if (length == 0 || length > maxPropertyListBytes)
        return checkpointError(CheckpointError::readCorrupt, "checkpoint container length out of range");
    // Grown with the output rather than taken at the declared length, so a
    // small file claiming a large list costs only what its stream holds.
    auto decoded = lzfse::decode(input.subspan(headerBytes), length);
    if (!decoded)
        return checkpointError(CheckpointError::readCorrupt, "checkpoint stream: " + decoded.error().detail);
    // A stream that is longer is cut at the declared length; the cut list then fails to read.
    if (decoded->size() != length)
        return checkpointError(CheckpointError::readCorrupt, "checkpoint stream shorter than its declared length");
    storage = std::move(*decoded);
    return std::span<const std::uint8_t>(storage);
}

}  // namespace ansiloom
