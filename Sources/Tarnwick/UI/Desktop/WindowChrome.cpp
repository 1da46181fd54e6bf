/*
 * Pure functions that turn raw settings, theme colours and paths into values ready to use. A
 * setting is read as an optional number by settingNumber, and the width, inset and opacity rules
 * each settle what an absent, non-finite or out-of-range one means.
 */
#include "Tarnwick/UI/Desktop/WindowChrome.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick::chrome {

// An out-of-range width is replaced, not clamped: 400 gives 240, while clampSidebarPosition turns
// 400 into 360.
double storedSidebarWidth(std::optional<double> stored) {
    if (stored && std::isfinite(*stored) && storableSidebarWidth(*stored)) return *stored;
    return sidebarDefaultWidth;
}

int clampSidebarPosition(int proposed) {
    return std::clamp(proposed, static_cast<int>(sidebarMinWidth), static_cast<int>(sidebarMaxWidth));
}

bool storableSidebarWidth(double width) { return width >= sidebarMinWidth && width <= sidebarMaxWidth; }

int paneInset(std::optional<double> padding) {
    double p = padding && std::isfinite(*padding) ? *padding : 0;
    // The fraction is cut off after clamping: 7.9 gives 17, absent or -5 gives 10, and 30 gives
    // 34.
    return static_cast<int>(std::clamp(p, 0.0, 24.0)) + 10;
}

Opacity backgroundOpacity(std::optional<double> stored) {
    // Zero counts as unset, so it must be caught before the lower limit turns it into 0.5. A
    // stored 0.3 gives 0.5 and translucent; 1.4 gives 1 and opaque.
    if (!stored || !std::isfinite(*stored) || *stored == 0) return {};
    const double a = std::max(std::min(*stored, 1.0), 0.5);
    return {a, a < 1};
}

bool sidebarGlassShows(bool setting, bool translucentWindow, bool fullScreen) {
    return setting && translucentWindow && !fullScreen;
}

// Each 8-bit channel moves on its own and is rounded to nearest: 0x00 toward 0xFF by 0.12 is 30.6,
// so 0x1F. Bits above the lowest 24 are dropped.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, double fraction) {
    auto channel = [&](int shift) {
        const double x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        return static_cast<std::uint32_t>(std::lround(x + (y - x) * fraction)) & 0xFF;
    };
    return channel(16) << 16 | channel(8) << 8 | channel(0);
}

std::uint32_t headerBackground(const TerminalTheme& theme, bool focused) {
    return blend(theme.background, theme.foreground, focused ? 0.12 : 0.06);
}

namespace {

// "/srv/docs/a.md" gives "/srv/docs", "/a.md" gives "/", and a name without a slash gives an empty
// string.
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string markdownSubtitle(const std::optional<std::string>& documentPath, const std::string& home) {
    if (!documentPath || documentPath->empty()) return {};
    return panes::sanitizedTitle(panes::abbreviatingHome(parentFolder(*documentPath), home));
}

std::string codeEditorSubtitle(const std::optional<std::string>& rootPath, const std::string& home) {
    if (!rootPath) return {};
    return panes::sanitizedTitle(panes::abbreviatingHome(*rootPath, home));
}

std::optional<double> settingNumber(const char* key) {
    auto text = AppSettings::readString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    // The whole trimmed text must be a number with a point as decimal mark: " 12.5 " reads as
    // 12.5, "12px" as none.
    const double v = QString::fromStdString(*text).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

}  // namespace tarnwick::chrome
