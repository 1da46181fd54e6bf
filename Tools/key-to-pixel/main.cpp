// key-to-pixel: types a key into an X11 window through XTest and polls a
// region of it with GetImage until its pixels change; one line per key on
// standard output, the milliseconds or "timeout". The same measure for every
// terminal, whatever draws it. With --stamps 1 each line also carries the
// press time (CLOCK_MONOTONIC nanoseconds), to line the key up with the
// stamps a program under test records on the same clock.
//
// Each poll reads the whole region, so the figures come in steps of one
// read (about 2 ms for a 1000x640 window). With --band 1 an unreported first
// key finds the rows its echo changed, and the keys after it poll only those
// rows, across the region's width: steps of a few hundredths of a
// millisecond.
//
//   key-to-pixel --window ID [--region X,Y,W,H] [--keys N] [--timeout MS] [--gap MS] [--stamps 0|1] [--band 0|1]
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
    bool band = false;
};

std::uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

int usage() {
    std::fprintf(stderr,
                 "usage: key-to-pixel --window ID [--region X,Y,W,H] [--keys N] [--timeout MS] [--gap MS] "
                 "[--stamps 0|1] [--band 0|1]\n");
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
        } else if (arg == "--stamps" || arg == "--band") {
            const std::string v = value;
            if (v != "0" && v != "1") return std::nullopt;
            (arg == "--stamps" ? o.stamps : o.band) = v == "1";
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

struct Measure {
    std::uint64_t pressNs = 0;
    std::optional<double> ms;  // none: no change before the timeout
    std::vector<std::uint8_t> before, after;
};

// One key: the region before it, then polled until it differs.
std::optional<Measure> measureKey(xcb_connection_t* c, xcb_window_t w, const std::array<int, 4>& region,
                                  xcb_keycode_t key, int timeoutMs) {
    Measure m;
    auto before = image(c, w, region);
    if (!before) return std::nullopt;
    m.before = std::move(*before);
    m.pressNs = nowNs();
    press(c, key);
    while (nowNs() - m.pressNs < static_cast<std::uint64_t>(timeoutMs) * 1'000'000ULL) {
        auto now = image(c, w, region);
        if (now && *now != m.before) {
            m.ms = static_cast<double>(nowNs() - m.pressNs) / 1e6;
            m.after = std::move(*now);
            break;
        }
    }
    return m;
}

// The rows of `region` that differ between the two pictures, a few pixels
// wider on each side for antialiasing; none when nothing differs.
std::optional<std::array<int, 4>> changedBand(const Measure& m, const std::array<int, 4>& region) {
    if (m.after.size() != m.before.size() || m.before.empty()) return std::nullopt;
    const std::size_t stride = m.before.size() / static_cast<std::size_t>(region[3]);
    int first = -1, last = -1;
    for (int y = 0; y < region[3]; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride;
        if (std::memcmp(m.before.data() + at, m.after.data() + at, stride) == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    if (first < 0) return std::nullopt;
    constexpr int margin = 4;
    first = std::max(0, first - margin);
    last = std::min(region[3] - 1, last + margin);
    return std::array<int, 4>{region[0], region[1] + first, region[2], last - first + 1};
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
    std::array<int, 4> region = options->region.value_or(std::array<int, 4>{0, 0, geometry->width, geometry->height});
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, options->window, XCB_CURRENT_TIME);
    xcb_flush(c);
    if (options->band) {
        const auto probe = measureKey(c, options->window, region, *key, options->timeoutMs);
        const auto band = probe ? changedBand(*probe, region) : std::nullopt;
        if (!band) {
            std::fprintf(stderr, "key-to-pixel: the first key changed nothing to take a band from\n");
            xcb_disconnect(c);
            return 1;
        }
        region = *band;
        usleep(static_cast<useconds_t>(options->gapMs) * 1000);
    }
    int failures = 0;
    for (int i = 0; i < options->keys; ++i) {
        const auto m = measureKey(c, options->window, region, *key, options->timeoutMs);
        if (!m) {
            std::fprintf(stderr, "key-to-pixel: GetImage failed\n");
            ++failures;
            break;
        }
        if (m->ms)
            std::printf("%.3f", *m->ms);
        else
            std::printf("timeout");
        if (options->stamps) std::printf(" %llu", static_cast<unsigned long long>(m->pressNs));
        std::printf("\n");
        std::fflush(stdout);
        usleep(static_cast<useconds_t>(options->gapMs) * 1000);
    }
    xcb_disconnect(c);
    return failures ? 1 : 0;
}
