#pragma once
// Command-line pieces the engine's tools share: option tables whose rows
// apply a value to a tool's options, the loop that parses arguments against
// one, the views of a terminal's state by name, and the usage text of both.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom::dump {

// What to print; `--show` takes a comma-separated list of their names.
enum class View {
    events, screen, cells, history, modes, replies, trace, delegate, select, link, images, find, lookUp, typedRun
};

// Usage errors exit with 2.
Error usageError(std::string message);

template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "COLSxROWS" within the sizes a terminal can be made with.
std::optional<std::pair<int, int>> parseGridSize(std::string_view value);

std::string_view viewName(View view);
// Comma-separated view names among `offered`, each kept once, in the order given.
Result<std::vector<View>> parseViewList(std::string_view list, std::span<const View> offered);
// One "  name    help" line per offered view.
std::string viewHelp(std::span<const View> offered);

template <typename Options>
struct OptionSpec {
    std::string_view name;
    std::string_view valueName;  // empty: the option takes no value
    std::string_view help;
    Result<void> (*apply)(Options&, std::string_view value);
};

// Options shared by the tools. `Options` has `cols`, `rows`, `termName`,
// `views`, `help` and a static `offeredViews`.
template <typename Options>
Result<void> applySize(Options& o, std::string_view value) {
    const auto size = parseGridSize(value);
    if (!size) return usageError("--size needs COLSxROWS, for example 80x25");
    o.cols = size->first;
    o.rows = size->second;
    return {};
}

// "WxH" in pixels, each 1 to 1000.
template <typename Options>
Result<void> applyCellSize(Options& o, std::string_view value) {
    const auto x = value.find('x');
    const auto w = x == std::string_view::npos ? std::nullopt : parseNumber<int>(value.substr(0, x));
    const auto h = x == std::string_view::npos ? std::nullopt : parseNumber<int>(value.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 1000 || *h > 1000)
        return usageError("--cell-size needs WxH in pixels, for example 10x20");
    o.cellWidth = *w;
    o.cellHeight = *h;
    return {};
}

template <typename Options>
Result<void> applyTerm(Options& o, std::string_view value) {
    if (value.empty()) return usageError("--term needs a terminal name");
    o.termName = std::string(value);
    return {};
}

template <typename Options>
Result<void> applyShow(Options& o, std::string_view list) {
    auto views = parseViewList(list, Options::offeredViews);
    if (!views) return views.error();
    o.views = std::move(*views);
    return {};
}

template <typename Options>
Result<void> applyHelp(Options& o, std::string_view) {
    o.help = true;
    return {};
}

// Decides about an argument that is not an option (and every argument after
// "--"): true takes it, false ends the parse there.
using PositionalArgument = std::function<Result<bool>(std::string_view)>;

// Applies `args` to `o` by `table`, as "--name value" or "--name=value".
// Returns the index of the first argument not taken (args.size() when all were).
template <typename Options>
Result<std::size_t> parseOptionArgs(std::span<const std::string_view> args, std::span<const OptionSpec<Options>> table,
                                    Options& o, const PositionalArgument& positional) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.size() < 2 || arg.substr(0, 2) != "--") {
            auto taken = positional(arg);
            if (!taken) return taken.error();
            if (!*taken) return i;
            continue;
        }
        std::optional<std::string_view> inlineValue;
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto spec = std::find_if(table.begin(), table.end(), [&](const auto& s) { return s.name == arg; });
        if (spec == table.end()) return usageError("unknown option " + std::string(arg));
        std::string_view value;
        if (!spec->valueName.empty()) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return usageError(std::string(arg) + " needs a value");
            }
        } else if (inlineValue) {
            return usageError(std::string(arg) + " takes no value");
        }
        if (auto applied = spec->apply(o, value); !applied) return applied.error();
    }
    return args.size();
}

// One "  --name VALUE    help" line per option.
std::string usageLine(std::string_view head, std::string_view help);
template <typename Options>
std::string optionHelp(std::span<const OptionSpec<Options>> table) {
    std::string s;
    for (const auto& o : table) {
        std::string head(o.name);
        if (!o.valueName.empty()) head += " " + std::string(o.valueName);
        s += usageLine(head, o.help);
    }
    return s;
}

}  // namespace ansiloom::dump
