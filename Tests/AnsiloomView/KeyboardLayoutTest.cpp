// The unshifted character of a key in the layout group its event names,
// worked out without asking the X server (which cost a round trip per key
// event, behind whatever else the server was serving).
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string_view>

#include "Ansiloom/View/KeyboardLayout.h"

namespace {

using ansiloom::view::unshiftedCharacterIn;

struct Xkb {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, &xkb_state_unref};

    explicit Xkb(const char* layouts) {
        const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
        keymap.reset(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap) state.reset(xkb_state_new(keymap.get()));
    }
};

// X keycodes of the evdev rules: the key with "y" on a US board ("z" on a
// German one), and the digit 1.
constexpr std::uint32_t keycodeY = 29;
constexpr std::uint32_t keycode1 = 10;
constexpr std::uint32_t shiftState = 1u << 0;
constexpr std::uint32_t secondGroupState = 1u << 13;

TEST(KeyboardLayout, UnshiftedCharacterFollowsTheEventsGroup) {
    Xkb xkb("us,de");
    ASSERT_TRUE(xkb.keymap && xkb.state);
    struct Case {
        std::string_view name;
        std::uint32_t keycode;
        std::uint32_t xState;
        char32_t expected;
    } cases[] = {
        {"first group", keycodeY, 0, U'y'},
        {"second group", keycodeY, secondGroupState, U'z'},
        {"Shift is not the level asked for", keycode1, shiftState, U'1'},
        {"Shift in the second group", keycodeY, shiftState | secondGroupState, U'z'},
        {"a group past the layouts wraps round", keycodeY, 2u << 13, U'y'},
        {"no key", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unshiftedCharacterIn(*xkb.keymap, *xkb.state, c.keycode, c.xState), c.expected);
    }
    // The scratch state keeps nothing from one call to the next.
    EXPECT_EQ(unshiftedCharacterIn(*xkb.keymap, *xkb.state, keycodeY, secondGroupState), U'z');
    EXPECT_EQ(unshiftedCharacterIn(*xkb.keymap, *xkb.state, keycodeY, 0), U'y');
}

}  // namespace
