// The chrome's rules from settings: sidebar widths, terminal insets, window
// opacity, header colours and the subtitles of document panes.
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwick::chrome {
namespace {

// Checks the functions that turn stored settings and platform facts into widths, insets, opacity,
// colours and subtitles. Each test is mostly a table of inputs and expected results, fed straight
// to free functions without opening a window. An empty optional stands for a setting that is
// absent, and the tables show where a bad value falls back to a default and where it is pulled to
// the nearest limit. Facts such as the platform name, the home directory and the answer about the
// X selection are passed in, so the results do not depend on the machine.
TEST(ChromeRules, StoredSidebarWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> stored;
        double width;
    } cases[] = {{200, 240}, {300, 300}, {400, 240}, {216, 216}, {360, 360}, {std::nullopt, 240}, {0, 240},
                 {nan, 240}, {-1e300, 240}};
    // A stored width outside 216 to 360 is dropped for the default 240, not clamped: 400 gives
    // 240, not 360. NaN and huge negative values take the same way.
    for (const auto& c : cases)
        EXPECT_EQ(storedSidebarWidth(c.stored), c.width) << (c.stored ? std::to_string(*c.stored) : "absent");
    // A position, unlike a stored width, is pulled to the nearer limit: 500 gives 360 and 100
    // gives 216.
    for (int p : {100, 216, 300, 360, 500}) EXPECT_EQ(clampSidebarPosition(p), std::clamp(p, 216, 360)) << p;
    // Both limits belong to the range, so 216 may be stored while 215 and 361 may not.
    EXPECT_FALSE(storableSidebarWidth(215));
    EXPECT_TRUE(storableSidebarWidth(216));
    EXPECT_FALSE(storableSidebarWidth(361));
}

TEST(ChromeRules, PaneInsetFromPadding) {
    struct Case {
        std::optional<double> padding;
        int inset;
    } cases[] = {{-5, 10}, {0, 10}, {30, 34}, {24, 34}, {7, 17}, {std::nullopt, 10},
                 {std::numeric_limits<double>::infinity(), 10}};
    // The inset is 10 plus the padding held to 0 to 24: 7 gives 17, 30 gives 34 and -5 gives 10.
    // Infinity counts as absent and gives 10, not the upper limit of 34.
    for (const auto& c : cases) EXPECT_EQ(paneInset(c.padding), c.inset) << (c.padding ? *c.padding : -999);
}

TEST(ChromeRules, BackgroundOpacity) {
    struct Case {
        std::optional<double> stored;
        double alpha;
        bool translucent;
    } cases[] = {{0.3, 0.5, true}, {0.8, 0.8, true}, {1.0, 1.0, false}, {0, 1.0, false},
                 {std::nullopt, 1.0, false}, {4.0, 1.0, false}, {-2, 0.5, true}};
    // Zero means unset and gives full opacity, while other low values rise to 0.5, so 0.3 and even
    // -2 end there. Values above 1 drop to 1. The window counts as translucent only where the
    // resulting alpha is below 1.
    for (const auto& c : cases) {
        const Opacity o = backgroundOpacity(c.stored);
        const std::string name = c.stored ? std::to_string(*c.stored) : "absent";
        EXPECT_DOUBLE_EQ(o.alpha, c.alpha) << name;
        EXPECT_EQ(o.translucent, c.translucent) << name;
    }
}

TEST(ChromeRules, CompositorByPlatform) {
    struct Case {
        std::string_view platform;
        bool owned;  // what the X11 selection check would answer
        bool composited;
    } cases[] = {{"wayland", false, true}, {"wayland-egl", false, true}, {"xcb", true, true},
                 {"xcb", false, false}, {"offscreen", true, false}, {"eglfs", true, false}, {"", true, false}};
    for (const auto& c : cases) {
        int asked = 0;
        // The callback stands in for the question to the X server and counts its calls. The
        // "offscreen" and "eglfs" rows answer true, to show that the answer has no effect there.
        const bool got = compositedPlatform(c.platform, [&] {
            ++asked;
            return c.owned;
        });
        EXPECT_EQ(got, c.composited) << c.platform << " owned=" << c.owned;
        // Only X11 asks the X server.
        EXPECT_EQ(asked, c.platform == "xcb" ? 1 : 0) << c.platform;
    }
    // Without a callback or a connection there is nobody to ask, and the answer is no compositor.
    EXPECT_FALSE(compositedPlatform("xcb", nullptr));
    EXPECT_FALSE(x11CompositorRunning(nullptr, 0));
}

TEST(ChromeRules, X11ScreenFromDisplay) {
    struct Case {
        std::string_view display;
        int screen;
    } cases[] = {{":0", 0},         {":0.1", 1},     {"localhost:10.2", 2}, {"[::1]:3.4", 4}, {"", 0},
                 {":1.x", 0},       {":1.-1", 0},    {"host:", 0},          {":0.99999999999", 0},
                 {"unix:2.0", 0}};
    // The screen is the number after the dot that follows the display number, so "localhost:10.2"
    // gives 2. A missing, non-numeric, negative or overflowing screen gives 0.
    for (const auto& c : cases) EXPECT_EQ(x11ScreenNumber(c.display), c.screen) << c.display;
}

TEST(ChromeRules, SurfaceAlphaOnlyInTranslucentWindows) {
    struct Case {
        bool translucentWindow;
        std::optional<double> stored;
        double alpha;
    } cases[] = {{true, 0.8, 0.8}, {true, 0.3, 0.5}, {true, 1.0, 1.0}, {true, 0, 1.0}, {true, std::nullopt, 1.0},
                 {false, 0.8, 1.0}, {false, 0.3, 1.0}};
    // An opaque window forces alpha 1 whatever is stored. In a translucent one the value from
    // backgroundOpacity() passes through, so 0.3 arrives as 0.5.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(surfaceAlpha(c.translucentWindow, backgroundOpacity(c.stored)), c.alpha)
            << c.translucentWindow << " " << (c.stored ? *c.stored : -1);
}

TEST(ChromeRules, HeaderColours) {
    TerminalTheme theme;
    theme.background = 0x000000;
    theme.foreground = 0xFFFFFF;
    // The channels are rounded to the nearest value: 15.3 becomes 15 (0x0F) and 30.6 becomes 31
    // (0x1F).
    EXPECT_EQ(headerBackground(theme), 0x0F0F0Fu);        // 6 % of 255
    EXPECT_EQ(headerBackground(theme, true), 0x1F1F1Fu);  // 12 %
    // Blending a colour with itself must not drift through rounding, and a share of 1.0 gives the
    // second colour alone.
    EXPECT_EQ(blend(0x102030, 0x102030, 0.5), 0x102030u);
    EXPECT_EQ(blend(0xFF0000, 0x0000FF, 1.0), 0x0000FFu);
}

TEST(ChromeRules, DocumentSubtitlesShortenHomeOnlyAtABoundary) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::string markdown;
        std::string editor;
    } cases[] = {
        {"inside home", "/home/al/notes/a.md", "~/notes", "~/notes/a.md"},
        {"home itself", "/home/al/a.md", "~", "~/a.md"},
        {"a longer name that starts with home", "/home/alice/notes/a.md", "/home/alice/notes",
         "/home/alice/notes/a.md"},
        {"home again deeper in the path", "/srv/home/al/a.md", "/srv/home/al", "/srv/home/al/a.md"},
        {"no path", std::nullopt, "", ""},
    };
    // The markdown subtitle is the file's directory, the editor's the whole path. Home becomes "~"
    // only at the start of the path and only as a complete component, so "/home/al" does not match
    // inside "/home/alice".
    for (const auto& c : cases) {
        EXPECT_EQ(markdownSubtitle(c.path, "/home/al"), c.markdown) << c.name;
        EXPECT_EQ(codeEditorSubtitle(c.path, "/home/al"), c.editor) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick::chrome
