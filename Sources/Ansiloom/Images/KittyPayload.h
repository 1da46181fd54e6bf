#pragma once
// Turns the payload of a complete kitty graphics command into image data:
// inline base64, a file, a temporary file or a shared-memory object; zlib
// inflation; format and size checks. Stores and draws nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Images/KittyGraphicsTypes.h"

namespace ansiloom {

struct KittyPayloadResult {
    std::optional<KittyGraphicsPayload> payload;
    // The reply when set; with neither set the caller answers "EINVAL: bad payload".
    std::optional<std::string> message;
};

// Standard base64 with every character outside the alphabet skipped; a
// final group of two or three characters gives one or two bytes.
std::optional<std::vector<std::uint8_t>> decodeLenientBase64(std::string_view text);

KittyPayloadResult loadKittyPayload(const KittyGraphicsControl& control, std::string_view base64);
std::optional<KittyGraphicsPayload> decodeKittyPayload(const KittyGraphicsControl& control, std::string_view base64);
KittyPayloadResult loadKittyFilePayload(const KittyGraphicsControl& control, std::string_view base64, bool temporary);
KittyPayloadResult loadKittySharedMemoryPayload(const KittyGraphicsControl& control, std::string_view base64);

// What a command's declared format and size allow its data to be, known
// before anything is read or inflated: RGB and RGBA exactly width x height
// pixels, a PNG at most the raw-byte limit with a header whose size is in
// bounds. Nothing: the command is refused as it stands (no such format, or a
// size out of bounds).
struct KittyDataBounds {
    std::int64_t maxBytes = 0;
    bool exact = false;  // the data must be maxBytes long
    bool png = false;
};
std::optional<KittyDataBounds> kittyDataBounds(const KittyGraphicsControl& control);

// Inflation stops, failing, as soon as its output passes `bounds`, or a PNG's
// header shows a size out of bounds: a stream that lies about its size costs
// no more than its declared size.
std::optional<std::vector<std::uint8_t>> decompressKittyData(std::vector<std::uint8_t> data,
                                                             std::optional<char> compression,
                                                             const KittyDataBounds& bounds = {maxKittyDataBytes});
std::optional<KittyGraphicsPayload> decodeKittyPayloadData(const KittyGraphicsControl& control,
                                                           std::vector<std::uint8_t> data);

// Opens without following a final symbolic link and without blocking (a FIFO
// must not stall the parser), then checks what was opened. A temporary file
// is unlinked once opened and found to be the regular file the path names.
std::optional<std::vector<std::uint8_t>> readKittyFileData(const std::string& path, std::int64_t offset,
                                                           std::int64_t size, bool deleteAfterRead);
std::optional<std::vector<std::uint8_t>> readKittySharedMemory(const std::string& name,
                                                               std::optional<std::int64_t> expectedSize,
                                                               std::int64_t offset, std::int64_t size);
std::optional<std::string> resolveKittyRealPath(const std::string& path);
bool isKittyTempPath(const std::string& resolved);
std::optional<std::int64_t> kittyExpectedDataSize(const KittyGraphicsControl& control);

// Whether `head` (the first bytes of a file) could start a PNG whose header
// gives a size in 1...10000; true while too short to tell.
bool kittyPngHeadAllows(std::span<const std::uint8_t> head);
// PNG through libpng's simplified API. Sizes outside 1...10000 give nothing.
std::optional<std::pair<int, int>> kittyPngPixelSize(std::span<const std::uint8_t> png);
// Straight (not premultiplied) RGBA.
std::optional<KittyGraphicsPayload> decodePngToRgba(std::span<const std::uint8_t> png);

}  // namespace ansiloom
