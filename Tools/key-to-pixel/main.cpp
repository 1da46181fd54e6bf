// key-to-pixel: types a key into an X11 window through XTest and polls a
// region of it with GetImage until its pixels change; one line per key on
// standard output, the milliseconds or "timeout". The same measure for every
// terminal, whatever draws it. With --stamps 1 each line also carries the
// press time (CLOCK_MONOTONIC nanoseconds), to line the key up with the
// stamps a program under test records on the same clock.
//
//   key-to-pixel --window ID [--region X,Y,W,H] [--keys N] [--timeout MS] [--gap MS] [--stamps 0|1]
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

struct Options {
    xcb_window_t window = 0;
    std::optional<std::array<int, 4>> region;
    int keys = 30;
    int timeoutMs = 1000;
    int gapMs = 40;
    bool stamps = false;
};

std::uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

int usage() {
    std::fprintf(stderr,
                 "usage: key-to-pixel --window ID [--region X,Y,W,H] [--keys N] [--timeout MS] [--gap MS] "
                 "[--stamps 0|1]\n");
    return 2;
}

std::optional<long> number(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!*text || *end) return std::nullopt;
    return v;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        if (arg == "--window") {
            auto v = number(value);
            if (!v || *v <= 0) return std::nullopt;
            o.window = static_cast<xcb_window_t>(*v);
        } else if (arg == "--region") {
            std::array<int, 4> r{};
            if (std::sscanf(value, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]) != 4 || r[2] <= 0 || r[3] <= 0)
                return std::nullopt;
            o.region = r;
        } else if (arg == "--keys" || arg == "--timeout" || arg == "--gap") {
            auto v = number(value);
            if (!v || *v < 0 || *v > 100000) return std::nullopt;
            (arg == "--keys" ? o.keys : arg == "--timeout" ? o.timeoutMs : o.gapMs) = static_cast<int>(*v);
        } else if (arg == "--stamps") {
            const std::string v = value;
            if (v != "0" && v != "1") return std::nullopt;
            o.stamps = v == "1";
        } else {
            return std::nullopt;
        }
    }
    if (!o.window) return std::nullopt;
    return o;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The keycode that types a plain "a" on the server's keyboard map.
std::optional<xcb_keycode_t> keycodeOfA(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr), &std::free);
    if (!map) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k)
        if (per > 0 && syms[k * per] == 0x61) return static_cast<xcb_keycode_t>(first + k);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> image(xcb_connection_t* c, xcb_window_t w, const std::array<int, 4>& r) {
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(r[0]), static_cast<int16_t>(r[1]),
                          static_cast<uint16_t>(r[2]), static_cast<uint16_t>(r[3]), ~0U),
            nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    return std::vector<std::uint8_t>(data, data + xcb_get_image_data_length(reply.get()));
}

void press(xcb_connection_t* c, xcb_keycode_t key) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) return usage();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "key-to-pixel: no X display\n");
        return 1;
    }
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, options->window), nullptr),
                                             &std::free);
    const auto key = keycodeOfA(c);
    if (!geometry || !key) {
        std::fprintf(stderr, "key-to-pixel: %s\n", geometry ? "no keycode types \"a\"" : "no such window");
        xcb_disconnect(c);
        return 1;
    }
    const std::array<int, 4> region =
        options->region.value_or(std::array<int, 4>{0, 0, geometry->width, geometry->height});
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, options->window, XCB_CURRENT_TIME);
    xcb_flush(c);
    int failures = 0;
    for (int i = 0; i < options->keys; ++i) {
        const auto before = image(c, options->window, region);
        if (!before) {
            std::fprintf(stderr, "key-to-pixel: GetImage failed\n");
            ++failures;
            break;
        }
        const std::uint64_t t0 = nowNs();
        press(c, *key);
        std::optional<double> ms;
        while (nowNs() - t0 < static_cast<std::uint64_t>(options->timeoutMs) * 1'000'000ULL) {
            const auto now = image(c, options->window, region);
            if (now && *now != *before) {
                ms = static_cast<double>(nowNs() - t0) / 1e6;
                break;
            }
        }
        if (ms)
            std::printf("%.3f", *ms);
        else
            std::printf("timeout");
        if (options->stamps) std::printf(" %llu", static_cast<unsigned long long>(t0));
        std::printf("\n");
        std::fflush(stdout);
        usleep(static_cast<useconds_t>(options->gapMs) * 1000);
    }
    xcb_disconnect(c);
    return failures ? 1 : 0;
}
