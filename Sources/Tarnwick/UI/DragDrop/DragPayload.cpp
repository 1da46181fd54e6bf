#include "Tarnwick/UI/DragDrop/DragPayload.h"

#include <charconv>
#include <vector>

namespace tarnwick::dnd {

namespace {

// The rest of a "p:" payload: parts split at commas, empty and non-decimal
// parts dropped; exactly two numbers name a position.
std::optional<std::pair<int, int>> position(std::string_view rest) {
    std::vector<int> numbers;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        int value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (!part.empty() && ec == std::errc() && end == part.data() + part.size() && part.front() != '-')
            numbers.push_back(value);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (numbers.size() != 2) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

}  // namespace

Payload parsePayload(std::string_view text) {
    Payload out;
    auto take = [&](std::string_view prefix, Payload::Kind kind) {
        if (!text.starts_with(prefix)) return false;
        out.kind = kind;
        out.id = std::string(text.substr(prefix.size()));
        return true;
    };
    if (take("id:", Payload::Kind::pane) || take("t:", Payload::Kind::tab) || take("g:", Payload::Kind::group))
        return out;
    if (text.starts_with("p:")) {
        out.kind = Payload::Kind::panePosition;
        out.position = position(text.substr(2));
    }
    return out;
}

std::string panePayload(std::string_view paneID) { return "id:" + std::string(paneID); }
std::string tabPayload(std::string_view tabID) { return "t:" + std::string(tabID); }
std::string groupPayload(std::string_view groupID) { return "g:" + std::string(groupID); }

}  // namespace tarnwick::dnd
