#pragma once
// Placing a picture at the cursor: the size it takes, the strips one cell row
// high attached to successive lines, the kitty bookkeeping and where the
// cursor ends. One routine for the view (which cuts real strips) and the
// headless tools (which keep only their sizes).

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Ansiloom/Screen/TerminalImage.h"
#include "Ansiloom/Terminal/ImageSizeRequest.h"

namespace ansiloom {

class Terminal;

// One strip attached to a buffer line, with the kitty facts of its placement.
// A strip whose kittyIsKitty is false is no kitty placement, whatever else it holds.
class KittyPlacementImage : public TerminalImage {
public:
    enum class Kind { kitty, sixel, inline_ };
    int pixelWidth() const override { return stripWidth; }
    int pixelHeight() const override { return stripHeight; }
    int col() const override { return column; }

    Kind kind = Kind::inline_;
    int stripWidth = 0;
    int stripHeight = 0;
    int column = 0;
    bool kittyIsKitty = false;
    std::optional<std::uint32_t> kittyImageId;
    std::optional<std::uint32_t> kittyImageNumber;
    std::optional<std::uint32_t> kittyPlacementId;
    int kittyZIndex = 0;
    int kittyCol = 0;
    int kittyRow = 0;  // absolute line of the placement's top row
    int kittyCols = 0;
    int kittyRows = 0;
    int kittyPixelOffsetX = 0;
    int kittyPixelOffsetY = 0;
};

// What the view or tool knows when a picture arrives. Sizes in points; a
// cell's size and the view's in points, `scale` device pixels per point.
struct ImagePlacementRequest {
    double imageWidth = 0;   // the picture's size in points
    double imageHeight = 0;
    // Pixel size of the picture's bitmap; a kitty placement sized `auto` uses it.
    double bitmapWidth = 0;
    double bitmapHeight = 0;
    ImageSizeRequest width;
    ImageSizeRequest height;
    bool preserveAspectRatio = true;
    double cellWidth = 0;
    double cellHeight = 0;
    double viewWidth = 0;
    double viewHeight = 0;
    double scale = 1;
};

struct ImagePlacementGeometry {
    double width = 0;  // target size in points
    double height = 0;
    int cols = 0;
    int rows = 0;
    // Both sizes were given with the aspect kept: the picture is fitted,
    // centred, into a width by height copy.
    bool aspectFit = false;
};

// A strip's side in whole points, rounded once: the view cuts the strip's
// pixels to this size times the density and draws it at this size, so a
// strip is never rescaled as it is drawn.
inline int stripPoints(double points) { return static_cast<int>(std::lround(points)); }

// Nothing when the size is not finite or not positive. Widths and heights
// are limited to maxPlacementPixels points, cells to maxPlacementCells.
std::optional<ImagePlacementGeometry> computeImagePlacement(const ImagePlacementRequest& request, bool kittyContext);

// The requested size of a bitmap arriving without a kitty context: as wide as
// the view at most. The view's width is in points, the bitmap's in pixels of
// which `scale` make a point.
ImageSizeRequest bitmapWidthRequest(double viewWidth, int bitmapWidth, double scale);

// Makes the strip for image row `row` of `rows` (its source band is rows
// `row` x band ... of the picture), or nothing to skip the row.
using StripMaker = std::function<std::shared_ptr<KittyPlacementImage>(int row, int rows)>;

// Attaches the strips at the cursor, one per row with a line feed after
// each, records a kitty placement when the terminal has a placement context
// with both ids, and leaves the cursor where the protocol asks. A kitty
// placement that keeps the cursor never scrolls: no line feed after its last
// row, and rows past the screen's bottom are not attached. `kind` is the
// picture's kind without a kitty context.
void insertImageStrips(Terminal& terminal, const ImagePlacementGeometry& geometry, KittyPlacementImage::Kind kind,
                       const StripMaker& makeStrip);

// The largest rectangle with the image's aspect ratio centred in (x, y, w, h).
struct ImageRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ImageRect&) const = default;
};
ImageRect kittyAspectFitRect(double imageWidth, double imageHeight, ImageRect in);

// For hosts without a view (the headless tools): places a picture whose
// pixels nobody draws, with the cell size given, one point per pixel and a
// view as wide as the grid.
void placeHeadlessBitmap(Terminal& terminal, int width, int height, int cellWidth, int cellHeight);
void placeHeadlessEncoded(Terminal& terminal, std::span<const std::uint8_t> data, const ImageSizeRequest& width,
                          const ImageSizeRequest& height, bool preserveAspectRatio, int cellWidth, int cellHeight);

}  // namespace ansiloom
