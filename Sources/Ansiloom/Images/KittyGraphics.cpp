#include "Ansiloom/Images/KittyGraphics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "Ansiloom/Images/KittyPayload.h"
#include "Ansiloom/Images/SixelDcsHandler.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "TarnwickBase/Log.h"

namespace ansiloom {

namespace {

constexpr std::int64_t cacheLimitCeiling = 4LL * 1024 * 1024 * 1024;

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::int64_t> parseInteger(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return out;
}

std::optional<std::uint32_t> parseId(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() == '-') return std::nullopt;
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out == 0 || out > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(out);
}

int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

KittyPlacementImage* kittyPicture(const std::shared_ptr<TerminalImage>& image) {
    auto* picture = dynamic_cast<KittyPlacementImage*>(image.get());
    return picture && picture->kittyIsKitty ? picture : nullptr;
}

std::optional<KittyPlacementKey> keyOf(const KittyPlacementImage& p) {
    if (!p.kittyImageId || !p.kittyPlacementId) return std::nullopt;
    return KittyPlacementKey{*p.kittyImageId, *p.kittyPlacementId};
}

// Whether v lies in the span of count cells from start (an empty span covers its first cell).
bool spanCovers(int start, int count, int v) { return v >= start && v <= start + std::max(count, 1) - 1; }

bool pictureCovers(const KittyPlacementImage& p, int col, int row) {
    return spanCovers(p.kittyCol, p.kittyCols, col) && spanCovers(p.kittyRow, p.kittyRows, row);
}

bool recordCovers(const KittyPlacementRecord& r, int col, int row) {
    return spanCovers(r.col, r.cols, col) && spanCovers(r.row, r.rows, row);
}

// Replaces a line's pictures, keeping the buffer's count of lines with images.
void setLinePictures(Buffer& buffer, int index, std::vector<std::shared_ptr<TerminalImage>> keep) {
    buffer.clearImagesFromLine(index);
    for (auto& p : keep) buffer.attachImage(std::move(p), index);
}

}  // namespace

ParsedKittyCommand parseKittyGraphicsControl(std::string_view content) {
    ParsedKittyCommand out;
    const auto semicolon = content.find(';');
    std::string_view controlPart = content.substr(0, semicolon);
    if (semicolon != std::string_view::npos) out.payload = content.substr(semicolon + 1);
    std::map<std::string_view, std::string_view> items;
    while (true) {
        const auto comma = controlPart.find(',');
        const std::string_view item = controlPart.substr(0, comma);
        const auto eq = item.find('=');
        if (eq != std::string_view::npos) {
            const auto key = item.substr(0, eq);
            const auto value = item.substr(eq + 1);
            if (isAscii(key) && isAscii(value)) items[key] = value;
        }
        if (comma == std::string_view::npos) break;
        controlPart.remove_prefix(comma + 1);
    }
    KittyGraphicsControl& c = out.control;
    auto character = [&](std::string_view key, char fallback) {
        auto it = items.find(key);
        return it == items.end() || it->second.empty() ? fallback : it->second.front();
    };
    auto optionalCharacter = [&](std::string_view key) -> std::optional<char> {
        auto it = items.find(key);
        if (it == items.end() || it->second.empty()) return std::nullopt;
        return it->second.front();
    };
    auto integer = [&](std::string_view key) -> std::int64_t {
        auto it = items.find(key);
        return it == items.end() ? 0 : parseInteger(it->second).value_or(0);
    };
    auto id = [&](std::string_view key) -> std::optional<std::uint32_t> {
        auto it = items.find(key);
        return it == items.end() ? std::nullopt : parseId(it->second);
    };
    c.action = character("a", 't');
    c.suppressResponses = integer("q");
    if (auto it = items.find("f"); it != items.end()) c.format = parseInteger(it->second).value_or(32);
    c.transmission = character("t", 'd');
    c.width = integer("s");
    c.height = integer("v");
    c.cropX = integer("x");
    c.cropY = integer("y");
    c.cropWidth = integer("w");
    c.cropHeight = integer("h");
    c.dataSize = integer("S");
    c.dataOffset = integer("O");
    c.imageId = id("i");
    c.imageNumber = id("I");
    c.placementId = id("p");
    c.parentImageId = id("P");
    c.parentPlacementId = id("Q");
    c.offsetH = integer("H");
    c.offsetV = integer("V");
    c.pixelOffsetX = integer("X");
    c.pixelOffsetY = integer("Y");
    c.unicodePlaceholder = integer("U");
    c.zIndex = integer("z");
    c.more = c.transmission == 'd' ? integer("m") : 0;
    c.compression = optionalCharacter("o");
    // One strip per row: a size of a billion rows would never finish.
    c.columns = std::min<std::int64_t>(integer("c"), maxPlacementCells);
    c.rows = std::min<std::int64_t>(integer("r"), maxPlacementCells);
    c.cursorPolicy = integer("C");
    c.deleteMode = optionalCharacter("d");
    return out;
}

KittyGraphics& kittyGraphics(Terminal& terminal) { return static_cast<KittyGraphics&>(terminal.graphics()); }

KittyGraphics* kittyGraphicsIfAny(Terminal& terminal) {
    return static_cast<KittyGraphics*>(terminal.graphicsIfAny());
}

std::unique_ptr<TerminalGraphics> makeTerminalGraphics(Terminal& terminal) {
    return std::make_unique<KittyGraphics>(terminal);
}

std::unique_ptr<DcsHandler> KittyGraphics::makeSixelHandler() { return std::make_unique<SixelDcsHandler>(terminal_); }

// --- Commands and replies

void KittyGraphics::handleKittyGraphics(std::string_view content) {
    // A query changes nothing; checkpoints stop only once an image is stored
    // or drawn (storeKittyImage, displayKittyImage).
    if (!terminal_.processGraphics) return;
    ParsedKittyCommand parsed = parseKittyGraphicsControl(content);
    const KittyGraphicsControl& control = parsed.control;
    if (control.action == 'd' || control.action == 'D') state.pending.reset();
    auto append = [&](std::string_view payload) {
        KittyGraphicsPending& pending = *state.pending;
        if (static_cast<std::int64_t>(pending.base64Payload.size() + payload.size()) <= pendingBase64Limit) {
            pending.base64Payload.append(payload);
            return true;
        }
        const KittyGraphicsControl first = pending.control;
        state.pending.reset();
        TARNWICK_LOG(LogCategory::graphics, "kitty graphics: chunked transfer over the size limit dropped");
        sendKittyError(first, "EINVAL: bad payload");
        return false;
    };
    if (control.more == 1) {
        if (!state.pending) state.pending = KittyGraphicsPending{control, {}};
        append(parsed.payload);
        return;
    }
    if (state.pending) {
        if (!append(parsed.payload)) return;
        KittyGraphicsPending done = std::move(*state.pending);
        state.pending.reset();
        processKittyGraphics(done.control, done.base64Payload);
        return;
    }
    processKittyGraphics(control, parsed.payload);
}

void KittyGraphics::processKittyGraphics(const KittyGraphicsControl& control, std::string_view base64) {
    switch (control.action) {
        case 'q':
            if (decodeKittyPayload(control, base64))
                sendKittyOk(control, control.imageId, control.imageNumber, control.placementId);
            else
                sendKittyError(control, "EINVAL: bad payload");
            return;
        case 't':
        case 'T':
            return handleKittyTransmit(control, base64, control.action == 'T');
        case 'p':
            return handleKittyPut(control);
        case 'd':
        case 'D':
            return handleKittyDelete(control);
        default:
            return sendKittyError(control, "EINVAL: unsupported action");
    }
}

void KittyGraphics::sendKittyOk(const KittyGraphicsControl& control, std::optional<std::uint32_t> imageId,
                                std::optional<std::uint32_t> imageNumber, std::optional<std::uint32_t> placementId) {
    if (control.suppressResponses != 0) return;
    std::string text = "G";
    bool first = true;
    auto add = [&](const char* key, std::optional<std::uint32_t> v) {
        if (!v) return;
        if (!first) text += ',';
        text += key;
        text += std::to_string(*v);
        first = false;
    };
    add("i=", imageId);
    add("I=", imageNumber);
    add("p=", placementId);
    text += ";OK";
    terminal_.sendResponse(terminal_.cc.apc(), text, terminal_.cc.st());
}

void KittyGraphics::sendKittyError(const KittyGraphicsControl& control, std::string_view message) {
    // q=1 silences OK only; errors still reach the program unless q=2.
    if (control.suppressResponses != 0 && control.suppressResponses != 1) return;
    std::string text = "G";
    if (control.imageId)
        text += "i=" + std::to_string(*control.imageId);
    else if (control.imageNumber)
        text += "I=" + std::to_string(*control.imageNumber);
    text += ';';
    text += message;
    terminal_.sendResponse(terminal_.cc.apc(), text, terminal_.cc.st());
}

// --- Store

void KittyGraphics::handleKittyTransmit(const KittyGraphicsControl& control, std::string_view base64, bool display) {
    if (control.imageId && control.imageNumber) return sendKittyError(control, "EINVAL: i and I are mutually exclusive");
    KittyPayloadResult loaded = loadKittyPayload(control, base64);
    if (!loaded.payload) return sendKittyError(control, loaded.message.value_or("EINVAL: bad payload"));
    std::uint32_t id = 0;
    if (control.imageNumber) {
        id = state.nextImageId;
        state.nextImageId += 1;
        if (state.nextImageId == 0) state.nextImageId = 1;
    } else if (control.imageId) {
        id = *control.imageId;
    } else {
        if (display) displayKittyImage(std::move(*loaded.payload), control, std::nullopt, std::nullopt);
        return;
    }
    if (display) {
        KittyGraphicsPayload shown = *loaded.payload;  // the store may evict its copy at once
        storeKittyImage(std::move(*loaded.payload), id, control.imageNumber);
        if (displayKittyImage(std::move(shown), control, id, control.imageNumber))
            sendKittyOk(control, id, control.imageNumber, control.placementId);
        return;
    }
    storeKittyImage(std::move(*loaded.payload), id, control.imageNumber);
    sendKittyOk(control, id, control.imageNumber, control.placementId);
}

void KittyGraphics::storeKittyImage(KittyGraphicsPayload payload, std::uint32_t imageId,
                                    std::optional<std::uint32_t> number) {
    terminal_.markImagesPresent();
    const std::uint64_t tick = state.nextImageAccessTick++;
    if (auto it = state.imagesById.find(imageId); it != state.imagesById.end())
        state.totalImageBytes = std::max<std::int64_t>(state.totalImageBytes - it->second.byteSize, 0);
    const auto size = static_cast<std::int64_t>(payload.bytes.size());
    state.imagesById[imageId] = KittyGraphicsImage{std::move(payload), size, tick, state.nextImageSerial++};
    state.totalImageBytes += size;
    if (number) state.imageNumbers[*number] = imageId;
    enforceKittyImageCacheLimit();
}

void KittyGraphics::handleKittyPut(const KittyGraphicsControl& control) {
    std::optional<std::uint32_t> id;
    std::optional<std::uint32_t> number;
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
    const KittyGraphicsImage* image = updateKittyImageAccess(*id);
    if (displayKittyImage(image->payload, control, id, number)) sendKittyOk(control, id, number, control.placementId);
}

const KittyGraphicsImage* KittyGraphics::updateKittyImageAccess(std::uint32_t imageId) {
    auto it = state.imagesById.find(imageId);
    if (it == state.imagesById.end()) return nullptr;
    it->second.lastAccessTick = state.nextImageAccessTick++;
    return &it->second;
}

void KittyGraphics::removeKittyImage(std::uint32_t imageId) {
    auto it = state.imagesById.find(imageId);
    if (it == state.imagesById.end()) return;
    state.totalImageBytes = std::max<std::int64_t>(state.totalImageBytes - it->second.byteSize, 0);
    state.imagesById.erase(it);
    std::erase_if(state.imageNumbers, [&](const auto& entry) { return entry.second == imageId; });
}

void KittyGraphics::enforceKittyImageCacheLimit() {
    const std::int64_t limit = std::clamp<std::int64_t>(terminal_.options().kittyImageCacheLimitBytes, 0,
                                                        cacheLimitCeiling);
    if (state.totalImageBytes <= limit) return;
    const std::set<std::uint32_t> used = collectUsedKittyImageIds();
    auto oldestFirst = [&](bool unusedOnly) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
        for (const auto& [id, image] : state.imagesById)
            if (!unusedOnly || !used.contains(id)) order.emplace_back(image.lastAccessTick, id);
        std::stable_sort(order.begin(), order.end());
        return order;
    };
    for (const auto& [tick, id] : oldestFirst(true)) {
        if (state.totalImageBytes <= limit) return;
        removeKittyImage(id);
    }
    for (const auto& [tick, id] : oldestFirst(false)) {
        if (state.totalImageBytes <= limit) return;
        removeKittyImage(id);
    }
}

std::set<std::uint32_t> KittyGraphics::collectUsedKittyImageIds() {
    std::set<std::uint32_t> used;
    for (Buffer* buffer : {&terminal_.normalBuffer(), &terminal_.altBuffer()}) {
        if (!buffer->hasAnyImages()) continue;
        auto& lines = buffer->lines();
        for (int i = 0; i < lines.count(); ++i) {
            const auto& images = lines[i].images();
            if (!images) continue;
            for (const auto& image : *images)
                if (auto* p = kittyPicture(image); p && p->kittyImageId) used.insert(*p->kittyImageId);
        }
    }
    for (const auto& [key, record] : state.placementsByKey) used.insert(record.imageId);
    return used;
}

void KittyGraphics::cleanupUnusedKittyImages() {
    const std::set<std::uint32_t> used = collectUsedKittyImageIds();
    std::vector<std::uint32_t> unused;
    for (const auto& [id, image] : state.imagesById)
        if (!used.contains(id)) unused.push_back(id);
    for (std::uint32_t id : unused) removeKittyImage(id);
}

// --- Placing

bool KittyGraphics::displayKittyImage(KittyGraphicsPayload payload, const KittyGraphicsControl& control,
                                      std::optional<std::uint32_t> imageId,
                                      std::optional<std::uint32_t> imageNumber) {
    Terminal& t = terminal_;
    Buffer& b = t.buffer();
    TerminalDelegate* delegate = t.delegate();
    const std::optional<PixelSize> cell = delegate ? delegate->cellSizeInPixels(t) : std::nullopt;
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
        if (!id) return true;
        std::uint32_t placement = 0;
        if (control.placementId) {
            placement = *control.placementId;
        } else {
            placement = state.nextPlacementId >= 1 ? state.nextPlacementId : 1;
            state.nextPlacementId = placement + 1 == 0 ? 1 : placement + 1;
        }
        removeKittyPlacement(*id, placement);
        KittyPlacementRecord record;
        record.imageId = *id;
        record.placementId = placement;
        record.col = b.x();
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

    const ImageSizeRequest widthRequest =
        control.columns >= 1 ? ImageSizeRequest{ImageSizeRequest::Kind::cells, toInt(control.columns)}
                             : ImageSizeRequest{};
    const ImageSizeRequest heightRequest =
        control.rows >= 1 ? ImageSizeRequest{ImageSizeRequest::Kind::cells, toInt(control.rows)} : ImageSizeRequest{};
    const bool preserve = !(control.columns != 0 && control.rows != 0);
    const bool crop = control.cropX != 0 || control.cropY != 0 || control.cropWidth != 0 || control.cropHeight != 0;

    Origin origin = resolveKittyPlacementOrigin(control);
    if (origin.error) {
        sendKittyError(control, *origin.error);
        return false;
    }
    if (crop) {
        if (payload.kind == KittyGraphicsPayload::Kind::png) {
            auto decoded = decodePngToRgba(payload.bytes);
            if (!decoded) {
                sendKittyError(control, "ENOTSUP: cannot crop png");
                return false;
            }
            payload = std::move(*decoded);
        }
        const std::int64_t w = payload.width;
        const std::int64_t h = payload.height;
        const std::int64_t x0 = std::clamp<std::int64_t>(control.cropX, 0, w);
        const std::int64_t y0 = std::clamp<std::int64_t>(control.cropY, 0, h);
        const std::int64_t cw = control.cropWidth < 1 || control.cropWidth > w - x0 ? w - x0 : control.cropWidth;
        const std::int64_t ch = control.cropHeight < 1 || control.cropHeight > h - y0 ? h - y0 : control.cropHeight;
        if (!(x0 == 0 && y0 == 0 && cw == w && ch == h)) {
            if (cw < 1 || ch < 1) {
                sendKittyError(control, "EINVAL: bad crop");
                return false;
            }
            std::vector<std::uint8_t> out(static_cast<std::size_t>(cw * ch * 4));
            for (std::int64_t i = 0; i < ch; ++i)
                std::copy_n(payload.bytes.begin() + ((y0 + i) * w + x0) * 4, cw * 4, out.begin() + i * cw * 4);
            payload.bytes = std::move(out);
            payload.width = static_cast<int>(cw);
            payload.height = static_cast<int>(ch);
        }
    }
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
    placementContext = context;

    const int savedX = b.x();
    const int savedY = b.y();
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
    const int startCol = b.x();
    const int startRow = b.y() + b.yBase();
    t.markImagesPresent();
    if (delegate) {
        if (payload.kind == KittyGraphicsPayload::Kind::rgba) {
            delegate->handle(t, events::ImageBitmap{payload.bytes, payload.width, payload.height});
        } else {
            delegate->handle(t, events::InlineImage{payload.bytes, widthRequest, heightRequest, preserve});
        }
    }
    if (origin.relative || control.cursorPolicy == 1) {
        b.setX(savedX);
        b.setY(savedY);
    } else {
        std::optional<std::pair<int, int>> span;
        if (control.columns >= 1 && control.rows >= 1) {
            span = std::pair(toInt(control.columns), toInt(control.rows));
        } else if (cell && cell->width > 0 && cell->height > 0 && payload.width > 0 && payload.height > 0) {
            const double iw = payload.width;
            const double ih = payload.height;
            const double cw = cell->width;
            const double ch = cell->height;
            const double wpx = control.columns < 1 ? iw : double(control.columns) * cw;
            const double hpx = control.rows < 1 ? ih : double(control.rows) * ch;
            double width = wpx;
            double height = hpx;
            if (preserve) {
                height = (control.rows > 0 || control.columns < 1) ? hpx : wpx / (iw / ih);
                width = (control.rows > 0 && control.columns < 1) ? (iw / ih) * hpx : wpx;
            }
            const int cols = std::max(1, static_cast<int>(std::ceil((width + context.pixelOffsetX) / cw)));
            const int rows = std::max(1, static_cast<int>(std::ceil((height + context.pixelOffsetY) / ch)));
            span = std::pair(std::min(cols, maxPlacementCells), std::min(rows, maxPlacementCells));
        }
        if (span) applyKittyCursorMovement(startCol, startRow, span->first, span->second, !cell);
    }
    placementContext.reset();
    return true;
}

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

// --- Deletes and clears

void KittyGraphics::handleKittyDelete(const KittyGraphicsControl& control) {
    Terminal& t = terminal_;
    Buffer& active = t.buffer();
    const char mode = control.deleteMode.value_or('a');
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(mode)));
    const bool freeImages = std::toupper(static_cast<unsigned char>(mode)) == static_cast<unsigned char>(mode);
    const int yBase = active.yBase();
    const int lastLine = active.lines().count() - 1;

    struct Plan {
        Buffer* searchActiveOnly = nullptr;  // null: both buffers
        int first = 0;
        int last = std::numeric_limits<int>::max();
        PictureTest picture;
        RecordTest record;
    };
    std::optional<Plan> plan;
    std::optional<std::string> error;
    const int x = toInt(control.cropX);
    const int y = toInt(control.cropY);
    switch (lower) {
        case 'a':
            plan = Plan{&active, yBase, yBase + t.rows() - 1, [](const KittyPlacementImage&) { return true; },
                        [&](const KittyPlacementRecord& r) {
                            return r.col <= t.cols() - 1 && r.col + std::max(r.cols, 1) - 1 >= 0 &&
                                   r.row <= yBase + t.rows() - 1 && r.row + std::max(r.rows, 1) - 1 >= yBase;
                        }};
            break;
        case 'i':
        case 'n': {
            std::optional<std::uint32_t> id = control.imageId;
            if (lower == 'i' && !id) {
                error = "EINVAL: missing image id";
                break;
            }
            if (lower == 'n') {
                if (!control.imageNumber) {
                    error = "EINVAL: missing image number";
                    break;
                }
                auto it = state.imageNumbers.find(*control.imageNumber);
                if (it == state.imageNumbers.end()) break;  // nothing at all
                id = it->second;
            }
            const std::optional<std::uint32_t> placement = control.placementId;
            plan = Plan{nullptr, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) {
                            return p.kittyImageId == id && (!placement || p.kittyPlacementId == placement);
                        },
                        [=](const KittyPlacementRecord& r) {
                            return r.imageId == *id && (!placement || r.placementId == *placement);
                        }};
            break;
        }
        case 'c':
        case 'p':
        case 'q': {
            int col = active.x();
            int row = active.y() + yBase;
            if (lower != 'c') {
                if (x <= 0 || y <= 0) {
                    error = "EINVAL: missing cell position";
                    break;
                }
                col = x - 1;
                row = yBase + y - 1;
            }
            const bool byZ = lower == 'q';
            const int z = toInt(control.zIndex);
            plan = Plan{&active, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) {
                            return pictureCovers(p, col, row) && (!byZ || p.kittyZIndex == z);
                        },
                        [=](const KittyPlacementRecord& r) {
                            return recordCovers(r, col, row) && (!byZ || r.zIndex == z);
                        }};
            break;
        }
        case 'x': {
            if (x <= 0) {
                error = "EINVAL: missing column";
                break;
            }
            const int col = x - 1;
            plan = Plan{&active, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) {
                            return spanCovers(p.kittyCol, p.kittyCols, col);
                        },
                        [=](const KittyPlacementRecord& r) {
                            return spanCovers(r.col, r.cols, col);
                        }};
            break;
        }
        case 'y': {
            if (y <= 0) {
                error = "EINVAL: missing row";
                break;
            }
            const int row = yBase + y - 1;
            plan = Plan{&active, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) {
                            return spanCovers(p.kittyRow, p.kittyRows, row);
                        },
                        [=](const KittyPlacementRecord& r) {
                            return spanCovers(r.row, r.rows, row);
                        }};
            break;
        }
        case 'z': {
            const int z = toInt(control.zIndex);
            plan = Plan{nullptr, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) { return p.kittyZIndex == z; },
                        [=](const KittyPlacementRecord& r) { return r.zIndex == z; }};
            break;
        }
        case 'r': {
            if (control.cropX <= 0 || control.cropY <= 0) {
                error = "EINVAL: missing id range";
                break;
            }
            // Bounds past 32 bits are limited to the largest id.
            const auto low = static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::min(control.cropX, control.cropY), 0xFFFFFFFFLL));
            const auto high = static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::max(control.cropX, control.cropY), 0xFFFFFFFFLL));
            plan = Plan{nullptr, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) {
                            return p.kittyImageId && *p.kittyImageId >= low && *p.kittyImageId <= high;
                        },
                        [=](const KittyPlacementRecord& r) { return r.imageId >= low && r.imageId <= high; }};
            break;
        }
        default:
            sendKittyError(control, "EINVAL: unsupported delete");
            if (freeImages) cleanupUnusedKittyImages();
            return;
    }
    if (error) return sendKittyError(control, *error);
    if (plan) {
        std::set<KittyPlacementKey> pictureKeys;
        auto search = [&](Buffer& buffer) {
            const int last = std::min(plan->last, buffer.lines().count() - 1);
            auto keys = removeKittyPlacements(buffer, plan->first, last, plan->picture);
            pictureKeys.insert(keys.begin(), keys.end());
        };
        if (plan->searchActiveOnly) {
            search(*plan->searchActiveOnly);
        } else {
            search(t.normalBuffer());
            search(t.altBuffer());
        }
        const std::set<KittyPlacementKey> recordKeys = removePlacementRecords(plan->record);
        std::set<KittyPlacementKey> leftover;
        for (const auto& key : pictureKeys)
            if (!recordKeys.contains(key)) leftover.insert(key);
        if (!leftover.empty()) removeKittyPlacementsByKey(leftover);
    }
    (void)lastLine;
    if (freeImages) cleanupUnusedKittyImages();
}

std::set<KittyPlacementKey> KittyGraphics::removeKittyPlacements(Buffer& buffer, int firstLine, int lastLine,
                                                                 const PictureTest& test) {
    std::set<KittyPlacementKey> keys;
    auto& lines = buffer.lines();
    firstLine = std::max(firstLine, 0);
    lastLine = std::min(lastLine, lines.count() - 1);
    if (!buffer.hasAnyImages() || firstLine > lastLine) return keys;
    std::optional<int> firstChanged;
    int lastChanged = 0;
    for (int i = firstLine; i <= lastLine; ++i) {
        const auto& images = lines[i].images();
        if (!images) continue;
        std::vector<std::shared_ptr<TerminalImage>> keep;
        bool changed = false;
        for (const auto& image : *images) {
            KittyPlacementImage* p = kittyPicture(image);
            if (p && test(*p)) {
                if (auto key = keyOf(*p)) keys.insert(*key);
                changed = true;
            } else {
                keep.push_back(image);
            }
        }
        if (!changed) continue;
        setLinePictures(buffer, i, std::move(keep));
        if (!firstChanged) firstChanged = i;
        lastChanged = i;
    }
    if (firstChanged && &buffer == &terminal_.buffer()) {
        const int from = std::max(*firstChanged - buffer.yBase(), 0);
        const int to = std::min(lastChanged - buffer.yBase(), terminal_.rows() - 1);
        if (from <= to) terminal_.updateRange(from, to, false);
    }
    return keys;
}

std::set<KittyPlacementKey> KittyGraphics::removePlacementRecords(const RecordTest& test) {
    std::set<KittyPlacementKey> keys;
    for (const auto& [key, record] : state.placementsByKey)
        if (test(record)) keys.insert(key);
    for (const auto& key : keys) state.placementsByKey.erase(key);
    return keys;
}

std::set<KittyPlacementKey> KittyGraphics::removeKittyPlacementsByKey(const std::set<KittyPlacementKey>& keys) {
    std::set<KittyPlacementKey> found;
    for (Buffer* buffer : {&terminal_.normalBuffer(), &terminal_.altBuffer()}) {
        auto removed = removeKittyPlacements(*buffer, 0, buffer->lines().count() - 1,
                                             [&](const KittyPlacementImage& p) {
                                                 auto key = keyOf(p);
                                                 return key && keys.contains(*key);
                                             });
        found.insert(removed.begin(), removed.end());
    }
    return found;
}

void KittyGraphics::removeKittyPlacement(std::uint32_t imageId, std::uint32_t placementId) {
    const KittyPlacementKey key{imageId, placementId};
    const auto found = removeKittyPlacementsByKey({key});
    for (const auto& k : found) state.placementsByKey.erase(k);
    state.placementsByKey.erase(key);
}

void KittyGraphics::clearAllKittyImages() {
    for (Buffer* buffer : {&terminal_.normalBuffer(), &terminal_.altBuffer()}) {
        if (!buffer->hasAnyImages()) continue;
        for (int i = 0; i < buffer->lines().count(); ++i) buffer->clearImagesFromLine(i);
    }
    state.imagesById.clear();
    state.imageNumbers.clear();
    state.placementsByKey.clear();
    state.totalImageBytes = 0;
    state.nextImageAccessTick = 1;
    const Buffer& b = terminal_.buffer();
    terminal_.updateRange(b.scrollTop(), b.scrollBottom(), false);
}

void KittyGraphics::clearAlternateImages() { clearKittyImages(terminal_.altBuffer(), true); }

void KittyGraphics::clearKittyImages(Buffer& buffer, bool alternate) {
    auto keys = removeKittyPlacements(buffer, 0, buffer.lines().count() - 1,
                                      [](const KittyPlacementImage&) { return true; });
    const auto records =
        removePlacementRecords([&](const KittyPlacementRecord& r) { return r.isAlternateBuffer == alternate; });
    std::set<KittyPlacementKey> leftover;
    for (const auto& key : keys)
        if (!records.contains(key)) leftover.insert(key);
    if (!leftover.empty()) removeKittyPlacementsByKey(leftover);
    cleanupUnusedKittyImages();
}

// --- Relative placements

KittyGraphics::Origin KittyGraphics::resolveKittyPlacementOrigin(const KittyGraphicsControl& control) {
    Origin out;
    if (!control.parentImageId || !control.parentPlacementId) return out;
    const KittyPlacementKey parent{*control.parentImageId, *control.parentPlacementId};
    auto it = state.placementsByKey.find(parent);
    if (it == state.placementsByKey.end()) {
        out.error = "ENOPARENT: parent placement not found";
        return out;
    }
    if (it->second.isAlternateBuffer != terminal_.isCurrentBufferAlternate()) {
        out.error = "ENOPARENT: parent placement not in current buffer";
        return out;
    }
    const Positions positions = collectKittyPlacementPositions(terminal_.buffer());
    Positions resolved;
    std::set<KittyPlacementKey> visiting;
    auto position = resolveKittyPlacementPosition(parent, positions, resolved, visiting);
    if (!position) {
        out.error = "ENOPARENT: parent placement not found";
        return out;
    }
    out.relative = true;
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
            if (auto key = keyOf(*p)) positions.try_emplace(*key, i, p->col());
        }
    }
    return positions;
}

std::optional<std::pair<int, int>> KittyGraphics::resolveKittyPlacementPosition(
    const KittyPlacementKey& key, const Positions& positions, Positions& resolved,
    std::set<KittyPlacementKey>& visiting) {
    if (auto it = resolved.find(key); it != resolved.end()) return it->second;
    auto record = state.placementsByKey.find(key);
    if (record == state.placementsByKey.end() ||
        record->second.isAlternateBuffer != terminal_.isCurrentBufferAlternate())
        return std::nullopt;
    if (visiting.contains(key)) return std::nullopt;
    visiting.insert(key);
    const KittyPlacementRecord& r = record->second;
    std::pair<int, int> position{r.row, r.col};
    if (auto collected = positions.find(key); !r.isVirtual && collected != positions.end())
        position = collected->second;
    if (r.parentImageId && r.parentPlacementId) {
        auto parent = resolveKittyPlacementPosition({*r.parentImageId, *r.parentPlacementId}, positions, resolved,
                                                    visiting);
        if (!parent) {
            visiting.erase(key);
            return std::nullopt;
        }
        position = {parent->first + r.parentOffsetV, parent->second + r.parentOffsetH};
    }
    visiting.erase(key);
    resolved[key] = position;
    return position;
}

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

void KittyGraphics::moveKittyPlacementImages(Buffer& buffer, const KittyPlacementKey& key, int rowChange,
                                             int newRow, int newCol) {
    auto& lines = buffer.lines();
    std::vector<std::pair<int, std::shared_ptr<TerminalImage>>> taken;
    for (int i = 0; i < lines.count(); ++i) {
        const auto& images = lines[i].images();
        if (!images) continue;
        std::vector<std::shared_ptr<TerminalImage>> keep;
        bool changed = false;
        for (const auto& image : *images) {
            KittyPlacementImage* p = kittyPicture(image);
            if (p && keyOf(*p) == key) {
                taken.emplace_back(i, image);
                changed = true;
            } else {
                keep.push_back(image);
            }
        }
        if (changed) setLinePictures(buffer, i, std::move(keep));
    }
    for (auto& [line, image] : taken) {
        const int target = line + rowChange;
        if (target < 0 || target >= lines.count()) continue;
        auto* p = static_cast<KittyPlacementImage*>(image.get());
        p->column = newCol;
        p->kittyCol = newCol;
        p->kittyRow = newRow;
        buffer.attachImage(std::move(image), target);
    }
}

}  // namespace ansiloom
