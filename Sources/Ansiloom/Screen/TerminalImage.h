#pragma once
// An image attached to a buffer line. The engine core only stores, counts and
// drops them; the view and graphics code give them their meaning.

namespace ansiloom {

class TerminalImage {
public:
    virtual ~TerminalImage() = default;
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    virtual int col() const = 0;
};

}  // namespace ansiloom
