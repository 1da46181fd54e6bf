/*
 * Parses and prints settings JSON without exceptions.
 */
#include "Tarnwick/Core/AgentConfig/ConfigJson.h"

namespace tarnwick {

std::optional<OrderedJson> parseJsonObject(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return OrderedJson::object();
    // The false turns parse errors into a discarded value.
    OrderedJson parsed = OrderedJson::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

std::string dumpJson(const OrderedJson& value) {
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tarnwick
