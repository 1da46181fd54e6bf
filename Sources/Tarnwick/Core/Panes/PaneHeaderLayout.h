#pragma once
// Where a pane header's title and subtitle (folder, branch, agent summary)
// go, as a pure function of the header's width, what sits at its edges and
// the texts' natural widths, so a narrow pane never draws one text over the
// other. The title stays centred on the header and gives way only to the
// buttons and chips at the trailing edge (cut at its tail); the subtitle
// takes what is left between the leading controls and the title and is cut
// in its middle, so the folder's start and the branch's end stay readable.

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::panes {

struct HeaderLayoutInput {
    int headerWidth = 0;
    // First x the subtitle may use: past the header's inset and any agent
    // icon or badge at the leading edge.
    int leading = 0;
    // First x taken by the trailing buttons and chips.
    int trailing = 0;
    int titleWidth = 0;
    int subtitleWidth = 0;
};

struct HeaderSpan {
    int x = 0;
    int width = 0;
    bool operator==(const HeaderSpan&) const = default;
};

struct HeaderLayout {
    HeaderSpan title;
    // Width 0: no room left for it; it is not drawn.
    HeaderSpan subtitle;
    bool operator==(const HeaderLayout&) const = default;
};

// The least room between the texts and between a text and the controls.
inline constexpr int headerTextGap = 8;
// A subtitle narrower than this would show only the ellipsis: it is dropped.
inline constexpr int minSubtitleWidth = 24;

HeaderLayout layoutHeader(const HeaderLayoutInput& in);

// The text's width in pixels, however the caller draws it.
using TextMeasure = std::function<int(std::u32string_view)>;

// `text` when it fits in `width`, else its start and end around "…" with as
// much of both kept as fits (the end gets the odd character); "" when not
// even the ellipsis fits.
std::u32string elideMiddle(const std::u32string& text, int width, const TextMeasure& measure);

}  // namespace tarnwick::panes
