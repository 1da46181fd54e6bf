#include "Tarnwick/Core/Suggest/ApprovalOptionParser.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Grid/LineText.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

namespace tarnwick {

namespace {

// A menu is drawn at the bottom; older lines are the conversation.
constexpr std::size_t menuTail = 12;
constexpr std::size_t minOptions = 2;
constexpr std::size_t maxOptions = 6;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Unicode classes for \s and \d, and screen text that may hold broken UTF-8
// (a cell split by a program) is matched rather than refused.
const pcre2_code* numberedPattern() {
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        // The selection marker: Claude Code's ❯, Codex's ›, Gemini CLI's ●;
        // a boxed menu's right border is no part of the label.
        constexpr std::string_view pattern =
            "^[\\s\u2502>]*?([\u276F\u203A\u25CF])?\\s*(\\d)[.)]\\s+(.{1,80}?)[\\s\u2502]*$";
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* made =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
        if (!made)
            TWDebugLog::log("ApprovalOptionParser: pattern does not compile, error " + std::to_string(error));
        return std::unique_ptr<pcre2_code, CodeDeleter>(made);
    }();
    return code.get();
}

std::optional<ApprovalOption> optionOf(const std::string& line, pcre2_match_data* data) {
    const pcre2_code* code = numberedPattern();
    if (!code) return std::nullopt;
    const int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data, nullptr);
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    auto group = [&](int n) -> std::optional<std::string_view> {
        if (n >= rc || ovector[2 * n] == PCRE2_UNSET) return std::nullopt;
        return std::string_view(line).substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
    };
    const auto digit = group(2);
    const auto label = group(3);
    if (!digit || !label) return std::nullopt;
    const std::string_view trimmed = linetext::trimWhite(*label);
    if (trimmed.empty()) return std::nullopt;
    ApprovalOption option{
        .label = std::string(trimmed), .number = std::nullopt, .selected = group(1).has_value()};
    int value = 0;
    const auto [end, ec] = std::from_chars(digit->data(), digit->data() + digit->size(), value);
    if (ec == std::errc() && end == digit->data() + digit->size()) option.number = value;
    return option;
}

bool isInputLine(std::string_view line) {
    const std::string_view trimmed = linetext::trimWhite(line);
    return PromptBoxDetector::inputContent(trimmed, AgentKind::claude).has_value() ||
           PromptBoxDetector::inputContent(trimmed, AgentKind::codex).has_value();
}

}  // namespace

std::vector<ApprovalOption> ApprovalOptionParser::parse(const ScreenLines& lines) {
    const std::size_t from = lines.size() > menuTail ? lines.size() - menuTail : 0;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(4, nullptr));
    std::vector<ApprovalOption> options;
    std::size_t lastOptionLine = 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (auto option = optionOf(lines[i], data.get())) {
            options.push_back(std::move(*option));
            lastOptionLine = i;
        }
    }
    bool numberedInOrder = options.size() >= minOptions && options.size() <= maxOptions;
    for (std::size_t i = 0; numberedInOrder && i < options.size(); ++i)
        numberedInOrder = options[i].number == static_cast<int>(i + 1);
    // A numbered list in the agent's message still has the input line below
    // it; an open menu takes the input line's place. Chips for a list would
    // type a digit into the prompt.
    if (numberedInOrder) {
        const bool inputBelow =
            std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lastOptionLine) + 1, lines.end(),
                        [](const std::string& line) { return isInputLine(line); });
        if (!inputBelow) return options;
    }
    for (std::size_t i = lines.size(); i > from; --i) {
        const std::string& line = lines[i - 1];
        if (line.find("(y/n)") != std::string::npos || line.find("[y/n]") != std::string::npos ||
            line.find("[Y/n]") != std::string::npos)
            return {ApprovalOption{.label = "y", .number = std::nullopt, .selected = false},
                    ApprovalOption{.label = "n", .number = std::nullopt, .selected = false}};
    }
    return {};
}

}  // namespace tarnwick
