/*
 * Works out how many cells an image covers and attaches it to the buffer as one strip per row.
 * computeImagePlacement turns size requests into points, rows and columns, and insertImageStrips
 * draws that box from the cursor down. The headless entry points take the view size from the
 * terminal's cells and send strips without pixels through the same two steps. A kitty placement
 * context in the graphics state affects sizes, strip tags and the final cursor, so it must be in
 * place before these calls.
 */
#include "Ansiloom/Images/ImagePlacement.h"

#include <algorithm>
#include <cmath>

#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Images/KittyPayload.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Gives one side in points: 10 cells of 8 points are 80, 50 percent of a 640-point view is 320,
// and an automatic side of 200 pixels at scale 2 is 100. Only the automatic case is divided by the
// scale.
double requested(const ImageSizeRequest& r, double cell, double view, double natural, double scale) {
    switch (r.kind) {
        case ImageSizeRequest::Kind::cells:
            return std::min(r.value, maxPlacementCells) * cell;
        case ImageSizeRequest::Kind::pixels:
            return r.value;
        case ImageSizeRequest::Kind::percent:
            return r.value * 0.01 * view;
        case ImageSizeRequest::Kind::automatic:
            break;
    }
    return natural / scale;
}

bool isAuto(const ImageSizeRequest& r) { return r.kind == ImageSizeRequest::Kind::automatic; }

}  // namespace

std::optional<ImagePlacementGeometry> computeImagePlacement(const ImagePlacementRequest& q, bool kittyContext) {
    double naturalW = q.imageWidth;
    double naturalH = q.imageHeight;
    // An automatic side starts from the bitmap's own size here, while the ratio step below still
    // uses imageWidth and imageHeight.
    if (kittyContext && q.bitmapWidth > 0 && q.bitmapHeight > 0) {
        if (isAuto(q.width)) naturalW = q.bitmapWidth;
        if (isAuto(q.height)) naturalH = q.bitmapHeight;
    }
    const double scale = q.scale > 0 ? q.scale : 1;
    ImagePlacementGeometry g;
    g.width = requested(q.width, q.cellWidth, q.viewWidth, naturalW, scale);
    g.height = requested(q.height, q.cellHeight, q.viewHeight, naturalH, scale);
    // One given side sets the other: a 200 by 100 image asked to be 80 points wide becomes 40
    // high. With both given the box keeps its size and only aspectFit is set; with neither, both
    // natural sizes stand.
    if (q.preserveAspectRatio) {
        const bool wAuto = isAuto(q.width);
        const bool hAuto = isAuto(q.height);
        if (!wAuto && hAuto)
            g.height = g.width * q.imageHeight / q.imageWidth;
        else if (wAuto && !hAuto)
            g.width = g.height * q.imageWidth / q.imageHeight;
        else if (!wAuto && !hAuto)
            g.aspectFit = true;
    }
    // A size divided by an empty side is not finite: nothing to place.
    if (!std::isfinite(g.width) || !std::isfinite(g.height) || g.width <= 0 || g.height <= 0 || q.cellWidth <= 0 ||
        q.cellHeight <= 0)
        return std::nullopt;
    // Program-chosen sizes: a billion rows would be a billion strips.
    g.width = std::min(g.width, double(maxPlacementPixels));
    g.height = std::min(g.height, double(maxPlacementPixels));
    // Part of a cell takes a whole one: 40 points over 16-point cells need 3 rows. The sizes are
    // capped above while still doubles, because converting a double too large for int is
    // undefined.
    g.rows = std::min(static_cast<int>(std::ceil(g.height / q.cellHeight)), maxPlacementCells);
    g.cols = std::min(static_cast<int>(std::ceil(g.width / q.cellWidth)), maxPlacementCells);
    return g;
}

// Asks for the full view width only when the bitmap would not fit: at scale 2 in a 640-point view,
// 1600 pixels are 800 points and are shrunk, while 1000 pixels are 500 and get the default
// request.
ImageSizeRequest bitmapWidthRequest(double viewWidth, int bitmapWidth, double scale) {
    // The natural width is bitmapWidth / scale points; compare like with like.
    if (viewWidth < bitmapWidth / (scale > 0 ? scale : 1))
        return ImageSizeRequest{ImageSizeRequest::Kind::percent, 100};
    return ImageSizeRequest{};
}

void insertImageStrips(Terminal& terminal, const ImagePlacementGeometry& geometry, KittyPlacementImage::Kind kind,
                       const StripMaker& makeStrip) {
    Buffer& b = terminal.buffer();
    KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    const std::optional<KittyPlacementContext> context =
        graphics ? graphics->placementContext : std::optional<KittyPlacementContext>();
    const int startCol = b.x();
    // Counted from the start of the buffer's lines, so it still names the same line if yBase grows
    // while the strips are drawn.
    const int startLine = b.y() + b.yBase();
    if (context && context->imageId && context->placementId) {
        KittyPlacementRecord record;
        record.imageId = *context->imageId;
        record.placementId = *context->placementId;
        record.parentImageId = context->parentImageId;
        record.parentPlacementId = context->parentPlacementId;
        record.parentOffsetH = context->parentOffsetH;
        record.parentOffsetV = context->parentOffsetV;
        record.pixelOffsetX = context->pixelOffsetX;
        record.pixelOffsetY = context->pixelOffsetY;
        record.col = startCol;
        record.row = startLine;
        record.cols = geometry.cols;
        record.rows = geometry.rows;
        record.zIndex = context->zIndex;
        record.isAlternateBuffer = terminal.isCurrentBufferAlternate();
        // Placing the same image and placement id again replaces the old record. The record keeps
        // the full row count even if the loop below stops at the bottom of the screen.
        graphics->state.placementsByKey[{record.imageId, record.placementId}] = record;
    }
    // A placement that leaves the cursor where it was must not scroll: the
    // cursor goes back to its screen row, which would then show other text.
    // Rows below the screen's bottom are not shown.
    const bool cursorStays = context && (context->cursorPolicy == 1 || context->isRelative);
    bool scrolled = false;
    bool drawn = false;
    for (int row = 0; row < geometry.rows; ++row) {
        std::shared_ptr<KittyPlacementImage> strip = makeStrip(row, geometry.rows);
        if (!strip) continue;
        strip->column = b.x();
        if (context) {
            strip->kind = KittyPlacementImage::Kind::kitty;
            strip->kittyIsKitty = true;
            strip->kittyImageId = context->imageId;
            strip->kittyImageNumber = context->imageNumber;
            strip->kittyPlacementId = context->placementId;
            strip->kittyZIndex = context->zIndex;
            strip->kittyCol = startCol;
            strip->kittyRow = startLine;
            strip->kittyCols = geometry.cols;
            strip->kittyRows = geometry.rows;
            strip->kittyPixelOffsetX = context->pixelOffsetX;
            strip->kittyPixelOffsetY = context->pixelOffsetY;
        } else {
            strip->kind = kind;
        }
        // Older strips dropped for memory may have been on the screen.
        if (b.attachImage(std::move(strip), b.y() + b.yBase())) scrolled = true;
        drawn = true;
        terminal.updateRange(b.y(), false);
        const int col = b.x();
        const int yBase = b.yBase();
        const auto linesTop = b.linesTop;
        // Leaves before the line feed that would scroll. On a 24-row screen, a 5-row image
        // starting at row 22 gets strips on rows 22 and 23 only. Other placements feed a line
        // after every strip, the last included, and may scroll.
        if (cursorStays && (row + 1 == geometry.rows || b.y() == b.scrollBottom() || b.y() == terminal.rows() - 1))
            break;
        terminal.cmdLineFeedBasic();
        // Each strip takes its column from the cursor, so the column is put back in case the line
        // feed changed it.
        b.setX(col);
        if (b.yBase() != yBase || b.linesTop != linesTop) scrolled = true;
    }
    if (drawn) terminal.markImagesPresent();
    if (scrolled) terminal.updateFullScreen();
    if (context && context->cursorPolicy == 0 && !context->isRelative) {
        b.setX(startCol + std::max(geometry.cols, 1));
        b.setY(startLine + std::max(geometry.rows, 1) - b.yBase());
        terminal.restrictCursor(true);
    }
}

// Scales the image up or down to the largest size that fits and centres it: 200 by 100 in a 100 by
// 100 box at the origin becomes 100 by 50 at y 25. An empty image or box returns the box
// unchanged.
ImageRect kittyAspectFitRect(double imageWidth, double imageHeight, ImageRect in) {
    if (imageWidth <= 0 || imageHeight <= 0 || in.width <= 0 || in.height <= 0) return in;
    const double factor = std::min(in.height / imageHeight, in.width / imageWidth);
    const double w = imageWidth * factor;
    const double h = imageHeight * factor;
    return ImageRect{in.x + (in.width - w) / 2, in.y + (in.height - h) / 2, w, h};
}

namespace {

// Image and bitmap sizes are equal here, so a kitty context does not alter the natural size. Every
// strip is alike and one full cell high, even where the image ends partway through its last row.
void placeHeadless(Terminal& terminal, double width, double height, const ImageSizeRequest& wr,
                   const ImageSizeRequest& hr, bool preserve, int cellWidth, int cellHeight,
                   KittyPlacementImage::Kind kind) {
    ImagePlacementRequest q;
    q.imageWidth = q.bitmapWidth = width;
    q.imageHeight = q.bitmapHeight = height;
    q.width = wr;
    q.height = hr;
    q.preserveAspectRatio = preserve;
    q.cellWidth = cellWidth;
    q.cellHeight = cellHeight;
    q.viewWidth = double(terminal.cols()) * cellWidth;
    q.viewHeight = double(terminal.rows()) * cellHeight;
    KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    const bool kitty = graphics && graphics->placementContext;
    auto geometry = computeImagePlacement(q, kitty);
    if (!geometry) return;
    const int stripWidth = stripPoints(geometry->width);
    insertImageStrips(terminal, *geometry, kind, [&](int, int) {
        auto strip = std::make_shared<KittyPlacementImage>();
        strip->stripWidth = stripWidth;
        strip->stripHeight = cellHeight;
        return strip;
    });
}

}  // namespace

void placeHeadlessBitmap(Terminal& terminal, int width, int height, int cellWidth, int cellHeight) {
    if (width <= 0 || height <= 0) return;
    KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    ImageSizeRequest wr = bitmapWidthRequest(double(terminal.cols()) * cellWidth, width, 1);
    ImageSizeRequest hr;
    bool preserve = true;
    // A kitty context brings its own requests, which replace the fit-to-view width chosen above.
    // insertImageStrips then also tags the strips as kitty, so the sixel kind passed below counts
    // only without a context.
    if (graphics && graphics->placementContext) {
        wr = graphics->placementContext->widthRequest;
        hr = graphics->placementContext->heightRequest;
        preserve = graphics->placementContext->preserveAspectRatio;
    }
    placeHeadless(terminal, width, height, wr, hr, preserve, cellWidth, cellHeight, KittyPlacementImage::Kind::sixel);
}

void placeHeadlessEncoded(Terminal& terminal, std::span<const std::uint8_t> data, const ImageSizeRequest& width,
                          const ImageSizeRequest& height, bool preserveAspectRatio, int cellWidth, int cellHeight) {
    // Without a view only PNG is read; other formats are dropped.
    auto size = kittyPngPixelSize(data);
    if (!size) return;
    // Unlike placeHeadlessBitmap, this uses the caller's size requests even when a kitty context
    // is set.
    placeHeadless(terminal, size->first, size->second, width, height, preserveAspectRatio, cellWidth, cellHeight,
                  KittyPlacementImage::Kind::inline_);
}

}  // namespace ansiloom
