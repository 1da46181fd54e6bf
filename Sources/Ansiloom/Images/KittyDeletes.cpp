/*
 * Removes kitty placements, which live in two places that must agree: the strips attached to
 * buffer lines and the records in state.placementsByKey. A delete command is first turned into a
 * plan, a line range plus one test for strips and one for records, and nothing is removed until
 * the plan is complete. Strips are taken first, then records, and the two key sets are compared so
 * that a placement caught only by its strips loses the rest of them too. Images are freed last,
 * once the placements are gone. The clear functions reuse the same steps with broader tests.
 */
#include "Ansiloom/Images/KittyGraphics.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <vector>

#include "Ansiloom/Images/KittyGraphicsInternal.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

using namespace detail;

namespace {

// Whether v lies in the span of count cells from start (an empty span covers its first cell).
bool spanCovers(int start, int count, int v) { return v >= start && v <= start + std::max(count, 1) - 1; }

// The strip carries the geometry of its whole placement, not just its own row, so all strips of
// one placement give the same answer. With kittyCol 4 and kittyCols 3 the columns 4 to 6 are
// covered; with kittyCols 0 only column 4 is. `row` is an absolute buffer line, not a screen row.
bool pictureCovers(const KittyPlacementImage& p, int col, int row) {
    return spanCovers(p.kittyCol, p.kittyCols, col) && spanCovers(p.kittyRow, p.kittyRows, row);
}

// Must stay the same test as pictureCovers, or a delete would take a placement's strips and keep
// its record, or the reverse.
bool recordCovers(const KittyPlacementRecord& r, int col, int row) {
    return spanCovers(r.col, r.cols, col) && spanCovers(r.row, r.rows, row);
}

// A placement whose pictures were taken but whose record was kept loses its
// strips everywhere, in both buffers.
void removeUnrecordedPlacements(KittyGraphics& graphics, const std::set<KittyPlacementKey>& pictureKeys,
                                const std::set<KittyPlacementKey>& recordKeys) {
    // Keys found in both sets need no more work. The rest get a pass over both buffers, because
    // the first search may have been limited to some lines or to one screen.
    std::set<KittyPlacementKey> leftover;
    for (const auto& key : pictureKeys)
        if (!recordKeys.contains(key)) leftover.insert(key);
    if (!leftover.empty()) graphics.removeKittyPlacementsByKey(leftover);
}

}  // namespace

// --- Deletes and clears

void KittyGraphics::handleKittyDelete(const KittyGraphicsControl& control) {
    Terminal& t = terminal_;
    Buffer& active = t.buffer();
    // Without a `d` key the delete acts as 'a'.
    const char mode = control.deleteMode.value_or('a');
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(mode)));
    // Case carries a second meaning: 'i' removes placements, 'I' removes them and then frees
    // unused images. The casts to unsigned char are needed because the character functions are
    // undefined for negative values.
    const bool freeImages = std::toupper(static_cast<unsigned char>(mode)) == static_cast<unsigned char>(mode);
    const int yBase = active.yBase();

    // One delete as data: where to look and what to match. `last` may stay at the maximum, since
    // the search cuts it to the line count of each buffer, and the two buffers can differ in
    // length.
    struct Plan {
        Buffer* searchActiveOnly = nullptr;  // null: both buffers
        int first = 0;
        int last = std::numeric_limits<int>::max();
        PictureTest picture;
        RecordTest record;
    };
    // At most one of these is set by the switch. With neither, as for an unknown image number, no
    // reply is sent and nothing is removed, yet an uppercase mode still reaches the cleanup at the
    // end.
    std::optional<Plan> plan;
    std::optional<std::string> error;
    const int x = toInt(control.cropX);
    const int y = toInt(control.cropY);
    switch (lower) {
        case 'a':
            plan = Plan{&active, yBase, yBase + t.rows() - 1, [](const KittyPlacementImage&) { return true; },
                        [&](const KittyPlacementRecord& r) {
                            // A record matches when its rectangle overlaps the screen, even
                            // partly. With yBase 100, a placement at row 98 with 5 rows ends at 98
                            // + 5 - 1 = 102 and so matches; with 2 rows it ends at 99 and is kept.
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
            // Without a placement id every placement of the image matches.
            const std::optional<std::uint32_t> placement = control.placementId;
            // The lambdas copy what they use, because `id` and `placement` end with this case
            // block while the tests run after the switch. The same holds for the cases below.
            plan = Plan{nullptr, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) {
                            // `id` is set by now, so a strip without an image id cannot compare
                            // equal.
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
            // The cursor's cell is the default; 'p' and 'q' replace it with the cell given.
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
            // The search spans the whole active buffer although one cell is asked for: a placement
            // covering the cell has strips on other lines, and those must go as well.
            plan = Plan{
                &active, 0, std::numeric_limits<int>::max(),
                [=](const KittyPlacementImage& p) {
                    return pictureCovers(p, col, row) && (!byZ || p.kittyZIndex == z);
                },
                [=](const KittyPlacementRecord& r) { return recordCovers(r, col, row) && (!byZ || r.zIndex == z); }};
            break;
        }
        case 'x': {
            if (x <= 0) {
                error = "EINVAL: missing column";
                break;
            }
            const int col = x - 1;
            // A column has no row limit, so placements in the scrollback match too.
            plan = Plan{&active, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) { return spanCovers(p.kittyCol, p.kittyCols, col); },
                        [=](const KittyPlacementRecord& r) { return spanCovers(r.col, r.cols, col); }};
            break;
        }
        case 'y': {
            if (y <= 0) {
                error = "EINVAL: missing row";
                break;
            }
            const int row = yBase + y - 1;
            plan = Plan{&active, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) { return spanCovers(p.kittyRow, p.kittyRows, row); },
                        [=](const KittyPlacementRecord& r) { return spanCovers(r.row, r.rows, row); }};
            break;
        }
        case 'z': {
            // A missing `z` was parsed as 0, so the delete then takes the placements at z-index 0.
            // Both buffers are searched.
            const int z = toInt(control.zIndex);
            plan = Plan{nullptr, 0, std::numeric_limits<int>::max(),
                        [=](const KittyPlacementImage& p) { return p.kittyZIndex == z; },
                        [=](const KittyPlacementRecord& r) { return r.zIndex == z; }};
            break;
        }
        case 'r': {
            // Checked on the full 64-bit values, before they are narrowed to ids.
            if (control.cropX <= 0 || control.cropY <= 0) {
                error = "EINVAL: missing id range";
                break;
            }
            // Bounds past 32 bits are limited to the largest id.
            const auto low = static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::min(control.cropX, control.cropY), 0xFFFFFFFFLL));
            // The bounds may come in either order: x=9 and y=4 give ids 4 to 9, both ends
            // included.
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
    // Returns before the cleanup, so an uppercase delete with a missing argument frees nothing.
    if (error) return sendKittyError(control, *error);
    if (plan) {
        std::set<KittyPlacementKey> pictureKeys;
        // Can run once per buffer, adding to one key set; a key found in both buffers is kept
        // once.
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
        // A delete on one screen leaves the other screen's records: their
        // pictures stay, and children placed against them still find them.
        const bool alternate = t.isCurrentBufferAlternate();
        // A plan for the active buffer must also match the record's screen, as equal rows and
        // columns on the other screen mean another place. Plans for both buffers skip that check.
        auto record = [&](const KittyPlacementRecord& r) {
            return (!plan->searchActiveOnly || r.isAlternateBuffer == alternate) && plan->record(r);
        };
        removeUnrecordedPlacements(*this, pictureKeys, removePlacementRecords(record));
    }
    if (freeImages) cleanupUnusedKittyImages();
}

// Takes matching strips from the lines firstLine to lastLine, both included and cut to the buffer,
// and returns the keys of their placements. Records are left alone, so the caller has to drop
// those. A strip without a key is still removed but adds nothing to the result.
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
        const auto taken = takeLinePictures(buffer, i, test);
        if (taken.empty()) continue;
        for (const auto& image : taken)
            if (auto key = keyOf(static_cast<const KittyPlacementImage&>(*image))) keys.insert(*key);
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

// Keys are gathered first and erased afterwards, since erasing inside the loop would invalidate
// the iterator it stands on. The returned keys tell the caller which placements need no further
// search.
std::set<KittyPlacementKey> KittyGraphics::removePlacementRecords(const RecordTest& test) {
    std::set<KittyPlacementKey> keys;
    for (const auto& [key, record] : state.placementsByKey)
        if (test(record)) keys.insert(key);
    for (const auto& key : keys) state.placementsByKey.erase(key);
    return keys;
}

// Searches every line of both buffers and leaves the records in place. The result holds the keys
// that had at least one strip, which may be fewer than were asked for.
std::set<KittyPlacementKey> KittyGraphics::removeKittyPlacementsByKey(const std::set<KittyPlacementKey>& keys) {
    std::set<KittyPlacementKey> found;
    for (Buffer* buffer : {&terminal_.normalBuffer(), &terminal_.altBuffer()}) {
        auto removed =
            removeKittyPlacements(*buffer, 0, buffer->lines().count() - 1, [&](const KittyPlacementImage& p) {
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
    // The record goes even when no strip was found for it.
    state.placementsByKey.erase(key);
}

// Applies no test to the strips and does not match keys, because every record is dropped as well.
void KittyGraphics::clearAllKittyImages() {
    for (Buffer* buffer : {&terminal_.normalBuffer(), &terminal_.altBuffer()}) {
        if (!buffer->hasAnyImages()) continue;
        for (int i = 0; i < buffer->lines().count(); ++i) buffer->clearImagesFromLine(i);
    }
    // These belong together: numbers and records refer to images by id, and the byte total must be
    // zero once no image is stored.
    state.imagesById.clear();
    state.imageNumbers.clear();
    state.placementsByKey.clear();
    state.totalImageBytes = 0;
    state.nextImageAccessTick = 1;
    const Buffer& b = terminal_.buffer();
    terminal_.updateRange(b.scrollTop(), b.scrollBottom(), false);
}

void KittyGraphics::clearAlternateImages() { clearKittyImages(terminal_.altBuffer(), true); }

// `buffer` picks the strips and `alternate` the records, so the two must name the same screen, as
// in clearAlternateImages.
void KittyGraphics::clearKittyImages(Buffer& buffer, bool alternate) {
    auto keys =
        removeKittyPlacements(buffer, 0, buffer.lines().count() - 1, [](const KittyPlacementImage&) { return true; });
    const auto records =
        removePlacementRecords([&](const KittyPlacementRecord& r) { return r.isAlternateBuffer == alternate; });
    // A key found here whose record belongs to the other screen was not removed above, so its
    // strips are taken from both buffers.
    removeUnrecordedPlacements(*this, keys, records);
    cleanupUnusedKittyImages();
}

}  // namespace ansiloom
