#pragma once
// Helpers shared by the KittyGraphics source files; not part of its interface.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Ansiloom/Images/KittyGraphicsTypes.h"
#include "Ansiloom/Screen/Buffer.h"

namespace ansiloom::detail {

inline int toInt(std::int64_t v) {
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

inline KittyPlacementImage* kittyPicture(const std::shared_ptr<TerminalImage>& image) {
    auto* picture = dynamic_cast<KittyPlacementImage*>(image.get());
    return picture && picture->kittyIsKitty ? picture : nullptr;
}

inline std::optional<KittyPlacementKey> keyOf(const KittyPlacementImage& p) {
    if (!p.kittyImageId || !p.kittyPlacementId) return std::nullopt;
    return KittyPlacementKey{*p.kittyImageId, *p.kittyPlacementId};
}

// Replaces a line's pictures, keeping the buffer's count of lines with images.
inline void setLinePictures(Buffer& buffer, int index, std::vector<std::shared_ptr<TerminalImage>> keep) {
    buffer.clearImagesFromLine(index);
    for (auto& p : keep) buffer.attachImage(std::move(p), index);
}

// Takes the kitty pictures that pass test off line index, keeping the rest in
// their order; the line is rewritten only when something was taken.
template <class Test>
std::vector<std::shared_ptr<TerminalImage>> takeLinePictures(Buffer& buffer, int index, const Test& test) {
    std::vector<std::shared_ptr<TerminalImage>> taken;
    const auto& images = buffer.lines()[index].images();
    if (!images) return taken;
    std::vector<std::shared_ptr<TerminalImage>> keep;
    for (const auto& image : *images) {
        KittyPlacementImage* p = kittyPicture(image);
        if (p && test(*p))
            taken.push_back(image);
        else
            keep.push_back(image);
    }
    if (!taken.empty()) setLinePictures(buffer, index, std::move(keep));
    return taken;
}

}  // namespace ansiloom::detail
