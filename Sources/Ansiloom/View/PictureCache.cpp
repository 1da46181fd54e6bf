/*
 * Looks pictures up by key and, on a miss, decodes or scales them and stores the result within the
 * entry and byte limits. A scaled picture is made from the decoded original, which goes through
 * the same cache under size 0 x 0. Lookups and inserts stamp entries from one counter, and
 * eviction takes the lowest stamp.
 */
#include "Ansiloom/View/PictureCache.h"

#include <algorithm>

#include "Ansiloom/View/InlineImages.h"

namespace ansiloom::view {

QImage PictureCache::decode(const KittyGraphicsImage& image) {
    ++decodes_;
    const KittyGraphicsPayload& payload = *image.payload;
    auto decoded = payload.kind == KittyGraphicsPayload::Kind::png
                       ? decodeInlineImage(payload.bytes)
                       : kittyImageFromRgba(payload.bytes, payload.width, payload.height);
    if (!decoded) return {};
    // Premultiplied once here rather than on every draw.
    return decoded->convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The pointer is into the map and lasts until that entry is erased, so callers copy the picture at
// once.
const QImage* PictureCache::find(const Key& key) {
    const auto hit = entries_.find(key);
    if (hit == entries_.end()) return nullptr;
    hit->second.lastUse = ++tick_;
    return &hit->second.picture;
}

void PictureCache::keep(const Key& key, const QImage& picture) {
    const std::int64_t size = byteSize(picture);
    // Checked before evicting, so a picture that can never fit does not empty the cache. A null
    // picture counts 0 bytes but still takes an entry.
    if (size > limits_.bytes || limits_.entries == 0) return;
    while (!entries_.empty() && (entries_.size() >= limits_.entries || bytes_ + size > limits_.bytes)) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        bytes_ -= byteSize(oldest->second.picture);
        entries_.erase(oldest);
    }
    // Callers come here after a miss, so no entry is replaced and its bytes are not counted twice.
    entries_[key] = Entry{picture, ++tick_};
    bytes_ += size;
}

QImage PictureCache::original(std::uint32_t imageId, const KittyGraphicsImage& image) {
    const Key key{imageId, image.serial, 0, 0};
    if (const QImage* hit = find(key)) return *hit;
    QImage picture = decode(image);
    keep(key, picture);
    return picture;
}

QImage PictureCache::scaled(std::uint32_t imageId, const KittyGraphicsImage& image, QSize size) {
    // Widened before multiplying so large sizes do not overflow int. With the default limit 4096 x
    // 4096 just fits (67108864 bytes) and 4097 x 4096 gives null.
    if (size.isEmpty() || std::int64_t(size.width()) * size.height() * 4 > limits_.bytes) return {};
    const Key key{imageId, image.serial, size.width(), size.height()};
    if (const QImage* hit = find(key)) return *hit;
    const QImage source = original(imageId, image);
    // A picture that cannot be read is remembered at this size too.
    QImage picture = source.isNull()         ? QImage()
                     : source.size() == size ? source
                                             : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    keep(key, picture);
    return picture;
}

void PictureCache::prune(const std::map<std::uint32_t, KittyGraphicsImage>& images) {
    std::erase_if(entries_, [&](const auto& entry) {
        const auto& [id, serial, width, height] = entry.first;
        const auto stored = images.find(id);
        if (stored != images.end() && stored->second.serial == serial) return false;
        // The total drops with each entry erased, which keeps bytes_ equal to the sum of what is
        // held.
        bytes_ -= byteSize(entry.second.picture);
        return true;
    });
}

void PictureCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

bool PictureCache::holds(std::uint32_t imageId) const {
    // Keys sort by id first, so this finds the id's first entry whatever its serial or size.
    const auto first = entries_.lower_bound(Key{imageId, 0, 0, 0});
    return first != entries_.end() && std::get<0>(first->first) == imageId;
}

}  // namespace ansiloom::view
