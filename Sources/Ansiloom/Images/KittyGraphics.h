#pragma once
// The kitty graphics protocol on one terminal: parsing APC "G" commands,
// chunked transfers, replies, the image store with its byte limit, placing
// images, deletes, buffer clears and relative placements. Sixel strings are
// handed to SixelDcsHandler.
//
// Thread: the terminal's feeding thread, host lock held. The delegate's image
// callbacks run synchronously inside these calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphicsTypes.h"
#include "Ansiloom/Terminal/TerminalGraphics.h"

namespace ansiloom {

class Buffer;
class Terminal;

struct ParsedKittyCommand {
    KittyGraphicsControl control;
    std::string_view payload;
};
ParsedKittyCommand parseKittyGraphicsControl(std::string_view content);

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
    void processKittyGraphics(const KittyGraphicsControl& control, std::string_view base64);
    void sendKittyOk(const KittyGraphicsControl& control, std::optional<std::uint32_t> imageId,
                     std::optional<std::uint32_t> imageNumber, std::optional<std::uint32_t> placementId);
    void sendKittyError(const KittyGraphicsControl& control, std::string_view message);

    // Store
    void handleKittyTransmit(const KittyGraphicsControl& control, std::string_view base64, bool display);
    void storeKittyImage(KittyGraphicsPayload payload, std::uint32_t imageId, std::optional<std::uint32_t> number);
    void handleKittyPut(const KittyGraphicsControl& control);
    const KittyGraphicsImage* updateKittyImageAccess(std::uint32_t imageId);
    void enforceKittyImageCacheLimit();
    void cleanupUnusedKittyImages();
    std::set<std::uint32_t> collectUsedKittyImageIds();
    void removeKittyImage(std::uint32_t imageId);

    // Placing
    bool displayKittyImage(KittyGraphicsPayload payload, const KittyGraphicsControl& control,
                           std::optional<std::uint32_t> imageId, std::optional<std::uint32_t> imageNumber);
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
