/*
 * Renders a terminal event as plain text: a name, followed by its payload where there is one to
 * show. describe visits the event variant with one lambda per alternative, and the small helpers
 * above it format the parts that need more than a plain conversion. Nothing is stored between
 * calls, so the text depends on the event alone. The overload set has no catch-all, so a new
 * alternative needs its own lambda before this compiles, and each lambda has to return std::string
 * because std::visit requires one common type.
 */
#include "Ansiloom/Terminal/TerminalEvent.h"

#include <span>

#include "Ansiloom/Parser/EscapedText.h"

namespace ansiloom {

namespace {

// escapedText quotes the text itself.
std::string quoted(std::span<const std::uint8_t> bytes) {
    // The view is built with an explicit size, so a zero byte inside the content does not end the
    // text early.
    return escapedText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// Writes two lowercase digits per byte, high half first and without separators: the bytes 27 and
// 91 give "1b5b". Empty data gives an empty string.
std::string hexOf(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string sizeText(const ImageSizeRequest& size) {
    switch (size.kind) {
        case ImageSizeRequest::Kind::cells:
            return "cells " + std::to_string(size.value);
        case ImageSizeRequest::Kind::pixels:
            return "pixels " + std::to_string(size.value);
        case ImageSizeRequest::Kind::percent:
            return "percent " + std::to_string(size.value);
        // An automatic size has no number to print, so its value is ignored.
        case ImageSizeRequest::Kind::automatic:
            return "auto";
    }
    // Reached only if kind holds a value outside the enumerators; it keeps the function from
    // ending without a return.
    return "auto";
}

std::string markerText(const PromptMarker& marker) {
    switch (marker.kind) {
        case PromptMarker::Kind::promptStart:
            return "promptStart";
        case PromptMarker::Kind::commandStart:
            return "commandStart";
        case PromptMarker::Kind::commandExecuted:
            return "commandExecuted";
        case PromptMarker::Kind::commandFinished:
            // The exit code is optional, and "none" keeps a command that reported no code apart
            // from one that reported 0.
            return "commandFinished " +
                   (marker.exitCode ? std::to_string(*marker.exitCode) : std::string("none"));
    }
    return "";
}

std::string progressText(const ProgressReport& report) {
    // Indexed by the numeric value of the state, so the order must match the enumerators, and a
    // new state needs an entry here or the lookup runs past the array. The state with value 1 and
    // a progress of 40 gives "set 40".
    static constexpr const char* names[] = {"remove", "set", "error", "indeterminate", "pause"};
    std::string s = names[static_cast<int>(report.state)];
    // Without a progress value the text is the state's name alone, with no trailing space.
    if (report.progress) s += " " + std::to_string(*report.progress);
    return s;
}

}  // namespace

std::string describe(const TerminalEvent& event) {
    return std::visit(
        Overloaded{
            [](const events::Notify& e) { return "notify " + escapedText(e.title) + " " + escapedText(e.body); },
            [](const events::ClipboardCopy& e) { return "clipboardCopy " + quoted(e.content); },
            [](const events::Progress& e) { return "progressReport " + progressText(e.report); },
            [](const events::ITermContent& e) { return "iTermContent " + quoted(e.content); },
            [](const events::TitleChanged& e) { return "title " + escapedText(e.title); },
            [](const events::IconTitleChanged& e) { return "iconTitle " + escapedText(e.title); },
            [](const events::Prompt& e) {
                const PromptEvent& p = e.event;
                return "promptMarker " + markerText(p.marker) + " globalRow=" + std::to_string(p.globalRow) +
                       " col=" + std::to_string(p.cursorCol) + " row=" + std::to_string(p.cursorRow) +
                       " cols=" + std::to_string(p.cols) + " alt=" + yesNo(p.alternate);
            },
            [](const events::PaletteChanged& e) {
                // An event without an index stands for the whole palette, not for a single entry.
                return "colorChanged " + (e.index ? std::to_string(*e.index) : std::string("all"));
            },
            [](const events::ScreenReverseChanged& e) { return "screenReverse " + yesNo(e.reversed); },
            [](const events::ReportColorsChanged& e) {
                std::string s;
                // Puts the separator before each part except the first, so two changes read "a; b"
                // and a single one has no stray semicolon.
                auto add = [&](std::string part) { s += (s.empty() ? "" : "; ") + part; };
                // Colours that are absent from the event are left out. If none is present the
                // result is an empty string.
                if (e.fg) add("setForegroundColor " + e.fg->formatAsXcolor());
                if (e.bg) add("setBackgroundColor " + e.bg->formatAsXcolor());
                // The cursor colour is optional twice over: the outer level says whether it is
                // reported at all, the inner one whether there is a colour. An empty inner value
                // prints "none".
                if (e.cursor)
                    add(*e.cursor ? "setCursorColor " + (*e.cursor)->formatAsXcolor() : "setCursorColor none");
                return s;
            },
            [](const events::DirectoryChanged& e) {
                // A missing directory prints the same as an empty one.
                return "hostCurrentDirectoryUpdated " + escapedText(e.directory.value_or(""));
            },
            [](const events::DocumentChanged& e) {
                return "hostCurrentDocumentUpdated " + escapedText(e.document.value_or(""));
            },
            [](const events::SizeChanged&) { return std::string("sizeChanged"); },
            [](const events::BufferActivated&) { return std::string("bufferActivated"); },
            [](const events::MouseModeChanged&) { return std::string("mouseModeChanged"); },
            [](const events::CursorStyleChanged& e) {
                return "cursorStyleChanged " + std::string(cursorStyleName(e.style));
            },
            [](const events::CursorVisibilityChanged& e) {
                // The conversion makes the literal a std::string, the type the other lambdas
                // return.
                return std::string(e.hidden ? "hideCursor" : "showCursor");
            },
            [](const events::SyncOutputChanged& e) { return "synchronizedOutputChanged " + yesNo(e.active); },
            [](const events::Scrolled& e) { return "scrolled " + std::to_string(e.yDisp); },
            [](const events::Send& e) { return "send " + hexOf(e.data); },
            [](const events::Bell&) { return std::string("bell"); },
            [](const events::SelectionChanged&) { return std::string("selectionChanged"); },
            [](const events::Linefeed&) { return std::string("linefeed"); },
            [](const events::ImageBitmap& e) {
                // Only the dimensions and the byte count are shown, not the pixels: a 2 by 3 image
                // holding 24 bytes gives "createImageFromBitmap 2x3 24 bytes".
                return "createImageFromBitmap " + std::to_string(e.width) + "x" + std::to_string(e.height) + " " +
                       std::to_string(e.rgba.size()) + " bytes";
            },
            [](const events::InlineImage& e) {
                // Width and height are printed as requested, each with its unit, such as "cells
                // 10" or "auto", and the image data only as a byte count.
                return "createImage " + std::to_string(e.data.size()) + " bytes width=" + sizeText(e.width) +
                       " height=" + sizeText(e.height) + " preserveAspectRatio=" + yesNo(e.preserveAspectRatio);
            },
        },
        event);
}

}  // namespace ansiloom
