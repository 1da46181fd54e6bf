/*
 * Takes in image data, answers queries about it and keeps the payloads in a store with a byte
 * limit. Queries and transmissions load their data in a prepare step and change state or reply in
 * a finish step, with a shared object carrying the results between the two. Each insertion,
 * replacement and removal here adjusts totalImageBytes, which the limit is checked against. Over
 * the limit, the least recently used images go first, beginning with those nothing refers to.
 */
#include "Ansiloom/Images/KittyGraphics.h"

#include <algorithm>
#include <set>
#include <vector>

#include "Ansiloom/Images/KittyGraphicsInternal.h"
#include "Ansiloom/Images/KittyPayload.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

using namespace detail;

namespace {

// The suffix makes the product 64-bit; 4294967296 does not fit a 32-bit int.
constexpr std::int64_t cacheLimitCeiling = 4LL * 1024 * 1024 * 1024;

}  // namespace

// --- Store

void KittyGraphics::handleKittyQuery(const KittyGraphicsControl& control, std::string base64) {
    // Lives on the heap because the steps may run after the handler has returned. A query stores
    // nothing; only whether the data decodes is kept.
    struct Query {
        KittyGraphicsControl control;
        std::string base64;
        bool decodes = false;
    };
    auto query = std::make_shared<Query>(Query{control, std::move(base64)});
    terminal_.deferOrRun({
        .prepare =
            [query] {
                query->decodes = decodeKittyPayload(query->control, query->base64).has_value();
                // Swapping with an empty string releases the memory now; clear() could keep the
                // capacity until the finish step is done.
                std::string().swap(query->base64);
            },
        .finish =
            [this, query] {
                const KittyGraphicsControl& c = query->control;
                if (query->decodes)
                    sendKittyOk(c, c.imageId, c.imageNumber, c.placementId);
                else
                    sendKittyError(c, "EINVAL: bad payload");
            },
    });
}

void KittyGraphics::handleKittyTransmit(const KittyGraphicsControl& control, std::string base64, bool display) {
    if (control.imageId && control.imageNumber)
        return sendKittyError(control, "EINVAL: i and I are mutually exclusive");
    struct Transmit {
        KittyGraphicsControl control;
        std::string base64;
        KittyPayloadResult loaded;
        // Stays empty when nothing is to be drawn or loading failed, and is then passed on as
        // null.
        std::optional<KittyDisplayPixels> ready;
    };
    auto transmit = std::make_shared<Transmit>(Transmit{control, std::move(base64), {}, std::nullopt});
    // A virtual placement draws nothing: only a shown picture needs pixels.
    const bool pixels = display && control.unicodePlaceholder != 1;
    TerminalDelegate* delegate = terminal_.delegate();
    terminal_.deferOrRun({
        .prepare =
            [transmit, pixels, delegate] {
                transmit->loaded = loadKittyPayload(transmit->control, transmit->base64);
                std::string().swap(transmit->base64);
                if (pixels && transmit->loaded.payload)
                    transmit->ready = prepareKittyDisplayPixels(*transmit->loaded.payload, transmit->control, delegate);
            },
        .finish =
            [this, transmit, display] {
                finishKittyTransmit(transmit->control, std::move(transmit->loaded), display,
                                    transmit->ready ? &*transmit->ready : nullptr);
            },
    });
}

void KittyGraphics::finishKittyTransmit(const KittyGraphicsControl& control, KittyPayloadResult loaded, bool display,
                                        const KittyDisplayPixels* ready) {
    if (!loaded.payload) return sendKittyError(control, loaded.message.value_or("EINVAL: bad payload"));
    // Shared with the store, which may evict its copy at once.
    auto payload = std::make_shared<const KittyGraphicsPayload>(std::move(*loaded.payload));
    std::uint32_t id = 0;
    // A number asks for a fresh id, and the reply tells the program which one it got. The counter
    // skips 0 when it wraps: after 4294967295 comes 1.
    if (control.imageNumber) {
        id = state.nextImageId;
        state.nextImageId += 1;
        if (state.nextImageId == 0) state.nextImageId = 1;
    } else if (control.imageId) {
        id = *control.imageId;
    } else {
        // With neither id nor number the image could not be named later, so it is shown at most
        // once, not stored, and success gets no reply.
        if (display) displayKittyImage(*payload, control, std::nullopt, std::nullopt, ready);
        return;
    }
    // Stored before it is shown, so a placement that fails does not undo the transmission.
    storeKittyImage(payload, id, control.imageNumber);
    if (display) {
        // On false the error has already been sent; a second reply would be wrong.
        if (displayKittyImage(*payload, control, id, control.imageNumber, ready))
            sendKittyOk(control, id, control.imageNumber, control.placementId);
        return;
    }
    sendKittyOk(control, id, control.imageNumber, control.placementId);
}

void KittyGraphics::storeKittyImage(std::shared_ptr<const KittyGraphicsPayload> payload, std::uint32_t imageId,
                                    std::optional<std::uint32_t> number) {
    terminal_.markImagesPresent();
    const std::uint64_t tick = state.nextImageAccessTick++;
    // An image under the same id is replaced, so its size comes off first: a total of 1000 with an
    // old image of 300 and a new one of 500 ends at 1200.
    if (auto it = state.imagesById.find(imageId); it != state.imagesById.end())
        state.totalImageBytes = std::max<std::int64_t>(state.totalImageBytes - it->second.byteSize, 0);
    // Read before the payload is moved into the record, which leaves the pointer empty.
    const auto size = static_cast<std::int64_t>(payload->bytes.size());
    state.imagesById[imageId] = KittyGraphicsImage{std::move(payload), size, tick, state.nextImageSerial++};
    state.totalImageBytes += size;
    if (number) state.imageNumbers[*number] = imageId;
    // Comes last, so the new image counts too and may itself be evicted if it alone exceeds the
    // limit.
    enforceKittyImageCacheLimit();
}

// Marks the image as just used, which puts it last in line for eviction. The pointer refers into
// the store, so it must not be kept past a removal.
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
    // Numbers leading to the image go with it, or they could later reach a different image stored
    // under the same id.
    std::erase_if(state.imageNumbers, [&](const auto& entry) { return entry.second == imageId; });
}

void KittyGraphics::enforceKittyImageCacheLimit() {
    const std::int64_t limit =
        std::clamp<std::int64_t>(terminal_.options().kittyImageCacheLimitBytes, 0, cacheLimitCeiling);
    // A negative option was raised to 0 above, and at 0 no image with any bytes is kept.
    if (state.totalImageBytes <= limit) return;
    const std::set<std::uint32_t> used = collectUsedKittyImageIds();
    // Returns a copied list, so images can be removed while it is walked. Pairs sort by tick
    // first, which puts the least recently used at the front.
    auto oldestFirst = [&](bool unusedOnly) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
        for (const auto& [id, image] : state.imagesById)
            if (!unusedOnly || !used.contains(id)) order.emplace_back(image.lastAccessTick, id);
        std::stable_sort(order.begin(), order.end());
        return order;
    };
    // Images in use are spared as long as possible. With a limit of 100, an older image of 60 in
    // use and a newer unused one of 50, the newer one goes and the total drops to 60.
    for (const auto& [tick, id] : oldestFirst(true)) {
        if (state.totalImageBytes <= limit) return;
        removeKittyImage(id);
    }
    // Reached when dropping the unused images was not enough; now images in use can go as well.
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
    // Virtual placements have no picture on any line, so the records must be counted too.
    for (const auto& [key, record] : state.placementsByKey) used.insert(record.imageId);
    return used;
}

void KittyGraphics::cleanupUnusedKittyImages() {
    const std::set<std::uint32_t> used = collectUsedKittyImageIds();
    // Gathered first, because erasing from the map while looping over it would invalidate the
    // iterator.
    std::vector<std::uint32_t> unused;
    for (const auto& [id, image] : state.imagesById)
        if (!used.contains(id)) unused.push_back(id);
    for (std::uint32_t id : unused) removeKittyImage(id);
}

}  // namespace ansiloom
