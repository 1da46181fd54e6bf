#pragma once
// Kitty pictures shown through placeholder cells, decoded once and scaled
// once, kept across frames. Keyed by (image id, serial, pixel size): a
// serial changes whenever the terminal stores new pixels under an id, so an
// old picture is never found for new pixels.
//
// One per view, used by its QPainter frame on the main thread with the host
// lock held; not shared between views or threads.

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>

#include "Ansiloom/Images/KittyGraphicsTypes.h"

namespace ansiloom::view {

class PictureCache {
public:
    struct Limits {
        std::size_t entries = 32;
        // Pictures larger than this are never kept (nor scaled: see scaled()).
        std::int64_t bytes = 64LL * 1024 * 1024;
    };

    PictureCache() = default;
    explicit PictureCache(Limits limits) : limits_(limits) {}

    // The picture as decoded, premultiplied; null when it cannot be read
    // (remembered, so a broken picture is not decoded on every frame).
    QImage original(std::uint32_t imageId, const KittyGraphicsImage& image);
    // The picture stretched to exactly `size` device pixels, made once; null
    // when it cannot be read or would be larger than the byte limit (the
    // caller then draws the original scaled).
    QImage scaled(std::uint32_t imageId, const KittyGraphicsImage& image, QSize size);

    // Drops every picture whose image is gone or holds other pixels now.
    void prune(const std::map<std::uint32_t, KittyGraphicsImage>& images);
    void clear();

    std::size_t entries() const { return entries_.size(); }
    std::int64_t bytes() const { return bytes_; }
    bool holds(std::uint32_t imageId) const;
    // Pictures decoded since the cache was made: lets tests see a hit.
    int decodes() const { return decodes_; }

private:
    // (id, serial, width, height); the decoded original has size 0 x 0.
    using Key = std::tuple<std::uint32_t, std::uint64_t, int, int>;
    struct Entry {
        QImage picture;
        std::uint64_t lastUse = 0;
    };
    static std::int64_t byteSize(const QImage& picture) { return picture.isNull() ? 0 : picture.sizeInBytes(); }
    QImage decode(const KittyGraphicsImage& image);
    const QImage* find(const Key& key);
    // Keeps `picture` under `key` if it fits, dropping the least recently used.
    void keep(const Key& key, const QImage& picture);

    Limits limits_;
    std::map<Key, Entry> entries_;
    std::int64_t bytes_ = 0;
    std::uint64_t tick_ = 0;
    int decodes_ = 0;
};

}  // namespace ansiloom::view
