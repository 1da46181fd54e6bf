/*
 * Builds the palette's list by running one query through each source in a fixed order: tabs and
 * panes, sessions, ssh hosts, actions, history, files, themes. Every source filters with the same
 * containment test and appends items carrying the source's own index, so that index must be read
 * against the same inputs. An empty query leaves out hosts, files and themes. The file search
 * walks directories through open descriptors and shares one set of limits across the whole walk.
 */
#include "Tarnwick/Core/Panes/PaletteItems.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QString>

namespace tarnwick::palette {

namespace {

struct Walk {
    std::string_view query;
    std::size_t limit, maxEntries;
    std::chrono::steady_clock::time_point deadline;
    std::size_t examined = 0;
    std::vector<std::string> found;

    // Counts and deadline belong to the walk, not to one folder, so reaching a limit inside a
    // subfolder also ends the loops of the folders above it.
    bool done() const {
        return examined >= maxEntries || found.size() >= limit || std::chrono::steady_clock::now() >= deadline;
    }

    // `fd` is owned by the caller. Depth 1 is the folder's own entries.
    void visit(int fd, const std::string& prefix, int depth) {
        // closedir closes the descriptor handed to fdopendir, so it gets a duplicate; `fd` itself
        // is still needed by openat below and is closed by the caller.
        DIR* dir = ::fdopendir(::dup(fd));
        if (!dir) return;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            if (name.empty() || name.front() == '.') continue;  // hidden, "." and ".."
            names.emplace_back(name);
        }
        ::closedir(dir);
        // readdir gives no useful order. Sorting makes a search cut short by a count limit return
        // the same paths each time, with a folder's entries listed right after the folder: "a",
        // "a/x", "b".
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (done()) return;
            ++examined;
            const std::string rel = prefix.empty() ? name : prefix + "/" + name;
            if (matches(rel, query)) found.push_back(rel);
            if (depth >= 2) continue;  // a third level is never entered
            // O_NOFOLLOW: a link to a folder is listed, never entered.
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Plain files end up here too, since O_DIRECTORY makes the open fail for them; they
            // have already been matched above.
            if (child < 0) continue;
            visit(child, rel, depth + 1);
            ::close(child);
        }
    }
};

}  // namespace

std::string trimmedQuery(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool matches(std::string_view candidate, std::string_view query) {
    if (query.empty()) return true;
    const QString c = QString::fromUtf8(candidate.data(), static_cast<qsizetype>(candidate.size()));
    return c.contains(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())), Qt::CaseInsensitive);
}

std::vector<std::string> findFiles(const std::string& folder, std::string_view query, std::size_t limit,
                                   std::size_t maxEntries, std::chrono::milliseconds budget) {
    // The deadline is fixed here, so opening the folder already counts against the budget.
    Walk walk{query, limit, maxEntries, std::chrono::steady_clock::now() + budget};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    walk.visit(fd, "", 1);
    ::close(fd);
    return std::move(walk.found);
}

std::vector<Item> build(const Inputs& in, std::string_view query) {
    std::vector<Item> out;
    // Tabs and the panes of split tabs, together capped.
    std::vector<Item> tabItems;
    for (std::size_t t = 0; t < in.tabs.size(); ++t) {
        const TabEntry& tab = in.tabs[t];
        if (matches(tab.title, query) || matches(tab.subtitle, query))
            tabItems.push_back({Kind::tab, tab.title, tab.subtitle, static_cast<int>(t), -1, -1});
        // A single pane is already represented by its tab.
        if (tab.panes.size() < 2) continue;
        for (std::size_t p = 0; p < tab.panes.size(); ++p) {
            const PaneEntry& pane = tab.panes[p];
            if (matches(pane.title, query) || matches(pane.subtitle, query))
                tabItems.push_back({Kind::pane, pane.title, pane.subtitle, static_cast<int>(t), static_cast<int>(p), -1});
        }
    }
    // Cut after collecting, so the earliest matches in tab order stay, and a split tab's panes can
    // push later tabs out.
    if (tabItems.size() > maxTabItems) tabItems.resize(maxTabItems);
    out.insert(out.end(), tabItems.begin(), tabItems.end());

    // Only the first sessions are looked at, matching or not.
    for (std::size_t i = 0; i < in.detached.size() && i < detachedLookedAt; ++i) {
        // The title is the given name, else the last part of the folder ("/srv/app" shows "app"),
        // else the id. The full folder is matched as well, so "srv" finds that session even though
        // the title lacks it.
        const DetachedEntry& d = in.detached[i];
        std::string title = d.id;
        if (d.name)
            title = *d.name;
        else if (d.cwd) {
            const auto slash = d.cwd->find_last_of('/');
            title = slash == std::string::npos ? *d.cwd : d.cwd->substr(slash + 1);
        }
        if (matches(title, query) || (d.cwd && matches(*d.cwd, query)))
            out.push_back({Kind::session, title, in.attachText, -1, -1, static_cast<int>(i)});
    }

    if (!query.empty()) {
        std::size_t taken = 0;
        // A query contained in "ssh", such as "ss", lists the first hosts whatever they are
        // called. The cap counts hosts taken, not hosts looked at.
        for (std::size_t i = 0; i < in.sshHosts.size() && taken < maxSSHHosts; ++i)
            if (matches(in.sshHosts[i], query) || matches("ssh", query)) {
                out.push_back({Kind::ssh, in.sshHosts[i], in.sshText, -1, -1, static_cast<int>(i)});
                ++taken;
            }
    }

    const std::size_t actionCap = query.empty() ? actionsEmptyQuery : actionsWithQuery;
    std::size_t actions = 0;
    for (std::size_t i = 0; i < in.actions.size() && actions < actionCap; ++i) {
        const ActionEntry& a = in.actions[i];
        // A disabled or hidden command would run where it must not.
        if (!a.enabled || !a.visible || a.title.empty()) continue;
        // Joining the menu titles with spaces lets a query span them: the path "View", "Panes"
        // matches "view pa". The subtitle shows only the last menu, "Panes", followed by the
        // shortcut if there is one.
        std::string joined;
        for (const auto& p : a.path) joined += (joined.empty() ? "" : " ") + p;
        if (!matches(a.title, query) && !matches(joined, query)) continue;
        std::string subtitle = a.path.empty() ? std::string() : a.path.back();
        if (!a.shortcut.empty()) subtitle += "  " + a.shortcut;
        out.push_back({Kind::action, a.title, subtitle, -1, -1, static_cast<int>(i)});
        ++actions;
    }

    // History uses the same cap as the actions but its own counter, so with a query the two can
    // add up to 12 items.
    std::size_t history = 0;
    for (std::size_t i = 0; i < in.history.size() && history < actionCap; ++i)
        if (matches(in.history[i], query)) {
            out.push_back({Kind::history, in.history[i], in.insertText, -1, -1, static_cast<int>(i)});
            ++history;
        }

    // The size is in bytes, so a single character that takes several bytes in UTF-8 is enough to
    // start the search.
    if (query.size() >= 2 && in.folder)
        for (auto& rel : findFiles(*in.folder, query, maxFiles))
            out.push_back({Kind::file, std::move(rel), *in.folder, -1, -1, -1});

    if (!query.empty()) {
        // A query found in these words, such as "them", lists every theme; otherwise a theme must
        // match by name.
        const bool all = matches("theme テーマ", query);
        for (std::size_t i = 0; i < in.themes.size(); ++i)
            if (all || matches(in.themes[i].name, query))
                out.push_back({Kind::theme, in.themes[i].name, in.themeText, -1, -1, static_cast<int>(i)});
    }
    return out;
}

std::string shellQuoted(std::string_view path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int panelHeight(std::size_t count) {
    // An empty list still gets one row, so 0 items give 60 + 30 = 90, and 20 items stop at 12
    // rows, 60 + 360 = 420.
    const auto rows = std::max<std::size_t>(1, std::min<std::size_t>(count, maxVisibleRows));
    return chromeHeight + rowHeight * static_cast<int>(rows);
}

std::optional<int> steppedSelection(std::optional<int> current, int step, std::size_t count) {
    if (count == 0) return std::nullopt;
    const int last = static_cast<int>(count) - 1;
    // No selection counts as -1, so +1 gives 0 and -1 gives -2, clamped to 0. At either end the
    // selection stays put instead of wrapping: with 5 items, 4 + 1 remains 4.
    return std::clamp(current.value_or(-1) + step, 0, last);
}

}  // namespace tarnwick::palette
