#pragma once
// Small text helpers shared by the agent file readers: user-perceived
// characters (extended grapheme clusters) over UTF-8, trimming, and a PCRE2
// pattern with the plain options every reader uses. Qt-free.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::agenttext {

// The extended grapheme clusters of a text, each as its UTF-8 bytes. An
// invalid byte is a cluster of its own.
std::vector<std::string_view> characters(std::string_view text);
// The first n characters (whole clusters).
std::string prefixCharacters(std::string_view text, std::size_t n);

// Trims white space and line breaks (ASCII controls 9-13, U+0085 and the
// Unicode space and separator categories) at both ends.
std::string_view trimWhitespace(std::string_view text);
// Trims only blanks and tabs.
std::string_view trimBlanksTabs(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool isValidUtf8(std::string_view text);
// A window read from inside a file starts with the rest of a line, maybe in
// the middle of a UTF-8 sequence: drops it (up to and with its line feed)
// before anything decodes the window.
std::string_view dropCutFirstLine(std::string_view window);

// Parses JSON without exceptions; nullopt on any error (also on invalid UTF-8).
std::optional<nlohmann::json> parseJson(std::string_view text);
// Calls visit(object) for each line of a JSON Lines text that holds a JSON
// object, in order; empty and unreadable lines are skipped.
template <class Visit>
void forEachJsonObjectLine(std::string_view jsonl, Visit&& visit) {
    std::size_t start = 0;
    while (start < jsonl.size()) {
        const std::size_t lf = jsonl.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? jsonl.size() : lf;
        const std::string_view line = jsonl.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        auto record = parseJson(line);
        if (record && record->is_object())
            visit(*record);
    }
}

// A member of an object when it is a string, else nullptr.
const std::string* stringMember(const nlohmann::json& object, std::string_view key);

// A PCRE2 pattern in UTF mode with Unicode classes and no other options, so
// "^" anchors only at the start of the searched text. Invalid UTF-8 in the
// subject never matches inside the bad bytes and never fails the search.
class TextPattern {
public:
    explicit TextPattern(std::string_view pattern);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    bool valid() const { return code_ != nullptr; }

    struct Match {
        // Byte ranges [begin, end); a group that did not take part is nullopt.
        struct Span {
            std::size_t begin = 0, end = 0;
        };
        std::vector<std::optional<Span>> groups;  // [0] is the whole match
        std::string_view group(std::string_view subject, std::size_t i) const;
    };
    std::optional<Match> firstMatch(std::string_view subject, std::size_t from = 0) const;
    std::vector<Match> allMatches(std::string_view subject) const;

    // Escapes every character that is special in a pattern.
    static std::string escape(std::string_view literal);

private:
    void* code_ = nullptr;
};

}  // namespace tarnwick::agenttext
