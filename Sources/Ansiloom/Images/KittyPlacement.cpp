/*
 * Puts images on the screen: at the cursor, at an offset from another placement, or as a virtual
 * record that draws nothing by itself. A put finds the stored image, crops and prepares its pixels
 * in a step that may be deferred, then displays the result and answers in a finishing step. While
 * the delegate handles the picture, placementContext describes the placement, and each way out
 * after it is set clears it again. The second half follows parent links to absolute buffer rows
 * and shifts attached pictures when their parent has moved. Rows in records are buffer lines, so
 * yBase is added to or taken from screen rows throughout.
 */
#include "Ansiloom/Images/KittyGraphics.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "Ansiloom/Images/KittyGraphicsInternal.h"
#include "Ansiloom/Images/KittyPayload.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

using namespace detail;

// --- Placing

namespace {

// One field is enough: with cropHeight 10 and the other three 0, the crop starts at the top left,
// keeps the full width and takes the first 10 rows.
bool kittyCropRequested(const KittyGraphicsControl& control) {
    return control.cropX != 0 || control.cropY != 0 || control.cropWidth != 0 || control.cropHeight != 0;
}

// Zero or less gives the default request, which leaves that axis without a fixed number of cells.
ImageSizeRequest kittyCells(std::int64_t cells) {
    return cells >= 1 ? ImageSizeRequest{ImageSizeRequest::Kind::cells, detail::toInt(cells)} : ImageSizeRequest{};
}

// Only a command that fixes both axes may stretch the picture; 10 columns with rows 0 keeps the
// ratio.
bool kittyPreservesAspect(const KittyGraphicsControl& control) { return !(control.columns != 0 && control.rows != 0); }

// The crop the control asks of `payload`: nothing when none is asked or it
// covers an RGBA image whole; otherwise the new RGBA pixels, or the error.
void cropKittyPayload(const KittyGraphicsPayload& payload, const KittyGraphicsControl& control,
                      KittyDisplayPixels& out) {
    if (!kittyCropRequested(control)) return;
    std::optional<KittyGraphicsPayload> decoded;
    // Cropping copies rows of pixels, so an encoded PNG has to become RGBA first; the decoded copy
    // then takes the payload's place for the rest of the function.
    if (payload.kind == KittyGraphicsPayload::Kind::png) {
        decoded = decodePngToRgba(payload.bytes);
        if (!decoded) {
            out.cropError = "ENOTSUP: cannot crop png";
            return;
        }
    }
    const KittyGraphicsPayload& source = decoded ? *decoded : payload;
    const std::int64_t w = source.width;
    const std::int64_t h = source.height;
    // Clamping the corner to the image keeps w - x0 and h - y0 from going negative. For an image
    // 100 wide, cropX 90 with cropWidth 50 gives x0 = 90 and cw = 10; cropX 120 gives x0 = 100 and
    // cw = 0, which is refused below as a bad crop. A width or height below 1 means up to the
    // edge.
    const std::int64_t x0 = std::clamp<std::int64_t>(control.cropX, 0, w);
    const std::int64_t y0 = std::clamp<std::int64_t>(control.cropY, 0, h);
    const std::int64_t cw = control.cropWidth < 1 || control.cropWidth > w - x0 ? w - x0 : control.cropWidth;
    const std::int64_t ch = control.cropHeight < 1 || control.cropHeight > h - y0 ? h - y0 : control.cropHeight;
    if (x0 == 0 && y0 == 0 && cw == w && ch == h) {
        // After a crop a PNG is shown as RGBA, also when the crop took all of it.
        out.cropped = std::move(decoded);
        return;
    }
    if (cw < 1 || ch < 1) {
        out.cropError = "EINVAL: bad crop";
        return;
    }
    KittyGraphicsPayload cut{.kind = KittyGraphicsPayload::Kind::rgba,
                             .bytes = std::vector<std::uint8_t>(static_cast<std::size_t>(cw * ch * 4)),
                             .width = static_cast<int>(cw),
                             .height = static_cast<int>(ch)};
    // Source rows are w pixels apart while the cut rows are packed, so each row is copied by
    // itself. With w = 100, x0 = 10 and y0 = 2, the first copy starts at byte (2 * 100 + 10) * 4 =
    // 840. This relies on four bytes per pixel in the source.
    for (std::int64_t i = 0; i < ch; ++i)
        std::copy_n(source.bytes.begin() + ((y0 + i) * w + x0) * 4, cw * 4, cut.bytes.begin() + i * cw * 4);
    out.cropped = std::move(cut);
}

}  // namespace

// Works from its arguments alone, so it can run as the prepare step. A crop error ends it before
// the delegate is asked, and without a delegate the result holds at most the cropped pixels.
KittyDisplayPixels prepareKittyDisplayPixels(const KittyGraphicsPayload& payload, const KittyGraphicsControl& control,
                                             TerminalDelegate* delegate) {
    KittyDisplayPixels out;
    cropKittyPayload(payload, control, out);
    if (out.cropError || !delegate) return out;
    const KittyGraphicsPayload& shown = out.cropped ? *out.cropped : payload;
    const bool rgba = shown.kind == KittyGraphicsPayload::Kind::rgba;
    // Encoded data is passed with width and height 0; only raw RGBA needs its size stated.
    out.picture = delegate->preparePicture(PictureRequest{.encoded = !rgba,
                                                          .bytes = shown.bytes,
                                                          .width = rgba ? shown.width : 0,
                                                          .height = rgba ? shown.height : 0,
                                                          .kittyPlacement = true,
                                                          .widthRequest = kittyCells(control.columns),
                                                          .heightRequest = kittyCells(control.rows),
                                                          .preserveAspectRatio = kittyPreservesAspect(control)});
    return out;
}

void KittyGraphics::handleKittyPut(const KittyGraphicsControl& control) {
    std::optional<std::uint32_t> id;
    std::optional<std::uint32_t> number;
    // The number wins if it still leads to a stored image. Otherwise the command's own id is
    // tried, and the put is refused only when that fails too.
    if (control.imageNumber) {
        if (auto it = state.imageNumbers.find(*control.imageNumber);
            it != state.imageNumbers.end() && state.imagesById.contains(it->second)) {
            id = it->second;
            number = control.imageNumber;
        }
    }
    if (!id) {
        if (!control.imageId || !state.imagesById.contains(*control.imageId))
            return sendKittyError(control, "ENOENT: image not found");
        id = control.imageId;
    }
    // Held here, the pixels outlive an eviction before the put is finished.
    std::shared_ptr<const KittyGraphicsPayload> payload = updateKittyImageAccess(*id)->payload;
    // Everything is captured by value because this may run after handleKittyPut has returned. A
    // false result means the error reply has already gone out, so no OK follows it.
    auto show = [this, control, id, number, payload](const KittyDisplayPixels* ready) {
        if (displayKittyImage(*payload, control, id, number, ready))
            sendKittyOk(control, id, number, control.placementId);
    };
    // A virtual placement needs no pixels, so it is recorded at once instead of going through
    // deferOrRun.
    if (control.unicodePlaceholder == 1) return show(nullptr);
    auto ready = std::make_shared<KittyDisplayPixels>();
    // Fetched before the work is queued, so that the prepare step needs neither this object nor
    // the terminal; only the finish step goes back to them.
    TerminalDelegate* delegate = terminal_.delegate();
    terminal_.deferOrRun({
        .prepare = [ready, payload, control,
                    delegate] { *ready = prepareKittyDisplayPixels(*payload, control, delegate); },
        .finish = [ready, show] { show(ready.get()); },
    });
}

// Returns true when the caller may answer OK, and false when an error has already been sent. A
// null `ready` means nothing was prepared: the crop is then made here and the delegate gets bytes
// instead of a picture.
bool KittyGraphics::displayKittyImage(const KittyGraphicsPayload& payload, const KittyGraphicsControl& control,
                                      std::optional<std::uint32_t> imageId, std::optional<std::uint32_t> imageNumber,
                                      const KittyDisplayPixels* ready) {
    Terminal& t = terminal_;
    Buffer& b = t.buffer();
    TerminalDelegate* delegate = t.delegate();
    const std::optional<PixelSize> cell = delegate ? delegate->cellSizeInPixels(t) : std::nullopt;
    // Keeps the offset inside the first cell: with cells 10 pixels wide, an offset of 15 becomes
    // 9. Without a known cell size only negative values are cut, to 0.
    auto clampOffsets = [&](int& x, int& y) {
        if (control.pixelOffsetX > 0 || control.pixelOffsetY > 0) {
            std::int64_t px = std::max<std::int64_t>(control.pixelOffsetX, 0);
            std::int64_t py = std::max<std::int64_t>(control.pixelOffsetY, 0);
            if (cell) {
                px = std::min<std::int64_t>(px, std::max(cell->width - 1, 0));
                py = std::min<std::int64_t>(py, std::max(cell->height - 1, 0));
            }
            x = toInt(px);
            y = toInt(py);
        } else {
            x = 0;
            y = 0;
        }
    };

    if (control.unicodePlaceholder == 1) {
        if (control.parentImageId || control.parentPlacementId) {
            sendKittyError(control, "EINVAL: virtual placement cannot refer to parent");
            return false;
        }
        const std::optional<std::uint32_t> id = imageId ? imageId : control.imageId;
        // Placeholder text finds its image by id, so without one there is nothing to record; this
        // does not count as an error.
        if (!id) return true;
        std::uint32_t placement = 0;
        if (control.placementId) {
            placement = *control.placementId;
        } else {
            // Generated ids skip 0, which in a placeholder cell stands for any placement. After
            // 4294967295 the sum wraps to 0 and the counter restarts at 1.
            placement = state.nextPlacementId >= 1 ? state.nextPlacementId : 1;
            state.nextPlacementId = placement + 1 == 0 ? 1 : placement + 1;
        }
        removeKittyPlacement(*id, placement);
        KittyPlacementRecord record;
        record.imageId = *id;
        record.placementId = placement;
        record.col = b.x();
        // An absolute buffer line, not a screen row: cursor row 5 with yBase 200 is stored as 205.
        record.row = b.y() + b.yBase();
        clampOffsets(record.pixelOffsetX, record.pixelOffsetY);
        record.cols = toInt(std::max<std::int64_t>(control.columns, 0));
        record.rows = toInt(std::max<std::int64_t>(control.rows, 0));
        record.zIndex = toInt(control.zIndex);
        record.isVirtual = true;
        record.isAlternateBuffer = t.isCurrentBufferAlternate();
        state.placementsByKey[{*id, placement}] = record;
        t.markImagesPresent();
        return true;
    }

    const ImageSizeRequest widthRequest = kittyCells(control.columns);
    const ImageSizeRequest heightRequest = kittyCells(control.rows);
    const bool preserve = kittyPreservesAspect(control);

    // Resolved before anything is changed, so a missing parent leaves the cursor, the context and
    // existing placements as they were.
    Origin origin = resolveKittyPlacementOrigin(control);
    if (origin.error) {
        sendKittyError(control, *origin.error);
        return false;
    }
    // Declared at this level because `ready` may point to it until the function ends.
    KittyDisplayPixels madeHere;
    if (!ready) {
        cropKittyPayload(payload, control, madeHere);
        ready = &madeHere;
    }
    if (ready->cropError) {
        sendKittyError(control, *ready->cropError);
        return false;
    }
    const KittyGraphicsPayload& shown = ready->cropped ? *ready->cropped : payload;
    KittyPlacementContext context;
    context.imageId = imageId ? imageId : control.imageId;
    context.imageNumber = imageNumber ? imageNumber : control.imageNumber;
    context.placementId = control.placementId;
    context.parentImageId = control.parentImageId;
    context.parentPlacementId = control.parentPlacementId;
    context.parentOffsetH = toInt(control.offsetH);
    context.parentOffsetV = toInt(control.offsetV);
    context.zIndex = toInt(control.zIndex);
    context.widthRequest = widthRequest;
    context.heightRequest = heightRequest;
    context.preserveAspectRatio = preserve;
    context.cursorPolicy = toInt(control.cursorPolicy);
    context.isRelative = origin.relative;
    clampOffsets(context.pixelOffsetX, context.pixelOffsetY);
    // Set just before the drawing and cleared after it; left in place, it would describe this
    // placement to whatever picture comes next.
    placementContext = context;

    // Saved before the move to the parent's position, so that a relative placement can put the
    // cursor back where the program left it.
    const int savedX = b.x();
    const int savedY = b.y();
    // The old placement with the same key has to go before the new picture is drawn; removed
    // afterwards, the key would match the new one as well.
    if (imageId && control.placementId) removeKittyPlacement(*imageId, *control.placementId);
    if (origin.col && origin.row) {
        const int screenRow = *origin.row - b.yBase();
        if (screenRow < 0 || screenRow >= t.rows()) {
            sendKittyError(control, "EINVAL: placement out of range");
            placementContext.reset();
            return false;
        }
        b.setY(screenRow);
        b.setX(std::clamp(*origin.col, 0, t.cols() - 1));
    }
    // Read after the move and before the delegate runs, since handling the picture may move the
    // cursor or scroll.
    const int startCol = b.x();
    const int startRow = b.y() + b.yBase();
    t.markImagesPresent();
    if (delegate) {
        // A prepared picture carries what the delegate needs; the pixels are copied only without one.
        std::vector<std::uint8_t> bytes = ready->picture ? std::vector<std::uint8_t>() : shown.bytes;
        if (shown.kind == KittyGraphicsPayload::Kind::rgba) {
            delegate->handle(t, events::ImageBitmap{std::move(bytes), shown.width, shown.height, ready->picture});
        } else {
            delegate->handle(
                t, events::InlineImage{std::move(bytes), widthRequest, heightRequest, preserve, ready->picture});
        }
    }
    // These placements leave the cursor alone, so whatever the steps above did to it is undone.
    if (origin.relative || control.cursorPolicy == 1) {
        b.setX(savedX);
        b.setY(savedY);
    } else {
        // The cells the picture covers, which decide where the cursor goes. With both axes given,
        // no pixel sizes are needed; if neither way yields a span, the cursor stays where the
        // delegate left it.
        std::optional<std::pair<int, int>> span;
        if (control.columns >= 1 && control.rows >= 1) {
            span = std::pair(toInt(control.columns), toInt(control.rows));
        } else if (cell && cell->width > 0 && cell->height > 0 && shown.width > 0 && shown.height > 0) {
            const double iw = shown.width;
            const double ih = shown.height;
            const double cw = cell->width;
            const double ch = cell->height;
            const double wpx = control.columns < 1 ? iw : double(control.columns) * cw;
            const double hpx = control.rows < 1 ? ih : double(control.rows) * ch;
            double width = wpx;
            double height = hpx;
            // The axis that was not given follows from the image's ratio. A 200 x 100 image in 10
            // x 20 cells with columns 10 is 100 pixels wide and 100 / 2 = 50 high, so 10 columns
            // and 3 rows. With rows 2 alone it is 40 high and 80 wide, so 8 columns. With neither,
            // its own size counts.
            if (preserve) {
                height = (control.rows > 0 || control.columns < 1) ? hpx : wpx / (iw / ih);
                width = (control.rows > 0 && control.columns < 1) ? (iw / ih) * hpx : wpx;
            }
            // The offset pushes the picture to the right, so it counts towards the cells covered:
            // 100 pixels plus an offset of 5 take 11 columns of 10 pixels, not 10.
            const int cols = std::max(1, static_cast<int>(std::ceil((width + context.pixelOffsetX) / cw)));
            const int rows = std::max(1, static_cast<int>(std::ceil((height + context.pixelOffsetY) / ch)));
            span = std::pair(std::min(cols, maxPlacementCells), std::min(rows, maxPlacementCells));
        }
        if (span) applyKittyCursorMovement(startCol, startRow, span->first, span->second, !cell);
    }
    placementContext.reset();
    return true;
}

// Moves the cursor just right of the picture's columns and `rows` lines below its start. With
// `useIndex` it steps down by index commands, which scroll at the bottom margin; otherwise it
// jumps. startRow is absolute and yBase is read again here, so scrolling in the meantime is
// allowed for: start 205, 3 rows and a yBase grown to 202 give screen row 6. A target above the
// screen leaves the row unchanged.
void KittyGraphics::applyKittyCursorMovement(int startCol, int startRow, int cols, int rows, bool useIndex) {
    Terminal& t = terminal_;
    Buffer& b = t.buffer();
    if (useIndex) {
        if (startCol >= 0) b.setX(startCol);
        if (startRow - b.yBase() >= 0) b.setY(startRow - b.yBase());
        for (int i = 0; i < rows; ++i) {
            t.cmdIndex();
            t.updateRange(b.y(), false);
        }
        if (startCol + cols >= 0) b.setX(startCol + cols);
    } else {
        if (startCol + cols >= 0) b.setX(startCol + cols);
        if (startRow + rows - b.yBase() >= 0) b.setY(startRow + rows - b.yBase());
    }
    t.restrictCursor(true);
}

// --- Relative placements

KittyGraphics::Origin KittyGraphics::resolveKittyPlacementOrigin(const KittyGraphicsControl& control) {
    Origin out;
    // Both parent ids are needed; with only one, the placement is treated as an ordinary one at
    // the cursor.
    if (!control.parentImageId || !control.parentPlacementId) return out;
    const KittyPlacementKey parent{*control.parentImageId, *control.parentPlacementId};
    auto it = state.placementsByKey.find(parent);
    if (it == state.placementsByKey.end()) {
        out.error = "ENOPARENT: parent placement not found";
        return out;
    }
    // Rows in one buffer mean nothing in the other, so a parent there cannot serve as an anchor.
    if (it->second.isAlternateBuffer != terminal_.isCurrentBufferAlternate()) {
        out.error = "ENOPARENT: parent placement not in current buffer";
        return out;
    }
    // Stored rows can lag behind scrolling, so the search starts from where the pictures are
    // attached now.
    const Positions positions = collectKittyPlacementPositions(terminal_.buffer());
    Positions resolved;
    std::set<KittyPlacementKey> visiting;
    auto position = resolveKittyPlacementPosition(parent, positions, resolved, visiting);
    // Also taken when a more distant ancestor is gone or the parent links form a loop.
    if (!position) {
        out.error = "ENOPARENT: parent placement not found";
        return out;
    }
    out.relative = true;
    // Added in 64 bits, so that a large offset cannot overflow int before the conversion.
    out.row = toInt(std::int64_t{position->first} + control.offsetV);
    out.col = toInt(std::int64_t{position->second} + control.offsetH);
    return out;
}

KittyGraphics::Positions KittyGraphics::collectKittyPlacementPositions(Buffer& buffer) {
    Positions positions;
    if (!buffer.hasAnyImages()) return positions;
    auto& lines = buffer.lines();
    for (int i = 0; i < lines.count(); ++i) {
        const auto& images = lines[i].images();
        if (!images) continue;
        for (const auto& image : *images) {
            KittyPlacementImage* p = kittyPicture(image);
            if (!p) continue;
            // try_emplace keeps the first match, so when several pictures share a key, the topmost
            // line gives the position.
            if (auto key = keyOf(*p)) positions.try_emplace(*key, i, p->col());
        }
    }
    return positions;
}

// Gives the (row, column) of a placement by walking up to the root of its chain and adding offsets
// on the way back. With a root at (205, 10), a child offset by 1 row and 2 columns lands at (206,
// 12), and its own child offset by 5 columns at (206, 17).
std::optional<std::pair<int, int>> KittyGraphics::resolveKittyPlacementPosition(const KittyPlacementKey& key,
                                                                                const Positions& positions,
                                                                                Positions& resolved,
                                                                                std::set<KittyPlacementKey>& visiting) {
    if (auto it = resolved.find(key); it != resolved.end()) return it->second;
    auto record = state.placementsByKey.find(key);
    if (record == state.placementsByKey.end() ||
        record->second.isAlternateBuffer != terminal_.isCurrentBufferAlternate())
        return std::nullopt;
    // `visiting` holds the chain being walked, so meeting a key again means a loop such as A to B
    // to A; the whole chain then has no position.
    if (visiting.contains(key)) return std::nullopt;
    visiting.insert(key);
    const KittyPlacementRecord& r = record->second;
    std::pair<int, int> position{r.row, r.col};
    // The attached picture is more current than the record. A virtual placement draws none, so its
    // record is all there is.
    if (auto collected = positions.find(key); !r.isVirtual && collected != positions.end())
        position = collected->second;
    if (r.parentImageId && r.parentPlacementId) {
        auto parent =
            resolveKittyPlacementPosition({*r.parentImageId, *r.parentPlacementId}, positions, resolved, visiting);
        if (!parent) {
            // Taken out on failure too: the set is shared between calls, and a leftover key would
            // make a later walk look like a loop.
            visiting.erase(key);
            return std::nullopt;
        }
        // Replaces the placement's own position entirely; only a root's own position counts.
        position = {parent->first + r.parentOffsetV, parent->second + r.parentOffsetH};
    }
    visiting.erase(key);
    resolved[key] = position;
    return position;
}

// Brings records and pictures back in line after lines have moved. The first pass copies the
// positions of attached pictures into the records; the second places each relative placement by
// its parent.
void KittyGraphics::updateKittyRelativePlacementsForCurrentBuffer() {
    if (state.placementsByKey.empty()) return;
    Buffer& buffer = terminal_.buffer();
    const bool alternate = terminal_.isCurrentBufferAlternate();
    const Positions positions = collectKittyPlacementPositions(buffer);
    for (auto& [key, record] : state.placementsByKey) {
        if (record.isAlternateBuffer != alternate || record.isVirtual) continue;
        if (auto it = positions.find(key); it != positions.end()) {
            record.row = it->second.first;
            record.col = it->second.second;
        }
    }
    Positions resolved;
    std::set<KittyPlacementKey> visiting;
    std::vector<KittyPlacementKey> children;
    for (const auto& [key, record] : state.placementsByKey)
        if (record.isAlternateBuffer == alternate && record.parentImageId && record.parentPlacementId)
            children.push_back(key);
    for (const auto& key : children) {
        // `positions` is a snapshot taken before any move and children are worked out from their
        // root, so the order in which they are handled does not matter. A child whose chain cannot
        // be resolved stays where it is.
        auto position = resolveKittyPlacementPosition(key, positions, resolved, visiting);
        if (!position) continue;
        KittyPlacementRecord& record = state.placementsByKey[key];
        if (!record.isVirtual) {
            std::pair<int, int> current{record.row, record.col};
            if (auto it = positions.find(key); it != positions.end()) current = it->second;
            if (current != *position)
                moveKittyPlacementImages(buffer, key, position->first - current.first, position->first,
                                         position->second);
        }
        record.row = position->first;
        record.col = position->second;
    }
}

void KittyGraphics::moveKittyPlacementImages(Buffer& buffer, const KittyPlacementKey& key, int rowChange, int newRow,
                                             int newCol) {
    auto& lines = buffer.lines();
    std::vector<std::pair<int, std::shared_ptr<TerminalImage>>> taken;
    for (int i = 0; i < lines.count(); ++i)
        for (auto& image : takeLinePictures(buffer, i, [&](const KittyPlacementImage& p) { return keyOf(p) == key; }))
            taken.emplace_back(i, std::move(image));
    for (auto& [line, image] : taken) {
        const int target = line + rowChange;
        // A picture whose new line lies outside the buffer is already detached and is simply
        // dropped.
        if (target < 0 || target >= lines.count()) continue;
        // The cast holds because the filter above matched only kitty placement pictures. The
        // fields must be set before the move below gives the picture away.
        auto* p = static_cast<KittyPlacementImage*>(image.get());
        p->column = newCol;
        p->kittyCol = newCol;
        p->kittyRow = newRow;
        buffer.attachImage(std::move(image), target);
    }
}

}  // namespace ansiloom
