#pragma once
// Everything a Terminal tells its host, as values: the one list of terminal
// notifications. A terminal hands each to its delegate's `handle`; a relay
// journals them on the parser thread and hands them on on the main thread, so
// each carries the values the terminal had when it sent it.
//
// Adding a notification: a struct below (with its family), its place in the
// variant, and its line in describe(); the compiler then points at every
// handler that visits all events.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Ansiloom/Terminal/Colors.h"
#include "Ansiloom/Terminal/ImageSizeRequest.h"
#include "Ansiloom/Terminal/MouseMode.h"
#include "Ansiloom/Terminal/ProgressReport.h"
#include "Ansiloom/Terminal/PromptMarker.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom {

// What a delegate made, off the host lock, of a picture about to be placed
// (TerminalQueries::preparePicture); only that delegate knows what it holds.
class PreparedPicture {
public:
    virtual ~PreparedPicture() = default;
};

// A picture to make ready before it is placed: RGBA rows of `width` by
// `height` pixels, or an encoded file; and the size its placement asks for.
struct PictureRequest {
    bool encoded = false;
    std::span<const std::uint8_t> bytes;
    int width = 0, height = 0;  // RGBA only
    // Placed for a kitty placement, with its sizes; a bitmap without one is
    // sized by the host. An encoded picture always has its sizes.
    bool kittyPlacement = false;
    ImageSizeRequest widthRequest, heightRequest;
    bool preserveAspectRatio = true;
};

// Families by which events are counted and chosen for deferral.
enum class EventFamily : int {
    cursor,
    title,
    size,
    send,
    scrolled,
    linefeed,
    buffer,
    sync,
    bell,
    selection,
    mouse,
    host,
    color,
    iterm,
    clipboard,
    notify,
    progress,
    prompt,
    reportColors,
    image,
};
inline constexpr int eventFamilyCount = 20;

std::optional<EventFamily> eventFamilyFromRaw(int raw);
std::string_view eventFamilyName(EventFamily family);

namespace events {
struct Notify {
    static constexpr EventFamily family = EventFamily::notify;
    std::string title, body;
};
struct ClipboardCopy {
    static constexpr EventFamily family = EventFamily::clipboard;
    std::vector<std::uint8_t> content;
};
struct Progress {
    static constexpr EventFamily family = EventFamily::progress;
    ProgressReport report;
};
struct ITermContent {
    static constexpr EventFamily family = EventFamily::iterm;
    std::vector<std::uint8_t> content;
};
struct TitleChanged {
    static constexpr EventFamily family = EventFamily::title;
    std::string title;
};
struct IconTitleChanged {
    static constexpr EventFamily family = EventFamily::title;
    std::string title;
};
struct Prompt {
    static constexpr EventFamily family = EventFamily::prompt;
    PromptEvent event;
};
struct PaletteChanged {
    static constexpr EventFamily family = EventFamily::color;
    std::optional<int> index;  // nothing: the whole palette
};
// The terminal has stored the colours already; hosts only follow them.
// DECSCNM: the screen's default colours are drawn swapped while reversed.
struct ScreenReverseChanged {
    static constexpr EventFamily family = EventFamily::color;
    bool reversed = false;
};
struct ReportColorsChanged {
    static constexpr EventFamily family = EventFamily::reportColors;
    std::optional<Color> fg{};
    std::optional<Color> bg{};
    // Outer: whether the cursor colour was reported; inner: the colour, or a reset.
    std::optional<std::optional<Color>> cursor{};
};
struct DirectoryChanged {
    static constexpr EventFamily family = EventFamily::host;
    std::optional<std::string> directory;
};
struct DocumentChanged {
    static constexpr EventFamily family = EventFamily::host;
    std::optional<std::string> document;
};
struct SizeChanged {
    static constexpr EventFamily family = EventFamily::size;
    int cols = 0, rows = 0;
    // The managed resize this size belongs to; a host fills it in.
    std::uint64_t generation = 0;
    // The program changed the size itself (DECCOLM, a reset out of it),
    // not a host's resize.
    bool byProgram = false;
};
struct BufferActivated {
    static constexpr EventFamily family = EventFamily::buffer;
    bool alternate = false;
};
struct MouseModeChanged {
    static constexpr EventFamily family = EventFamily::mouse;
    MouseMode mode = MouseMode::off;
};
struct CursorStyleChanged {
    static constexpr EventFamily family = EventFamily::cursor;
    CursorStyle style = CursorStyle::blinkBlock;
};
struct CursorVisibilityChanged {
    static constexpr EventFamily family = EventFamily::cursor;
    bool hidden = false;
};
struct SyncOutputChanged {
    static constexpr EventFamily family = EventFamily::sync;
    bool active = false;
};
struct Scrolled {
    static constexpr EventFamily family = EventFamily::scrolled;
    int yDisp = 0;
    // Read with the state, so the main thread need not take the lock for it.
    bool scrolledBack = false;
};
// Bytes for the program: reports, query answers, mouse and focus events.
struct Send {
    static constexpr EventFamily family = EventFamily::send;
    std::vector<std::uint8_t> data;
};
struct Bell {
    static constexpr EventFamily family = EventFamily::bell;
};
struct SelectionChanged {
    static constexpr EventFamily family = EventFamily::selection;
};
struct Linefeed {
    static constexpr EventFamily family = EventFamily::linefeed;
};
// Decoded RGBA pixels; the handler may take them over. With `prepared`
// (what the delegate's preparePicture made of them) the pixels are left out.
struct ImageBitmap {
    static constexpr EventFamily family = EventFamily::image;
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    std::shared_ptr<const PreparedPicture> prepared;
};
// An encoded inline image (PNG, JPEG...) with the extent the program asked for.
struct InlineImage {
    static constexpr EventFamily family = EventFamily::image;
    std::vector<std::uint8_t> data;
    ImageSizeRequest width, height;
    bool preserveAspectRatio = true;
    std::shared_ptr<const PreparedPicture> prepared;
};
}  // namespace events

using TerminalEvent =
    std::variant<events::Notify, events::ClipboardCopy, events::Progress, events::ITermContent, events::TitleChanged,
                 events::IconTitleChanged, events::Prompt, events::PaletteChanged, events::ScreenReverseChanged,
                 events::ReportColorsChanged, events::DirectoryChanged, events::DocumentChanged, events::SizeChanged,
                 events::BufferActivated, events::MouseModeChanged, events::CursorStyleChanged,
                 events::CursorVisibilityChanged, events::SyncOutputChanged, events::Scrolled, events::Send,
                 events::Bell, events::SelectionChanged, events::Linefeed, events::ImageBitmap, events::InlineImage>;

inline EventFamily eventFamily(const TerminalEvent& event) {
    return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::family; }, event);
}

// Replies to the program, which an off-main host journals whatever it defers.
inline bool isReplyFamily(EventFamily family) {
    return family == EventFamily::send || family == EventFamily::reportColors;
}

// One line per event, as traces and logs show it ("bell", "title \"x\"",
// "send 1b5b49").
std::string describe(const TerminalEvent& event);

// For visitors: one lambda per event kind.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace ansiloom
