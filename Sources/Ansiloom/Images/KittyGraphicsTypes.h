#pragma once
// The records of the kitty graphics protocol: one parsed command, a transfer
// arriving in chunks, decoded image data, stored images, placements.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Terminal/ImageSizeRequest.h"

namespace ansiloom {

struct KittyGraphicsControl {
    char action = 't';
    std::int64_t suppressResponses = 0;
    std::int64_t format = 32;
    char transmission = 'd';
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t cropX = 0;
    std::int64_t cropY = 0;
    std::int64_t cropWidth = 0;
    std::int64_t cropHeight = 0;
    std::int64_t dataSize = 0;
    std::int64_t dataOffset = 0;
    std::optional<std::uint32_t> imageId;
    std::optional<std::uint32_t> imageNumber;
    std::optional<std::uint32_t> placementId;
    std::optional<std::uint32_t> parentImageId;
    std::optional<std::uint32_t> parentPlacementId;
    std::int64_t offsetH = 0;
    std::int64_t offsetV = 0;
    std::int64_t pixelOffsetX = 0;
    std::int64_t pixelOffsetY = 0;
    std::int64_t unicodePlaceholder = 0;
    std::int64_t zIndex = 0;
    std::int64_t more = 0;
    std::optional<char> compression;
    // Display size in cells, limited to maxPlacementCells when parsed.
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int64_t cursorPolicy = 0;
    std::optional<char> deleteMode;
    bool operator==(const KittyGraphicsControl&) const = default;
};

struct KittyGraphicsPending {
    KittyGraphicsControl control;
    std::string base64Payload;
};

// Image data ready to store: PNG bytes as received (width and height read
// from the header), or straight-alpha RGBA rows without gaps.
struct KittyGraphicsPayload {
    enum class Kind { png, rgba };
    Kind kind = Kind::rgba;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    bool operator==(const KittyGraphicsPayload&) const = default;
};

struct KittyGraphicsImage {
    // Shared, never changed once stored: a placement made from it, or
    // pixels being made ready for one off the host lock, keep it alive
    // when the store lets it go.
    std::shared_ptr<const KittyGraphicsPayload> payload;
    std::int64_t byteSize = 0;
    std::uint64_t lastAccessTick = 0;
    // New whenever these pixels are stored, never reused by this terminal:
    // an id sent again or freed and reused gets another, so a picture kept
    // under (id, serial) is never shown for different pixels.
    std::uint64_t serial = 0;
};

struct KittyPlacementKey {
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;
    auto operator<=>(const KittyPlacementKey&) const = default;
};

struct KittyPlacementRecord {
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;
    std::optional<std::uint32_t> parentImageId;
    std::optional<std::uint32_t> parentPlacementId;
    int parentOffsetH = 0;
    int parentOffsetV = 0;
    int pixelOffsetX = 0;
    int pixelOffsetY = 0;
    int col = 0;
    int row = 0;  // absolute line of its buffer
    int cols = 0;
    int rows = 0;
    int zIndex = 0;
    bool isVirtual = false;
    bool isAlternateBuffer = false;
    bool operator==(const KittyPlacementRecord&) const = default;
};

// Set only while the delegate draws a non-virtual placement.
struct KittyPlacementContext {
    std::optional<std::uint32_t> imageId;
    std::optional<std::uint32_t> imageNumber;
    std::optional<std::uint32_t> placementId;
    std::optional<std::uint32_t> parentImageId;
    std::optional<std::uint32_t> parentPlacementId;
    int parentOffsetH = 0;
    int parentOffsetV = 0;
    int zIndex = 0;
    ImageSizeRequest widthRequest;
    ImageSizeRequest heightRequest;
    bool preserveAspectRatio = true;
    int cursorPolicy = 0;
    bool isRelative = false;
    int pixelOffsetX = 0;
    int pixelOffsetY = 0;
};

// Ordered maps: the tools print them and tests compare them.
struct KittyGraphicsState {
    std::map<std::uint32_t, KittyGraphicsImage> imagesById;
    std::map<std::uint32_t, std::uint32_t> imageNumbers;
    std::uint32_t nextImageId = 1;
    std::uint32_t nextPlacementId = 1;
    std::optional<KittyGraphicsPending> pending;
    std::map<KittyPlacementKey, KittyPlacementRecord> placementsByKey;
    std::int64_t totalImageBytes = 0;
    std::uint64_t nextImageAccessTick = 1;
    // Not reset when every image is cleared (see KittyGraphicsImage::serial).
    std::uint64_t nextImageSerial = 1;
};

// Limits shared by every medium and by the view's placement geometry.
inline constexpr std::int64_t maxKittyDataBytes = 400LL * 1024 * 1024;
// Base64 text of maxKittyDataBytes; a chunked transfer growing past it is dropped.
inline constexpr std::int64_t maxKittyBase64Bytes = (maxKittyDataBytes + 2) / 3 * 4;
inline constexpr int maxImageSide = 10000;
// A placement wider or taller than this many cells would cost one strip per
// row for nothing a screen can show.
inline constexpr int maxPlacementCells = 10000;
inline constexpr int maxPlacementPixels = 10000;

}  // namespace ansiloom
