#pragma once
// Puts the user's secrets back into a suggestion computed from a command line
// masked by Redactor::redactIndexed, and only when the suggestion changed
// nothing but the command name. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Core/Secrets/Redactor.h"

namespace tarnwick {

class SecretRehydrator {
public:
    SecretRehydrator() = delete;

    // The trimmed suggestion with its placeholders replaced; unchanged
    // (trimmed) when it holds none; nothing when putting back is refused.
    static std::optional<std::string> rehydrate(std::string_view suggestion, std::string_view originalMasked,
                                                const SecretMap& map);
};

}  // namespace tarnwick
