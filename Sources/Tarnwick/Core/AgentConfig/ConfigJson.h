#pragma once
// JSON of other tools' settings files: their key order is kept (keys we add
// go last), so a user's file reads the same after we touch it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

using OrderedJson = nlohmann::ordered_json;

// Empty (or all-whitespace) text is the empty object; text that is not a JSON
// object (comments included) is nothing.
std::optional<OrderedJson> parseJsonObject(std::string_view text);

// Indented by two spaces, with a final line feed; never throws.
std::string dumpJson(const OrderedJson& value);

}  // namespace tarnwick
