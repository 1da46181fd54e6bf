/*
 * Decides whether translucent windows will be blended by the desktop, and with which alpha a
 * surface is filled. compositorRunning calls a replaceable probe; the default one asks Qt for the
 * platform, accepts Wayland outright and on X11 looks for a compositing manager on the display's
 * screen.
 */
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace tarnwick::chrome {

int x11ScreenNumber(std::string_view display) {
    // [host]:display[.screen]; a host may hold colons (IPv6), the screen
    // follows the last one.
    const auto colon = display.rfind(':');
    // Without a readable screen the answer is 0, the X11 default: ":0" gives 0, ":0.1" gives 1.
    if (colon == std::string_view::npos) return 0;
    const std::string_view rest = display.substr(colon + 1);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return 0;
    const std::string_view screen = rest.substr(dot + 1);
    int n = 0;
    const auto [end, error] = std::from_chars(screen.data(), screen.data() + screen.size(), n);
    // Digits must fill the rest of the text, so ":0.1x" gives 0 too. from_chars accepts a minus
    // sign, hence the test for negatives.
    if (error != std::errc() || end != screen.data() + screen.size() || n < 0) return 0;
    return n;
}

// The callback runs only for xcb, so other platforms never touch an X connection; an empty
// callback counts as no compositor.
bool compositedPlatform(std::string_view platformName, const std::function<bool()>& x11SelectionOwned) {
    if (platformName.starts_with("wayland")) return true;
    if (platformName == "xcb") return x11SelectionOwned && x11SelectionOwned();
    return false;
}

bool x11CompositorRunning(xcb_connection_t* connection, int screen) {
    if (!connection || xcb_connection_has_error(connection)) return false;
    // By convention a compositing manager owns the selection named after its screen,
    // "_NET_WM_CM_S0" for screen 0. Finding out takes up to two round trips to the server, and the
    // caller waits for them.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // Only an existing atom: no compositor ever named this one otherwise.
    const auto atomCookie = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data());
    // XCB replies are allocated with malloc and belong to the caller, so they are released with
    // free. A failed request gives a null reply, read as no compositor.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

// Returns a reference, so assigning to it replaces the probe for later calls. The default is
// stored once but asks again on each call, so a compositor that starts or stops is noticed.
std::function<bool()>& compositorProbe() {
    static std::function<bool()> probe = [] {
        if (!qGuiApp) return false;
        return compositedPlatform(QGuiApplication::platformName().toStdString(), [] {
            // Null when Qt does not run on X11. The connection belongs to Qt and is only borrowed.
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            if (!x11) return false;
            return x11CompositorRunning(x11->connection(), x11ScreenNumber(qgetenv("DISPLAY").toStdString()));
        });
    };
    return probe;
}

bool compositorRunning() {
    const auto& probe = compositorProbe();
    return probe && probe();
}

// The stored alpha applies only if the window was made translucent and the setting asks for it;
// otherwise the surface is filled opaque.
double surfaceAlpha(bool translucentWindow, const Opacity& opacity) {
    return translucentWindow && opacity.translucent ? opacity.alpha : 1.0;
}

}  // namespace tarnwick::chrome
