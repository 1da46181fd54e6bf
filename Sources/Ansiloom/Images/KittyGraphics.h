#pragma once
// The kitty graphics protocol on one terminal: parsing APC "G" commands,
// chunked transfers, replies, the image store with its byte limit, placing
// images, deletes, buffer clears and relative placements. Sixel strings are
// handed to SixelDcsHandler.
//
// Thread: the terminal's feeding thread, host lock held. The delegate's image
// callbacks run synchronously inside these calls. Decoding a payload, cropping
// and the delegate's preparePicture are left to the terminal's deferred work
// (Terminal::deferOrRun): they run with the lock released, before the next
// byte is parsed, and the store, placements and replies follow under the lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphicsTypes.h"
#include "Ansiloom/Images/KittyPayload.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Terminal/TerminalGraphics.h"

namespace ansiloom {

class Buffer;
class Terminal;

struct ParsedKittyCommand {
    KittyGraphicsControl control;
    std::string_view payload;
};
ParsedKittyCommand parseKittyGraphicsControl(std::string_view content);

// What showing a payload needs beyond it, made without the lock: the crop's
// pixels or its error, and the delegate's prepared picture.
struct KittyDisplayPixels {
    // The crop failed: replied once the placement's origin has been found.
    std::optional<std::string> cropError;
    // Set when a crop made new pixels; otherwise the payload is shown as it is.
    std::optional<KittyGraphicsPayload> cropped;
    std::shared_ptr<const PreparedPicture> picture;
};
// Pure: reads neither the terminal nor the store. Without a delegate (or
// one that prepares nothing) `picture` stays empty.
KittyDisplayPixels prepareKittyDisplayPixels(const KittyGraphicsPayload& payload, const KittyGraphicsControl& control,
                                             TerminalDelegate* delegate);

class KittyGraphics final : public TerminalGraphics {
public:
    explicit KittyGraphics(Terminal& terminal) : terminal_(terminal) {}

    // TerminalGraphics
    void handleGraphicsCommand(std::string_view content) override { handleKittyGraphics(content); }
    std::unique_ptr<DcsHandler> makeSixelHandler() override;
    void clearAllImages() override { clearAllKittyImages(); }
    void clearAlternateImages() override;
    void bufferScrolled() override { updateKittyRelativePlacementsForCurrentBuffer(); }

    KittyGraphicsState state;
    std::optional<KittyPlacementContext> placementContext;
    // Base64 text a chunked transfer may gather; tests lower it.
    std::int64_t pendingBase64Limit = maxKittyBase64Bytes;

    void handleKittyGraphics(std::string_view content);
    void processKittyGraphics(const KittyGraphicsControl& control, std::string base64);
    void sendKittyOk(const KittyGraphicsControl& control, std::optional<std::uint32_t> imageId,
                     std::optional<std::uint32_t> imageNumber, std::optional<std::uint32_t> placementId);
    void sendKittyError(const KittyGraphicsControl& control, std::string_view message);

    // Store
    void handleKittyQuery(const KittyGraphicsControl& control, std::string base64);
    void handleKittyTransmit(const KittyGraphicsControl& control, std::string base64, bool display);
    // Under the lock, once the payload is loaded (and, to show it, its pixels made ready).
    void finishKittyTransmit(const KittyGraphicsControl& control, KittyPayloadResult loaded, bool display,
                             const KittyDisplayPixels* ready);
    void storeKittyImage(std::shared_ptr<const KittyGraphicsPayload> payload, std::uint32_t imageId,
                         std::optional<std::uint32_t> number);
    void handleKittyPut(const KittyGraphicsControl& control);
    const KittyGraphicsImage* updateKittyImageAccess(std::uint32_t imageId);
    void enforceKittyImageCacheLimit();
    void cleanupUnusedKittyImages();
    std::set<std::uint32_t> collectUsedKittyImageIds();
    void removeKittyImage(std::uint32_t imageId);

    // Placing. `ready` holds the pixels made off the lock for this payload
    // and control; without it the crop is made here and the delegate is
    // handed the pixels.
    bool displayKittyImage(const KittyGraphicsPayload& payload, const KittyGraphicsControl& control,
                           std::optional<std::uint32_t> imageId, std::optional<std::uint32_t> imageNumber,
                           const KittyDisplayPixels* ready = nullptr);
    void applyKittyCursorMovement(int startCol, int startRow, int cols, int rows, bool useIndex);

    // Deletes and clears
    void handleKittyDelete(const KittyGraphicsControl& control);
    using PictureTest = std::function<bool(const KittyPlacementImage&)>;
    using RecordTest = std::function<bool(const KittyPlacementRecord&)>;
    std::set<KittyPlacementKey> removeKittyPlacements(Buffer& buffer, int firstLine, int lastLine,
                                                      const PictureTest& test);
    std::set<KittyPlacementKey> removePlacementRecords(const RecordTest& test);
    std::set<KittyPlacementKey> removeKittyPlacementsByKey(const std::set<KittyPlacementKey>& keys);
    void removeKittyPlacement(std::uint32_t imageId, std::uint32_t placementId);
    void clearAllKittyImages();
    void clearKittyImages(Buffer& buffer, bool alternate);

    // Relative placements
    struct Origin {
        std::optional<int> col;
        std::optional<int> row;
        bool relative = false;
        std::optional<std::string> error;
    };
    Origin resolveKittyPlacementOrigin(const KittyGraphicsControl& control);
    using Positions = std::map<KittyPlacementKey, std::pair<int, int>>;  // (row, col)
    Positions collectKittyPlacementPositions(Buffer& buffer);
    std::optional<std::pair<int, int>> resolveKittyPlacementPosition(const KittyPlacementKey& key,
                                                                     const Positions& positions, Positions& resolved,
                                                                     std::set<KittyPlacementKey>& visiting);
    void updateKittyRelativePlacementsForCurrentBuffer();
    void moveKittyPlacementImages(Buffer& buffer, const KittyPlacementKey& key, int rowChange, int newRow, int newCol);

private:
    Terminal& terminal_;
};

// The terminal's kitty graphics (made on first use).
KittyGraphics& kittyGraphics(Terminal& terminal);
// Nothing when the terminal never saw an image sequence.
KittyGraphics* kittyGraphicsIfAny(Terminal& terminal);

}  // namespace ansiloom
