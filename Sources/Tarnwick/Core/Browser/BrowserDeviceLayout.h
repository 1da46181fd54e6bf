#pragma once
// Where a browser pane's page sits: the scaled, centred area of an emulated
// device inside the pane, the page zoom that keeps the page at the device's
// width, the pane zoom's bounds and title, the user agent of each device
// family, and a tab's title. Pure functions over QtCore types.

#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

namespace tarnwick {

struct BrowserDeviceLayout {
    QRectF frame;      // the page's area inside the clip area
    double scale = 1;  // the device drawn at this size (1 for pc)
    bool bordered = false;

    // Nothing while the clip area is 1 × 1 or smaller (not laid out yet).
    static std::optional<BrowserDeviceLayout> compute(const cliproto::BrowserDevicePreset& device, bool landscape,
                                                      double clipWidth, double clipHeight);
};

namespace browserzoom {
inline constexpr double minimum = 0.25;
inline constexpr double maximum = 5.0;
inline constexpr double keyStep = 1.1;
double clamp(double zoom);
// "91%" for 0.909.
QString title(double zoom);
// The next zoom after a key step, or nothing when it would not move.
std::optional<double> stepped(double current, double factor);
// Chromium has no frame apart from bounds: under a device the view takes
// the scaled frame and the zoom times the scale.
double pageZoom(double paneZoom, double deviceScale);
}  // namespace browserzoom

QString browserUserAgent(cliproto::BrowserDevicePreset::Family family);

// The tab strip's title: trimmed page title, else host, else the last path
// component, else `fallback`.
QString browserTabTitle(const QString& pageTitle, const QUrl& url, const QString& fallback);

}  // namespace tarnwick
