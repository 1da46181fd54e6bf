#pragma once
// Work a sequence's handler splits around the host lock: the heavy part (an
// image's decode and scaling) runs with the lock released, the rest under
// it before the byte after the sequence is parsed. See
// Terminal::parseOrDefer.

#include <functional>

namespace ansiloom {

struct DeferredWork {
    // With the host lock released, on the parser's thread. Touches nothing
    // of the terminal: what it needs was taken under the lock beforehand.
    std::function<void()> prepare;
    // Under the lock, on the parser's thread, once `prepare` has run.
    std::function<void()> finish;
};

}  // namespace ansiloom
