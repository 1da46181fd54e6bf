/*
 * Turns pictures into RGBA strips one cell row high and hands them to the terminal. The direct way
 * runs from createImage or createImageFromBitmap into insertImage, which plans, cuts and attaches
 * in one call. The split way cuts everything in preparePicture, which needs no Terminal, and
 * attaches it later in insertPreparedPicture. Both share planInlineStrips for the geometry and
 * makeInlineStrip for the pixels. Raw bitmaps are wrapped without copying, so their strips must be
 * cut while the caller's bytes are still there.
 */
#include "Ansiloom/View/InlineImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "TarnwickBase/Log.h"

namespace ansiloom::view {

QImage scale(const QImage& source, QSize size) {
    QImage out(size, QImage::Format_RGBA8888);
    // A null result means the picture could not be allocated; a null source instead gives a fully
    // transparent picture.
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    if (source.isNull()) return out;
    const ImageRect fit = kittyAspectFitRect(source.width(), source.height(),
                                             ImageRect{0, 0, double(size.width()), double(size.height())});
    QPainter painter(&out);
    // Source mode writes the picture's colour and alpha as they are instead of blending them with
    // the transparent fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(fit.x, fit.y, fit.width, fit.height), source);
    return out;
}

QImage cutStrip(const QImage& source, const ImagePlacementGeometry& geometry, double cellHeight, int row,
                QSize pixelSize) {
    QImage strip(pixelSize, QImage::Format_RGBA8888);
    if (strip.isNull()) return strip;  // could not be allocated: the row is skipped
    strip.fill(Qt::transparent);
    // Source pixels per point down the picture; each row shows one cell's band.
    const double band = source.height() / geometry.height * cellHeight;
    // With a source 300 pixels high shown 150 points high in cells of 20 points, a band is 40
    // source pixels, so row 2 reads from 80 to 120.
    const QRectF from(0, band * row, source.width(), band);
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixelSize)), source, from);
    return strip;
}

QImage scaleForStrips(const QImage& source, const ImagePlacementGeometry& geometry, double cellHeight,
                      QSize pixelSize) {
    // Every null result from here on sends makeInlineStrip to cutStrip, which cuts each row from
    // the unscaled source.
    if (source.isNull() || geometry.height <= 0 || cellHeight <= 0 || pixelSize.isEmpty()) return {};
    // As many strip heights as cell rows the picture spans; the last band may be partial.
    const double height = geometry.height / cellHeight * pixelSize.height();
    // The small subtraction stops rounding noise from adding a pixel row: 300.0000001 stays 300. A
    // picture of 7.5 rows with strips 40 pixels high is also 300 high, so its eighth strip is half
    // empty.
    const QSize size(pixelSize.width(), std::max(1, int(std::ceil(height - 1e-6))));
    // Multiplied as doubles, so a huge size cannot overflow an int before it is compared.
    if (double(size.width()) * size.height() > maxDeviceStripPixels) return {};
    // The picture already has the strips' exact size, so resampling is skipped and only the format
    // is brought into line.
    if (size == source.size() && std::abs(height - size.height()) < 1e-6)
        return source.convertToFormat(QImage::Format_RGBA8888);
    QImage out(size, QImage::Format_RGBA8888);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn to the unrounded height, so that each cell row's band starts exactly at a multiple of
    // the strip height. Stretching to the rounded size would shift the later bands.
    painter.drawImage(QRectF(0, 0, size.width(), height), source);
    return out;
}

QImage cutScaledStrip(const QImage& scaled, int row, QSize pixelSize) {
    // Rows past the picture come out as zeros: transparent.
    return scaled.copy(QRect(QPoint(0, row * pixelSize.height()), pixelSize));
}

std::optional<QImage> decodeInlineImage(std::span<const std::uint8_t> data) {
    static std::once_flag limitSet;
    // The limit is a process-wide setting of QImageReader, so it is set once, before the first
    // decode, whichever thread comes first.
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(inlineImageAllocationLimitMiB); });
    if (data.empty()) return std::nullopt;
    // The array refers to `data` without copying it; the buffer and reader using it end with this
    // call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // This size comes from the header, before pixels are decoded. Some formats cannot tell it and
    // give an invalid size; the allocation limit set above still applies to those.
    const QSize promised = reader.size();
    if (promised.isValid() && std::int64_t(promised.width()) * promised.height() > maxInlineImagePixels) {
        TARNWICK_LOG(LogCategory::graphics, "inline image of ", std::to_string(promised.width()), "x",
                     std::to_string(promised.height()), " refused");
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0) {
        TARNWICK_LOG(LogCategory::graphics, "inline image not decoded: ", reader.errorString().toStdString());
        return std::nullopt;
    }
    // The functions that cut strips work in this one format, whatever the file held.
    return image.convertToFormat(QImage::Format_RGBA8888);
}

ImagePlacementRequest placementRequest(const UICacheSnapshot& cache, QSize imageSize, const ImageSizeRequest& width,
                                       const ImageSizeRequest& height, bool preserveAspectRatio) {
    ImagePlacementRequest q;
    q.imageWidth = q.bitmapWidth = imageSize.width();
    q.imageHeight = q.bitmapHeight = imageSize.height();
    q.width = width;
    q.height = height;
    q.preserveAspectRatio = preserveAspectRatio;
    q.cellWidth = cache.cellWidth;
    q.cellHeight = cache.cellHeight;
    q.viewWidth = cache.viewWidth;
    q.viewHeight = cache.viewHeight;
    // A scale that is zero or negative counts as 1.
    q.scale = cache.backingScale > 0 ? cache.backingScale : 1;
    return q;
}

namespace {

// How a picture is cut: its geometry, the strips' size and the picture they are cut from.
struct InlineStripPlan {
    ImagePlacementGeometry geometry;
    // The strip's size in points, as it is laid out; `pixelSize` is the same strip in the pixels
    // it is cut at.
    int stripWidth = 0;
    int stripHeight = 0;
    QSize pixelSize;
    // May still refer to pixels borrowed from the caller, so a plan must not outlive them.
    QImage source;
};

// Nothing comes back for a null image, when the geometry cannot be computed, or when the fitted
// picture cannot be allocated; callers then place nothing.
std::optional<InlineStripPlan> planInlineStrips(const UICacheSnapshot& cache, const QImage& image,
                                                const ImageSizeRequest& width, const ImageSizeRequest& height,
                                                bool preserveAspectRatio, bool kitty) {
    if (image.isNull()) return std::nullopt;
    const auto geometry =
        computeImagePlacement(placementRequest(cache, image.size(), width, height, preserveAspectRatio), kitty);
    if (!geometry) return std::nullopt;
    // Device pixels per point for the strips, unless that makes them huge.
    double density = cache.backingScale > 0 ? cache.backingScale : 1;
    // At density 2, a picture 5000 points wide over 200 rows of 20 points would take 10000 x 8000
    // = 80 million pixels, above the limit of about 67 million, so it is cut at density 1.
    if (geometry->width * density * geometry->rows * cache.cellHeight * density > maxDeviceStripPixels) density = 1;
    InlineStripPlan plan{*geometry, stripPoints(geometry->width), stripPoints(cache.cellHeight), {}, {}};
    // Derived from the strip's size in points so that the two agree; at least one pixel each way
    // keeps the strip from being empty.
    plan.pixelSize = QSize(std::max(1, int(std::lround(plan.stripWidth * density))),
                           std::max(1, int(std::lround(plan.stripHeight * density))));
    // An aspect-fitted picture is first drawn with its margins into the whole placement, so that
    // the cutting code can treat it like a picture that fills its geometry. Otherwise the image is
    // stretched over the geometry when it is cut.
    plan.source = geometry->aspectFit ? scale(image, QSize(std::max(1, int(std::lround(geometry->width * density))),
                                                           std::max(1, int(std::lround(geometry->height * density)))))
                                      : image;
    if (plan.source.isNull()) return std::nullopt;
    return plan;
}

// Strip `row` of `plan`; the picture is scaled once, on the first strip.
std::shared_ptr<KittyPlacementImage> makeInlineStrip(const InlineStripPlan& plan, const UICacheSnapshot& cache,
                                                     std::optional<QImage>& scaled, int row) {
    if (plan.stripWidth <= 0 || plan.stripHeight <= 0) return nullptr;
    // `scaled` has three states: unset before the first strip, a null image when scaling was
    // refused or failed, and a usable picture. Keeping the null image stops each further row from
    // trying again. The caller must pass the same variable for all rows of one plan.
    if (!scaled) scaled = scaleForStrips(plan.source, plan.geometry, cache.cellHeight, plan.pixelSize);
    QImage pixels = scaled->isNull() ? cutStrip(plan.source, plan.geometry, cache.cellHeight, row, plan.pixelSize)
                                     : cutScaledStrip(*scaled, row, plan.pixelSize);
    if (pixels.isNull()) return nullptr;
    auto strip = std::make_shared<render::RenderableImage>();
    strip->image = std::move(pixels);
    strip->stripWidth = plan.stripWidth;
    strip->stripHeight = plan.stripHeight;
    return strip;
}

// A picture cut ahead of its placement; no geometry: there is nothing to place.
class PreparedInlineStrips final : public PreparedPicture {
public:
    std::optional<ImagePlacementGeometry> geometry;
    std::vector<std::shared_ptr<KittyPlacementImage>> strips;  // by row; none: the row is skipped
};

}  // namespace

void insertImage(Terminal& terminal, const UICacheSnapshot& cache, const QImage& image, const ImageSizeRequest& width,
                 const ImageSizeRequest& height, bool preserveAspectRatio, KittyPlacementImage::Kind kind) {
    const KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    // A kitty placement in progress changes how the geometry is computed; preparePicture takes the
    // same choice from its request.
    const bool kitty = graphics && graphics->placementContext;
    const auto plan = planInlineStrips(cache, image, width, height, preserveAspectRatio, kitty);
    if (!plan) return;
    std::optional<QImage> scaled;
    // Strips are cut as their rows are asked for. The lambda refers to locals, so it is valid only
    // during this call.
    insertImageStrips(terminal, plan->geometry, kind,
                      [&](int row, int) { return makeInlineStrip(*plan, cache, scaled, row); });
}

std::shared_ptr<const PreparedPicture> preparePicture(const UICacheSnapshot& cache, const PictureRequest& request) {
    auto prepared = std::make_shared<PreparedInlineStrips>();
    std::optional<QImage> image;
    ImageSizeRequest width = request.widthRequest;
    ImageSizeRequest height = request.heightRequest;
    bool preserve = request.preserveAspectRatio;
    if (request.encoded) {
        image = decodeInlineImage(request.bytes);
    } else if (request.width > 0 && request.height > 0 &&
               request.bytes.size() / 4 / std::size_t(request.width) >= std::size_t(request.height)) {
        // Borrowed pixels: the strips are copies.
        image = QImage(request.bytes.data(), request.width, request.height, request.width * 4, QImage::Format_RGBA8888);
        // Outside a kitty placement the requested sizes are replaced by the rule
        // createImageFromBitmap uses, so raw bitmaps come out alike on both ways.
        if (!request.kittyPlacement) {
            width = bitmapWidthRequest(cache.viewWidth, request.width, cache.backingScale);
            height = ImageSizeRequest{};
            preserve = true;
        }
    }
    const auto plan =
        image ? planInlineStrips(cache, *image, width, height, preserve, request.kittyPlacement) : std::nullopt;
    // Unreadable bytes, a bitmap shorter than its size demands and a failed plan all end here,
    // with no geometry set.
    if (!plan) return prepared;
    prepared->geometry = plan->geometry;
    std::optional<QImage> scaled;
    // A negative row count would turn into an enormous size when cast, so it is raised to 0 first.
    prepared->strips.reserve(static_cast<std::size_t>(std::max(plan->geometry.rows, 0)));
    // All rows are cut now because the plan's source may be borrowed from the request. A row that
    // fails still adds a null entry, which keeps index and row number equal.
    for (int row = 0; row < plan->geometry.rows; ++row)
        prepared->strips.push_back(makeInlineStrip(*plan, cache, scaled, row));
    return prepared;
}

bool insertPreparedPicture(Terminal& terminal, const PreparedPicture& picture, KittyPlacementImage::Kind kind) {
    const auto* prepared = dynamic_cast<const PreparedInlineStrips*>(&picture);
    if (!prepared) return false;
    // An empty preparation counts as handled: true tells the caller that the picture was
    // recognised, not that something was placed.
    if (!prepared->geometry) return true;
    // The strips are handed over as shared pointers, without copying pixels. A row beyond those
    // cut gives null.
    insertImageStrips(terminal, *prepared->geometry, kind, [&](int row, int) {
        return row < static_cast<int>(prepared->strips.size()) ? prepared->strips[static_cast<std::size_t>(row)]
                                                               : nullptr;
    });
    return true;
}

void createImageFromBitmap(Terminal& terminal, const UICacheSnapshot& cache, std::span<const std::uint8_t> rgba, int width,
                 int height) {
    // Dividing the byte count avoids overflow in width x height x 4. A 10 x 10 bitmap needs 400
    // bytes: 399 / 4 / 10 gives 9, less than 10, and is dropped. The width test must come first,
    // as it guards the division.
    if (width <= 0 || height <= 0 || rgba.size() / 4 / std::size_t(width) < std::size_t(height)) return;
    // Borrowed pixels: the strips are cut before this returns.
    const QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    const KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    // During a kitty placement its context supplies the sizes and the kind; any other bitmap is
    // placed as sixel, with its width worked out from the view.
    if (graphics && graphics->placementContext) {
        const KittyPlacementContext& context = *graphics->placementContext;
        insertImage(terminal, cache, image, context.widthRequest, context.heightRequest, context.preserveAspectRatio,
                    KittyPlacementImage::Kind::kitty);
        return;
    }
    insertImage(terminal, cache, image, bitmapWidthRequest(cache.viewWidth, width, cache.backingScale),
                ImageSizeRequest{}, true, KittyPlacementImage::Kind::sixel);
}

void createImage(Terminal& terminal, const UICacheSnapshot& cache, std::span<const std::uint8_t> data,
                  const ImageSizeRequest& width, const ImageSizeRequest& height, bool preserveAspectRatio) {
    const auto image = decodeInlineImage(data);
    if (!image) return;
    insertImage(terminal, cache, *image, width, height, preserveAspectRatio, KittyPlacementImage::Kind::inline_);
}

std::optional<QImage> kittyImageFromRgba(std::span<const std::uint8_t> bytes, int width, int height) {
    if (width <= 0 || height <= 0 || bytes.size() / 4 / std::size_t(width) < std::size_t(height)) return std::nullopt;
    // The copy gives the picture its own pixels, so it can outlive `bytes`.
    return QImage(bytes.data(), width, height, width * 4, QImage::Format_RGBA8888).copy();
}

}  // namespace ansiloom::view
