// The windowed programs read off a real X server (run under its own Xvfb):
// the client list a window manager keeps on the root window and each
// client's _NET_WM_PID. The test plays the window manager.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Desktop/WindowedApplications.h"

namespace tarnwick {
namespace {

// One connection both sets up the clients and, passed to windowedApplicationPids, reads them back.
// Requests without a reply wait in its output buffer, so a test publishes its windows through
// listClients, which ends in a round trip.
class FakeWindowManager : public testing::Test {
protected:
    void SetUp() override {
        connection = xcb_connect(nullptr, &screen);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // xcb_connect wrote the display's screen number here and the iterator starts at screen 0,
        // so screen 1 takes one step.
        for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
        root = it.data->root;
    }
    void TearDown() override {
        // The root window belongs to the server, so this property does not go away with the
        // connection's own windows. The round trip gets the deletion processed before the
        // disconnect.
        xcb_delete_property(connection, root, atom("_NET_CLIENT_LIST"));
        roundTrip();
        xcb_disconnect(connection);
    }
    xcb_atom_t atom(std::string_view name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    xcb_window_t window(std::optional<std::uint32_t> pid) {
        const xcb_window_t w = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &*pid);
        return w;
    }
    void listClients(const std::vector<xcb_window_t>& windows) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(windows.size()), windows.data());
        roundTrip();
    }
    // The server handles one connection's requests in order, so the reply to this small query
    // shows that the earlier ones are done.
    void roundTrip() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    xcb_connection_t* connection = nullptr;
    int screen = 0;
    xcb_window_t root = 0;
};

TEST_F(FakeWindowManager, ClientsWithAPidAreWindowedPrograms) {
    EXPECT_TRUE(windowedApplicationPids(connection, screen).empty()) << "no window manager, no list";

    const xcb_window_t withPid = window(4242), second = window(4243), withoutPid = window(std::nullopt);
    const xcb_window_t closed = window(4244);
    // The id stays in the list below although its window is gone, so its pid cannot be read; 4244
    // must drop out without costing the entry after it.
    xcb_destroy_window(connection, closed);
    listClients({withPid, withoutPid, closed, second});
    EXPECT_EQ(windowedApplicationPids(connection, screen), (std::set<pid_t>{4242, 4243}));

    // An empty vector leaves the property in place with length zero, unlike the absent property of
    // the first check.
    listClients({});
    EXPECT_TRUE(windowedApplicationPids(connection, screen).empty());
}

}  // namespace
}  // namespace tarnwick
