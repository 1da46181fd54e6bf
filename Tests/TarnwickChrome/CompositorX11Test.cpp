// The compositor check against a real X server (run under xvfb-run): a bare
// server has no compositing manager, so windows stay opaque whatever
// "backgroundOpacity" says; once a client owns the manager's selection, new
// windows get an alpha channel and the setting's alpha.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A second client that claims the compositing manager's selection, as a
// compositor does when it starts; it lets go when destroyed.
class FakeCompositor {
public:
    FakeCompositor() {
        int screenIndex = 0;
        connection_ = xcb_connect(nullptr, &screenIndex);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenIndex; ++i) xcb_screen_next(&it);
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, it.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_WM_CM_S" + std::to_string(screenIndex);
        auto* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr);
        xcb_set_selection_owner(connection_, window_, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // round trip
    }
    ~FakeCompositor() {
        // Destroying the owner frees the selection; the round trip makes sure
        // the server has done so before anyone asks.
        xcb_destroy_window(connection_, window_);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        xcb_disconnect(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

// The depth of a widget's native window as the X server made it.
int nativeDepth(QWidget* w) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(w->winId())), nullptr);
    const int depth = geometry ? geometry->depth : -1;
    std::free(geometry);
    return depth;
}

class CompositorX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        AppSettings::writeString("backgroundOpacity", "0.8");
    }
    std::unique_ptr<TerminalWindowController> openWindow() {
        auto w = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        w->window()->show();
        QTest::qWait(50);
        return w;
    }
    QTemporaryDir config_;
};

TEST_F(CompositorX11, BareServerKeepsWindowsOpaque) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(chrome::compositorRunning());
    auto w = openWindow();
    EXPECT_FALSE(w->translucentWindow());
    EXPECT_FALSE(w->window()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_DOUBLE_EQ(w->surfaceAlpha(), 1.0);
    EXPECT_EQ(nativeDepth(w->window()), 24);
}

TEST_F(CompositorX11, AnOwnedSelectionMakesNewWindowsTranslucent) {
    auto fake = std::make_unique<FakeCompositor>();
    EXPECT_TRUE(chrome::compositorRunning());
    auto w = openWindow();
    EXPECT_TRUE(w->translucentWindow());
    EXPECT_DOUBLE_EQ(w->surfaceAlpha(), 0.8);
    EXPECT_EQ(nativeDepth(w->window()), 32);

    // The compositor goes away: the next window is opaque again.
    fake.reset();
    EXPECT_FALSE(chrome::compositorRunning());
    auto next = openWindow();
    EXPECT_FALSE(next->translucentWindow());
    EXPECT_DOUBLE_EQ(next->surfaceAlpha(), 1.0);
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
