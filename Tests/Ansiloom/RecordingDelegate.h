#pragma once
// A TerminalDelegate that writes each call as one line, so tests compare whole
// traces ("bell", "title \"x\"", "send 1b5b49").

#include <cstdio>
#include <string>
#include <vector>

#include "Ansiloom/Terminal.h"
#include "Ansiloom/TerminalDelegate.h"

namespace ansiloom {

class RecordingDelegate : public TerminalDelegate {
public:
    std::vector<std::string> calls;
    // Off by default: line feeds and scrolls would swamp most traces.
    bool recordMotion = false;

    std::string trace() const {
        std::string s;
        for (const auto& c : calls) s += c + "\n";
        return s;
    }

    void send(Terminal&, std::span<const std::uint8_t> data) override {
        std::string hex;
        for (std::uint8_t b : data) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x", b);
            hex += buf;
        }
        calls.push_back("send " + hex);
    }
    void showCursor(Terminal&) override { calls.push_back("showCursor"); }
    void hideCursor(Terminal&) override { calls.push_back("hideCursor"); }
    void setTerminalTitle(Terminal&, const std::string& title) override { calls.push_back("title \"" + title + "\""); }
    void setTerminalIconTitle(Terminal&, const std::string& title) override {
        calls.push_back("iconTitle \"" + title + "\"");
    }
    void sizeChanged(Terminal&) override { calls.push_back("sizeChanged"); }
    void scrolled(Terminal&, int yDisp) override {
        if (recordMotion) calls.push_back("scrolled " + std::to_string(yDisp));
    }
    void linefeed(Terminal&) override {
        if (recordMotion) calls.push_back("linefeed");
    }
    void bufferActivated(Terminal&) override { calls.push_back("bufferActivated"); }
    void bell(Terminal&) override { calls.push_back("bell"); }
    void mouseModeChanged(Terminal&) override { calls.push_back("mouseModeChanged"); }
    void colorChanged(Terminal&, std::optional<int> idx) override {
        calls.push_back("colorChanged " + (idx ? std::to_string(*idx) : std::string("all")));
    }
    // Records only; the default would store the colour on the terminal.
    void setCursorColor(Terminal&, const std::optional<Color>& color) override {
        calls.push_back(color ? "setCursorColor " + color->formatAsXcolor() : "setCursorColor none");
    }
};

}  // namespace ansiloom
