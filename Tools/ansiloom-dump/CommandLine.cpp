#include "CommandLine.h"

#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom::dump {

namespace {

struct ViewSpec {
    std::string_view name;
    View view;
    std::string_view help;
};

constexpr ViewSpec kViews[] = {
    {"events", View::events, "what the parser dispatched, one event per line"},
    {"screen", View::screen, "screen rows (+| marks a wrapped row), cursor, alt screen, yBase, yDisp, linesTop"},
    {"cells", View::cells, "every cell that is not a blank: code, width, colours, style"},
    {"history", View::history, "the scrollback rows, oldest first"},
    {"modes", View::modes, "terminal modes, cursor style, keyboard flags, titles: one per line"},
    {"replies", View::replies, "every reply the terminal sent to the program, escaped, one per line"},
    {"trace", View::trace, "repaint-overflow state of the normal screen, then its trace"},
    {"delegate", View::delegate, "every call the terminal made to its host, in order"},
    {"select", View::select, "the text between the --select positions, and its logical lines"},
    {"link", View::link, "the link at the --link position"},
    {"images", View::images, "stored kitty images, placements, and the pictures on the lines of the screen in use"},
    {"look-up", View::lookUp, "what Look Up shows at the --look-up cell: text, column, display row"},
    {"find", View::find, "every match of the --find term: match row=R col=C size=S"},
    {"typed-run", View::typedRun, "the --typed-run text before the cursor: text, segments, exact, sawWide"},
};

bool offers(std::span<const View> offered, View view) {
    return std::find(offered.begin(), offered.end(), view) != offered.end();
}

}  // namespace

Error usageError(std::string message) { return Error{.code = 2, .detail = std::move(message)}; }

std::optional<std::pair<int, int>> parseGridSize(std::string_view value) {
    const auto x = value.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto cols = parseNumber<int>(value.substr(0, x));
    const auto rows = parseNumber<int>(value.substr(x + 1));
    if (!cols || !rows) return std::nullopt;
    if (*cols < 1 || *rows < 1 || *cols > TerminalOptions::maxCols || *rows > TerminalOptions::maxRows)
        return std::nullopt;
    return std::pair{*cols, *rows};
}

std::string_view viewName(View view) {
    for (const auto& v : kViews)
        if (v.view == view) return v.name;
    return "";
}

Result<std::vector<View>> parseViewList(std::string_view list, std::span<const View> offered) {
    std::vector<View> views;
    while (true) {
        const auto comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        auto spec = std::find_if(std::begin(kViews), std::end(kViews),
                                 [&](const ViewSpec& v) { return v.name == name && offers(offered, v.view); });
        if (spec == std::end(kViews)) return usageError("unknown view \"" + std::string(name) + "\"");
        if (!offers(views, spec->view)) views.push_back(spec->view);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return views;
}

std::string usageLine(std::string_view head, std::string_view help) {
    std::string s = "  " + std::string(head);
    s.resize(std::max<std::size_t>(s.size() + 1, 24), ' ');
    return s + std::string(help) + "\n";
}

std::string viewHelp(std::span<const View> offered) {
    std::string s;
    for (const auto& v : kViews)
        if (offers(offered, v.view)) s += usageLine(v.name, v.help);
    return s;
}

}  // namespace ansiloom::dump
