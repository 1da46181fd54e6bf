#pragma once
// The rows of one terminal that need redrawing since the renderer last took
// them: running minimum and maximum of screen rows, the same rows counted from
// the top of the scrollback, and a flag asking for a full redraw.

#include <algorithm>
#include <climits>
#include <optional>

namespace ansiloom {

struct RowRange {
    int startY = 0;
    int endY = 0;
    bool operator==(const RowRange&) const = default;
};

class RenderMailbox {
public:
    static constexpr int nothingStart = INT_MAX;
    static constexpr int nothingEnd = -1;

    int refreshStart = nothingStart;
    int refreshEnd = nothingEnd;
    int scrollInvariantStart = nothingStart;
    int scrollInvariantEnd = nothingEnd;
    bool fullInvalidate = false;

    void widenRefresh(int row) {
        refreshStart = std::min(refreshStart, row);
        refreshEnd = std::max(refreshEnd, row);
    }
    void widenScrollInvariant(int row) {
        scrollInvariantStart = std::min(scrollInvariantStart, row);
        scrollInvariantEnd = std::max(scrollInvariantEnd, row);
    }

    // (0, rows) for a full redraw, the pending screen rows otherwise, nothing
    // when no row is pending; every field returns to nothing-pending.
    std::optional<RowRange> take(int rows) {
        std::optional<RowRange> result;
        if (fullInvalidate)
            result = RowRange{0, rows};
        else if (refreshEnd >= 0 && refreshStart != nothingStart)
            result = RowRange{refreshStart, refreshEnd};
        clear();
        return result;
    }

    void clear() {
        refreshStart = scrollInvariantStart = nothingStart;
        refreshEnd = scrollInvariantEnd = nothingEnd;
        fullInvalidate = false;
    }
};

}  // namespace ansiloom
