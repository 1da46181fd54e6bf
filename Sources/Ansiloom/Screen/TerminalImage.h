#pragma once
// An image attached to a buffer line. The engine core only stores, counts and
// drops them; the view and graphics code give them their meaning.

#include <cstdint>

namespace ansiloom {

class TerminalImage {
public:
    virtual ~TerminalImage() = default;
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    virtual int col() const = 0;
    // The memory its pixels take: four bytes a pixel of its size, unless the
    // image knows better.
    virtual std::int64_t byteCount() const { return std::int64_t{pixelWidth()} * pixelHeight() * 4; }
};

}  // namespace ansiloom
