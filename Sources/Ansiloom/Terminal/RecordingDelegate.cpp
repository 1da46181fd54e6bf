#include "Ansiloom/Terminal/RecordingDelegate.h"

#include <cstdio>

#include "Ansiloom/Parser/EscapedText.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// escapedText quotes the text itself.
std::string quoted(std::span<const std::uint8_t> bytes) {
    return escapedText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

std::string cursorStyleName(CursorStyle style) {
    switch (style) {
        case CursorStyle::blinkBlock:
            return "blinkBlock";
        case CursorStyle::steadyBlock:
            return "steadyBlock";
        case CursorStyle::blinkUnderline:
            return "blinkUnderline";
        case CursorStyle::steadyUnderline:
            return "steadyUnderline";
        case CursorStyle::blinkBar:
            return "blinkBar";
        case CursorStyle::steadyBar:
            return "steadyBar";
    }
    return "unknown";
}

std::string sizeText(const ImageSizeRequest& size) {
    switch (size.kind) {
        case ImageSizeRequest::Kind::cells:
            return "cells " + std::to_string(size.value);
        case ImageSizeRequest::Kind::pixels:
            return "pixels " + std::to_string(size.value);
        case ImageSizeRequest::Kind::percent:
            return "percent " + std::to_string(size.value);
        case ImageSizeRequest::Kind::automatic:
            return "auto";
    }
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
            return "commandFinished " +
                   (marker.exitCode ? std::to_string(*marker.exitCode) : std::string("none"));
    }
    return "";
}

std::string progressText(const ProgressReport& report) {
    static constexpr const char* names[] = {"remove", "set", "error", "indeterminate", "pause"};
    std::string s = names[static_cast<int>(report.state)];
    if (report.progress) s += " " + std::to_string(*report.progress);
    return s;
}

}  // namespace

std::string RecordingDelegate::trace() const {
    std::string s;
    for (const auto& c : calls) s += c + "\n";
    return s;
}

void RecordingDelegate::send(Terminal&, std::span<const std::uint8_t> data) {
    std::string hex;
    for (std::uint8_t b : data) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    calls.push_back("send " + hex);
}

void RecordingDelegate::showCursor(Terminal&) { calls.push_back("showCursor"); }
void RecordingDelegate::hideCursor(Terminal&) { calls.push_back("hideCursor"); }
void RecordingDelegate::setTerminalTitle(Terminal&, const std::string& title) {
    calls.push_back("title " + escapedText(title));
}
void RecordingDelegate::setTerminalIconTitle(Terminal&, const std::string& title) {
    calls.push_back("iconTitle " + escapedText(title));
}
std::optional<std::vector<std::uint8_t>> RecordingDelegate::windowCommand(
    Terminal&, const WindowManipulationCommand& command) {
    calls.push_back("windowCommand " + std::to_string(static_cast<int>(command.kind)) + " " +
                    std::to_string(command.a) + " " + std::to_string(command.b));
    return std::nullopt;
}
void RecordingDelegate::sizeChanged(Terminal&) { calls.push_back("sizeChanged"); }
void RecordingDelegate::scrolled(Terminal&, int yDisp) {
    if (recordMotion) calls.push_back("scrolled " + std::to_string(yDisp));
}
void RecordingDelegate::linefeed(Terminal&) {
    if (recordMotion) calls.push_back("linefeed");
}
void RecordingDelegate::bufferActivated(Terminal&) { calls.push_back("bufferActivated"); }
void RecordingDelegate::synchronizedOutputChanged(Terminal&, bool active) {
    calls.push_back("synchronizedOutputChanged " + yesNo(active));
}
void RecordingDelegate::bell(Terminal&) { calls.push_back("bell"); }
void RecordingDelegate::selectionChanged(Terminal&) { calls.push_back("selectionChanged"); }
bool RecordingDelegate::isProcessTrusted(Terminal&) {
    calls.push_back("isProcessTrusted " + yesNo(trusted));
    return trusted;
}
std::optional<PixelSize> RecordingDelegate::cellSizeInPixels(Terminal&) {
    calls.push_back("cellSizeInPixels");
    return cellSize;
}
void RecordingDelegate::mouseModeChanged(Terminal&) { calls.push_back("mouseModeChanged"); }
void RecordingDelegate::cursorStyleChanged(Terminal&, CursorStyle newStyle) {
    calls.push_back("cursorStyleChanged " + cursorStyleName(newStyle));
}
void RecordingDelegate::hostCurrentDirectoryUpdated(Terminal& source) {
    calls.push_back("hostCurrentDirectoryUpdated " + escapedText(source.hostCurrentDirectory.value_or("")));
}
void RecordingDelegate::hostCurrentDocumentUpdated(Terminal& source) {
    calls.push_back("hostCurrentDocumentUpdated " + escapedText(source.hostCurrentDocument.value_or("")));
}
void RecordingDelegate::colorChanged(Terminal&, std::optional<int> idx) {
    calls.push_back("colorChanged " + (idx ? std::to_string(*idx) : std::string("all")));
}
void RecordingDelegate::setForegroundColor(Terminal&, const Color& color) {
    calls.push_back("setForegroundColor " + color.formatAsXcolor());
}
void RecordingDelegate::setBackgroundColor(Terminal&, const Color& color) {
    calls.push_back("setBackgroundColor " + color.formatAsXcolor());
}
void RecordingDelegate::setCursorColor(Terminal&, const std::optional<Color>& color) {
    calls.push_back(color ? "setCursorColor " + color->formatAsXcolor() : "setCursorColor none");
}
std::pair<Color, Color> RecordingDelegate::getColors(Terminal& source) {
    calls.push_back("getColors");
    return TerminalDelegate::getColors(source);
}
void RecordingDelegate::iTermContent(Terminal&, std::span<const std::uint8_t> content) {
    calls.push_back("iTermContent " + quoted(content));
}
void RecordingDelegate::clipboardCopy(Terminal&, std::span<const std::uint8_t> content) {
    calls.push_back("clipboardCopy " + quoted(content));
}
std::optional<std::vector<std::uint8_t>> RecordingDelegate::clipboardRead(Terminal&) {
    calls.push_back("clipboardRead");
    return clipboard;
}
void RecordingDelegate::notify(Terminal&, const std::string& title, const std::string& body) {
    calls.push_back("notify " + escapedText(title) + " " + escapedText(body));
}
void RecordingDelegate::progressReport(Terminal&, const ProgressReport& report) {
    calls.push_back("progressReport " + progressText(report));
}
void RecordingDelegate::promptMarker(Terminal& source, const PromptMarker& marker) {
    const PromptEvent e = source.promptEvent(marker);
    calls.push_back("promptMarker " + markerText(marker) + " globalRow=" + std::to_string(e.globalRow) +
                    " col=" + std::to_string(e.cursorCol) + " row=" + std::to_string(e.cursorRow) +
                    " cols=" + std::to_string(e.cols) + " alt=" + yesNo(e.alternate));
}
void RecordingDelegate::createImageFromBitmap(Terminal&, std::vector<std::uint8_t>& bytes, int width,
                                              int height) {
    calls.push_back("createImageFromBitmap " + std::to_string(width) + "x" + std::to_string(height) + " " +
                    std::to_string(bytes.size()) + " bytes");
}
void RecordingDelegate::createImage(Terminal&, std::span<const std::uint8_t> data,
                                    const ImageSizeRequest& width, const ImageSizeRequest& height,
                                    bool preserveAspectRatio) {
    calls.push_back("createImage " + std::to_string(data.size()) + " bytes width=" + sizeText(width) +
                    " height=" + sizeText(height) + " preserveAspectRatio=" + yesNo(preserveAspectRatio));
}

}  // namespace ansiloom
