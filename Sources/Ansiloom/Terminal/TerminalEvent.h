#pragma once
// A terminal notification as a value: what the relay journals on the parser
// thread and applies on the main thread, carrying the values the terminal had
// when it sent it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Ansiloom/Terminal/Colors.h"
#include "Ansiloom/Terminal/MouseMode.h"
#include "Ansiloom/Terminal/ProgressReport.h"
#include "Ansiloom/Terminal/PromptMarker.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom {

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
};
inline constexpr int eventFamilyCount = 19;

std::optional<EventFamily> eventFamilyFromRaw(int raw);
std::string_view eventFamilyName(EventFamily family);

namespace events {
struct Notify {
    std::string title, body;
};
struct ClipboardCopy {
    std::vector<std::uint8_t> content;
};
struct Progress {
    ProgressReport report;
};
struct ITermContent {
    std::vector<std::uint8_t> content;
};
struct TitleChanged {
    std::string title;
};
struct IconTitleChanged {
    std::string title;
};
struct Prompt {
    PromptEvent event;
};
struct PaletteChanged {
    std::optional<int> index;  // nothing: the whole palette
};
struct ReportColorsChanged {
    std::optional<Color> fg;
    std::optional<Color> bg;
    // Outer: whether the cursor colour was reported; inner: the colour, or a reset.
    std::optional<std::optional<Color>> cursor;
};
struct DirectoryChanged {
    std::optional<std::string> directory;
};
struct DocumentChanged {
    std::optional<std::string> document;
};
struct SizeChanged {
    int cols = 0, rows = 0;
    std::uint64_t generation = 0;
};
struct BufferActivated {
    bool alternate = false;
};
struct MouseModeChanged {
    MouseMode mode = MouseMode::off;
};
struct CursorStyleChanged {
    CursorStyle style = CursorStyle::blinkBlock;
};
struct CursorVisibilityChanged {
    bool hidden = false;
};
struct SyncOutputChanged {
    bool active = false;
};
struct Scrolled {
    int yDisp = 0;
};
struct Send {
    std::vector<std::uint8_t> data;
};
struct Bell {};
struct SelectionChanged {};
struct Linefeed {};
}  // namespace events

using TerminalEvent =
    std::variant<events::Notify, events::ClipboardCopy, events::Progress, events::ITermContent,
                 events::TitleChanged, events::IconTitleChanged, events::Prompt, events::PaletteChanged,
                 events::ReportColorsChanged, events::DirectoryChanged, events::DocumentChanged, events::SizeChanged,
                 events::BufferActivated, events::MouseModeChanged, events::CursorStyleChanged,
                 events::CursorVisibilityChanged, events::SyncOutputChanged, events::Scrolled, events::Send,
                 events::Bell, events::SelectionChanged, events::Linefeed>;

}  // namespace ansiloom
