#pragma once
// A RecordingDelegate that also records cursor-style, synchronized-output and
// window calls, answers window reports and the cell size as told, and can
// play an untrusted process.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/TerminalOptions.h"
#include "RecordingDelegate.h"

namespace ansiloom {

class QueryDelegate : public RecordingDelegate {
public:
    // Bytes to answer a window command of this kind with; others get nothing.
    std::map<WindowManipulationCommand::Kind, std::string> windowAnswers;

    void handle(Terminal& source, TerminalEvent&& event) override {
        if (auto* e = std::get_if<events::CursorStyleChanged>(&event))
            calls.push_back("cursorStyle " + std::to_string(static_cast<int>(e->style)));
        else if (auto* e = std::get_if<events::SyncOutputChanged>(&event))
            calls.push_back(std::string("synchronizedOutput ") + (e->active ? "on" : "off"));
        else
            RecordingDelegate::handle(source, std::move(event));
    }
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&, const WindowManipulationCommand& c) override {
        calls.push_back("window " + std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.a) + " " +
                        std::to_string(c.b));
        auto it = windowAnswers.find(c.kind);
        if (it == windowAnswers.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    std::optional<PixelSize> cellSizeInPixels(Terminal&) override { return cellSize; }
    bool isProcessTrusted(Terminal&) override { return trusted; }
};

// The replies in a trace, as text ("send 1b5b306e" lines turned back into bytes).
inline std::string sentText(const RecordingDelegate& d) {
    std::string out;
    for (const auto& c : d.calls) {
        if (!c.starts_with("send ")) continue;
        for (std::size_t i = 5; i + 1 < c.size(); i += 2)
            out += static_cast<char>(std::stoi(c.substr(i, 2), nullptr, 16));
    }
    return out;
}

}  // namespace ansiloom
