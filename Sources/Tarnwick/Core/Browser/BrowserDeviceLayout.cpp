/*
 * Works out how a pane shows a page: compute() fits an emulated device into the clip area, the
 * browserzoom functions bound, step and print the zoom, and the last two functions choose a user
 * agent and a tab title. Nothing is kept between calls, so they can be used in any order.
 */
#include "Tarnwick/Core/Browser/BrowserDeviceLayout.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tarnwick {

using Family = cliproto::BrowserDevicePreset::Family;

std::optional<BrowserDeviceLayout> BrowserDeviceLayout::compute(const cliproto::BrowserDevicePreset& device,
                                                                bool landscape, double cw, double ch) {
    if (cw <= 1 || ch <= 1) return std::nullopt;
    if (device.family == Family::pc || device.width <= 0 || device.height <= 0)
        return BrowserDeviceLayout{QRectF(0, 0, cw, ch), 1.0, false};
    double w = device.width, h = device.height;
    if (landscape) std::swap(w, h);
    // The tighter axis decides, and the 1.0 keeps a small device from being enlarged. A 400 × 800
    // device in an 800 × 600 area gives min(0.75, 2, 1) = 0.75, so the frame is 300 × 600 at x
    // 250, y 0.
    const double s = std::min({ch / h, cw / w, 1.0});
    return BrowserDeviceLayout{QRectF((cw - w * s) / 2, (ch - h * s) / 2, w * s, h * s), s, true};
}

namespace browserzoom {

double clamp(double zoom) {
    // std::clamp would hand NaN back unchanged and push an infinity to a limit, so both become
    // 100% first.
    if (!std::isfinite(zoom)) return 1.0;
    return std::clamp(zoom, minimum, maximum);
}

QString title(double zoom) { return QString::number(std::lround(zoom * 100)) + QLatin1Char('%'); }

std::optional<double> stepped(double current, double factor) {
    const double z = clamp(current * factor);
    // At a limit the step is cut back to where it began: 5.0 × 1.1 clamps to 5.0, the difference
    // is 0 and there is no next zoom.
    if (std::abs(z - current) <= 0.001) return std::nullopt;
    return z;
}

double pageZoom(double paneZoom, double deviceScale) { return paneZoom * deviceScale; }

}  // namespace browserzoom

QString browserUserAgent(Family family) {
    switch (family) {
        case Family::iphone:
            return QStringLiteral(
                "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                "Version/17.5 Mobile/15E148 Safari/604.1");
        case Family::ipad:
            return QStringLiteral(
                "Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                "Version/17.5 Mobile/15E148 Safari/604.1");
        case Family::android:
            return QStringLiteral(
                "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
                "Chrome/125.0.0.0 Mobile Safari/537.36");
        case Family::pc: break;
    }
    return QStringLiteral(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 "
        "Safari/605.1.15");
}

QString browserTabTitle(const QString& pageTitle, const QUrl& url, const QString& fallback) {
    const QString trimmed = pageTitle.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    if (!url.isEmpty() && !url.host().isEmpty()) return url.host();
    if (!url.isEmpty()) {
        // A URL without a host is named by its path: "/a/b.html" gives "b.html", while "/a/b/" has
        // an empty file name and is shown whole.
        const QString name = QFileInfo(url.path()).fileName();
        if (!name.isEmpty()) return name;
        return url.path();
    }
    return fallback;
}

}  // namespace tarnwick
