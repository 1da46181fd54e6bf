/*
 * Keeps, for each watched X window, how many size changes have arrived and when the last two did.
 * A detached thread blocks on a private X connection and stamps events as they come. watch() adds
 * a map entry and asks the server for that window's events, the thread fills the entry in, and
 * arrivals() hands out a copy. The map is shared by callers and the thread, so it is touched only
 * under the lock.
 */
#include "Tarnwick/UI/Terminal/Features/Resize/WindowFrameTimes.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <map>
#include <mutex>
#include <thread>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

struct WindowFrameTimes::State {
    struct Window {
        Arrivals arrivals;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
    };

    xcb_connection_t* connection = nullptr;
    mutable std::mutex lock;  // windows
    std::map<std::uint32_t, Window> windows;

    // The connection is this thread's own: through Qt's the events would be
    // seen only as late as the main thread handles them.
    void run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            // Stamped before note() waits for the lock, so a busy reader can't shift the time.
            const auto now = Clock::now();
            // The top bit only marks events sent by another client, so it is masked off.
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                note(configure->window, configure->width, configure->height, now);
            } else if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
                std::lock_guard guard(lock);
                windows.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
            }
            free(event);
        }
        TWDebugLog::log("window frame times: X connection closed");
    }

    // The first report counts whatever its size, having nothing to compare with. Reports of
    // 800x600, 800x600 and 810x600 give a count of 2, with previous holding the first one's time.
    void note(std::uint32_t window, std::uint16_t width, std::uint16_t height, Clock::time_point at) {
        std::lock_guard guard(lock);
        auto it = windows.find(window);
        if (it == windows.end()) return;
        Window& w = it->second;
        // A move alone is no frame change.
        if (w.arrivals.count > 0 && width == w.width && height == w.height) return;
        w.width = width;
        w.height = height;
        if (w.arrivals.count > 0) w.arrivals.previous = w.arrivals.latest;
        w.arrivals.latest = at;
        ++w.arrivals.count;
    }
};

WindowFrameTimes* WindowFrameTimes::instance() {
    // Lives as long as the process, its reader thread too.
    static WindowFrameTimes* shared = []() -> WindowFrameTimes* {
        // The outcome of the first call is kept, so a call before the application object exists
        // yields null for good.
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        auto state = std::make_unique<State>();
        state->connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(state->connection)) {
            TWDebugLog::log("window frame times: no X connection of its own");
            // A failed connection is still an allocated object and has to be released.
            xcb_disconnect(state->connection);
            return nullptr;
        }
        std::thread([s = state.get()] { s->run(); }).detach();
        return new WindowFrameTimes(std::move(state));
    }();
    return shared;
}

WindowFrameTimes::WindowFrameTimes(std::unique_ptr<State> state) : state_(std::move(state)) {}

WindowFrameTimes::~WindowFrameTimes() = default;

void WindowFrameTimes::watch(std::uint32_t window) {
    {
        std::lock_guard guard(state_->lock);
        // The entry must exist before events are requested, since note() drops windows it doesn't
        // know.
        if (!state_->windows.try_emplace(window).second) return;
    }
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(state_->connection, window, XCB_CW_EVENT_MASK, &mask);
    // The thread may already be blocked waiting, so the buffered request has to be pushed out
    // here.
    xcb_flush(state_->connection);
}

std::optional<WindowFrameTimes::Arrivals> WindowFrameTimes::arrivals(std::uint32_t window) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->windows.find(window);
    if (it == state_->windows.end() || it->second.arrivals.count == 0) return std::nullopt;
    return it->second.arrivals;
}

}  // namespace tarnwick
