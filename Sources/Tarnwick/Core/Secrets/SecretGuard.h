#pragma once
// Whether a text looks as if it holds a secret (an API key, token, password
// or private key). Callers refuse to send, show, store or accept such a text.
// Pure; any thread.

#include <string_view>
#include <vector>

#include <QRegularExpression>

namespace tarnwick {

class SecretGuard {
public:
    SecretGuard() = delete;

    // Tokens shorter or longer than this are never judged by their entropy.
    static constexpr std::size_t minEntropyToken = 32;
    static constexpr std::size_t maxEntropyToken = 512;
    // Bits per character above which an unrecognised token counts as random.
    static constexpr double entropyThreshold = 4.2;

    static bool suspectsSecret(std::string_view in);
    // The same test; the form most callers use.
    static bool containsSecret(std::string_view text) { return suspectsSecret(text); }

    // The nine shapes of known secrets, in order.
    static const std::vector<QRegularExpression>& patterns();

    // A token the entropy test would flag: 32 to 512 characters, all from
    // the key alphabet (ASCII letters, digits, "+/=_-"), more than 4.2 bits
    // per character. The redactions mask exactly these tokens too.
    static bool isHighEntropyToken(std::string_view token);

private:
    static bool containsHighEntropyToken(std::string_view text);
};

}  // namespace tarnwick
