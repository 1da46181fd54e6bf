#pragma once
// The terminal font size rules: the stored "fontSize" (points) means 13
// when absent or not positive; the size actions and the appearance pass
// hold it within 8 to 32. Panes made before a pass use the stored value as
// it is.

#include <optional>

namespace tarnwick {

enum class FontSizeAction { bigger, smaller, reset };

inline constexpr double defaultFontSize = 13;
inline constexpr double minimumFontSize = 8;
inline constexpr double maximumFontSize = 32;

// The size a pane draws with.
double paneFontSize(std::optional<double> stored);
// The size an action stores.
double fontSizeAfter(FontSizeAction action, std::optional<double> stored);
// The size the appearance pass writes back.
double normalisedFontSize(std::optional<double> stored);

}  // namespace tarnwick
