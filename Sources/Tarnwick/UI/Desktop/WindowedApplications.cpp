#include "Tarnwick/UI/Desktop/WindowedApplications.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>
#include <QGuiApplication>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A window manager lists at most this many clients; a longer list is cut.
constexpr std::uint32_t maxClients = 4096;

xcb_atom_t atomNamed(xcb_connection_t* connection, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

}  // namespace

std::set<pid_t> windowedApplicationPids(xcb_connection_t* connection, int screen) {
    std::set<pid_t> pids;
    if (!connection || xcb_connection_has_error(connection)) return pids;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return pids;
    const xcb_atom_t clientList = atomNamed(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t wmPid = atomNamed(connection, "_NET_WM_PID");
    if (clientList == XCB_ATOM_NONE || wmPid == XCB_ATOM_NONE) return pids;

    Reply<xcb_get_property_reply_t> list(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, it.data->root, clientList, XCB_ATOM_WINDOW, 0, maxClients),
            nullptr),
        &std::free);
    if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32) return pids;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;

    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_property(connection, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1));
    for (const auto& cookie : cookies) {
        // A window that closed meanwhile answers with an error: no pid.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) continue;
        const auto pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        if (pid > 0) pids.insert(static_cast<pid_t>(pid));
    }
    return pids;
}

std::set<pid_t> windowedApplicationPids() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return windowedApplicationPids(x11->connection(), 0);
    static bool logged = false;
    if (!logged) {
        logged = true;
        TWDebugLog::log("process cards: no X11 display, windowed programs are not told apart (" +
                        (qGuiApp ? QGuiApplication::platformName().toStdString() : std::string("no gui")) + ")");
    }
    return {};
}

}  // namespace tarnwick
