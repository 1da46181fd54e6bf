#pragma once
// Rewrites text so that secrets become placeholders before it leaves the
// machine, reaches an agent or a log: a plain form with fixed placeholders
// ("⟨token⟩", "⟨jwt⟩", "⟨key⟩", "⟨redacted⟩", "⟨hex⟩") and an indexed form
// that numbers each secret ("⟨token:1⟩") and returns what each number
// stood for. Both write the user's home folder as "~". Pure apart from
// reading $HOME; any thread.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QRegularExpression>
#include <QString>

namespace tarnwick {

// Numbered placeholder to the exact secret it replaced. Never leaves the
// machine.
using SecretMap = std::map<std::string, std::string>;

class Redactor {
public:
    Redactor() = delete;

    struct Indexed {
        std::string text;
        SecretMap secrets;
        bool operator==(const Indexed&) const = default;
    };

    static std::string redact(std::string_view text);
    static Indexed redactIndexed(std::string_view text);
    // The same with the home folder given ("" replaces none).
    static std::string redact(std::string_view text, std::string_view home);
    static Indexed redactIndexed(std::string_view text, std::string_view home);

    // The eleven replacements of the plain form, in order (templates use
    // Qt's "\\1" for a group).
    static const std::vector<std::pair<QRegularExpression, QString>>& replacements();
    // The nine rules of the indexed form with the group each masks.
    static const std::vector<std::pair<QRegularExpression, int>>& indexedPatterns();

    // The home folder written as "~" ("" replaces none).
    static std::string replaceHome(std::string text, std::string_view home);

    static std::string numberedPlaceholder(int n) { return "⟨token:" + std::to_string(n) + "⟩"; }
};

}  // namespace tarnwick
