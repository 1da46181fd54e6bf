#include "Ansiloom/View/KeyboardLayout.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace ansiloom::view {

namespace {

struct ContextDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// XKB events share one event code; the second byte names the kind (the
// protocol's own numbers: xcb's xkb header does not compile as C++).
struct XkbEventHead {
    std::uint8_t responseType;
    std::uint8_t xkbType;
};
constexpr std::uint8_t xkbNewKeyboardNotify = 0;
constexpr std::uint8_t xkbMapNotify = 1;

// A layout replaced while the application runs (setxkbmap, a desktop's
// layout switch) reaches every X client as a new keyboard or a new map;
// Qt selects those events on its connection and shows them to filters.
class LayoutChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit LayoutChangeFilter(std::uint8_t xkbEvent) : xkbEvent_(xkbEvent) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != xkbEvent_) return false;
        const auto kind = reinterpret_cast<const XkbEventHead*>(event)->xkbType;
        if (kind == xkbNewKeyboardNotify || kind == xkbMapNotify) keyboardLayoutChanged();
        return false;  // Qt's own keymap follows the same events
    }

private:
    std::uint8_t xkbEvent_;
};

struct Layout {
    xcb_connection_t* connection = nullptr;
    std::int32_t deviceId = -1;
    std::unique_ptr<LayoutChangeFilter> changes;
    std::unique_ptr<xkb_context, ContextDeleter> context;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap;
    std::unique_ptr<xkb_state, StateDeleter> scratch;
    bool failed = false;
};

Layout& layout() {
    static Layout l;
    return l;
}

xcb_connection_t* x11Connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The keymap, fetched once per layout change; nothing when X or its XKB
// extension is missing.
xkb_keymap* keymap() {
    Layout& l = layout();
    if (l.keymap) return l.keymap.get();
    if (l.failed) return nullptr;
    l.connection = x11Connection();
    std::uint8_t xkbEvent = 0;
    if (!l.connection ||
        !xkb_x11_setup_xkb_extension(l.connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent, nullptr)) {
        l.failed = true;
        return nullptr;
    }
    if (!l.changes && qGuiApp) {
        l.changes = std::make_unique<LayoutChangeFilter>(xkbEvent);
        qGuiApp->installNativeEventFilter(l.changes.get());
    }
    l.deviceId = xkb_x11_get_core_keyboard_device_id(l.connection);
    if (!l.context) l.context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (l.deviceId < 0 || !l.context) {
        l.failed = true;
        return nullptr;
    }
    l.keymap.reset(xkb_x11_keymap_new_from_device(l.context.get(), l.connection, l.deviceId,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (l.keymap) l.scratch.reset(xkb_state_new(l.keymap.get()));
    if (!l.keymap || !l.scratch) {
        l.keymap.reset();
        l.failed = true;
    }
    return l.keymap.get();
}

}  // namespace

bool keyboardLayoutIsX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

char32_t unshiftedCharacterIn(xkb_keymap& keymap, xkb_state& scratch, std::uint32_t keycode, std::uint32_t xState) {
    if (keycode == 0) return 0;
    // The server puts the group in effect into bits 13 and 14 of a key
    // event's state; the key's own rule maps it onto the groups it has.
    const auto group = static_cast<xkb_layout_index_t>((xState >> 13) & 3);
    xkb_state_update_mask(&scratch, 0, 0, 0, 0, 0, group);
    const xkb_layout_index_t keyGroup = xkb_state_key_get_layout(&scratch, keycode);
    const xkb_keysym_t* syms = nullptr;
    const int count =
        xkb_keymap_key_get_syms_by_level(&keymap, keycode, keyGroup == XKB_LAYOUT_INVALID ? 0 : keyGroup, 0, &syms);
    if (count < 1) return 0;
    return xkb_keysym_to_utf32(syms[0]);
}

char32_t unshiftedCharacter(std::uint32_t keycode, std::uint32_t xState) {
    if (keycode == 0 || !keyboardLayoutIsX11()) return 0;
    xkb_keymap* map = keymap();
    if (!map) return 0;
    // The group comes with the event: asking the server for its state cost
    // a round trip on every key event, several a press, each waiting behind
    // whatever the server was busy with.
    return unshiftedCharacterIn(*map, *layout().scratch, keycode, xState);
}

std::optional<bool> capsLockOn() {
    if (!keyboardLayoutIsX11()) return std::nullopt;
    xkb_keymap* map = keymap();
    if (!map) return std::nullopt;
    const Layout& l = layout();
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_x11_state_new_from_device(map, l.connection, l.deviceId));
    if (!state) return std::nullopt;
    return xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

void keyboardLayoutChanged() {
    layout().scratch.reset();
    layout().keymap.reset();
    layout().failed = false;
}

}  // namespace ansiloom::view
