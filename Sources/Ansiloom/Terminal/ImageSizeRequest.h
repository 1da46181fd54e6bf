#pragma once
// One extent (width or height) requested for an inline image.

namespace ansiloom {

struct ImageSizeRequest {
    enum class Kind { cells, pixels, percent, automatic };
    Kind kind = Kind::automatic;
    int value = 0;  // unused for automatic
    bool operator==(const ImageSizeRequest&) const = default;
};

}  // namespace ansiloom
