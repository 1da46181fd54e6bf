/*
 * Holds the decisions behind a pane's floating buttons as functions of plain values: where the
 * buttons stack and their colours, which folder and editor a flip uses, how closely a browser
 * belongs to a pane, and which local port a URL names. Only the folder helpers touch the file
 * system, and they report errors through return values instead of throwing.
 */
#include "Tarnwick/Core/Panes/PaneButtonRules.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tarnwick::panes {

std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    // A path that cannot be resolved, for instance because it no longer exists, comes back as
    // given, so callers still have to check it.
    return ec ? path : canonical.string();
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

ColumnAnchors columnAnchors(ColumnVisibility v) {
    ColumnAnchors a;
    a.git = v.tree ? ColumnAnchor::tree : ColumnAnchor::header;
    a.wide = v.git ? ColumnAnchor::git : v.tree ? ColumnAnchor::tree : ColumnAnchor::header;
    // Each button hangs under the nearest visible column before it, so without the wide column the
    // code button takes the anchor the wide one has. With only the tree visible, git, wide and
    // code all anchor to the tree.
    a.code = v.wide ? ColumnAnchor::wide : a.wide;
    return a;
}

ColumnTops columnTops(ColumnVisibility visible, int headerBottom) {
    const ColumnAnchors a = columnAnchors(visible);
    ColumnTops t;
    t.tree = headerBottom + floatingButtonGap;
    const auto below = [&](ColumnAnchor anchor) {
        const int over = anchor == ColumnAnchor::header ? headerBottom
                         : anchor == ColumnAnchor::tree ? t.tree + floatingButtonSide
                         : anchor == ColumnAnchor::git  ? t.git + floatingButtonSide
                                                        : t.wide + floatingButtonSide;
        return over + floatingButtonGap;
    };
    // The order matters: `below` reads t.git and t.wide, so each must be set before a later button
    // can anchor to it.
    t.git = below(a.git);
    t.wide = below(a.wide);
    t.code = below(a.code);
    return t;
}

ButtonColours floatingButtonColours(bool active, bool lightTheme) {
    if (active) return {{10, 132, 255, 0.85}, {10, 132, 255, 0.9}};
    if (lightTheme) return {{0, 0, 0, 0.104}, {0, 0, 0, 0.156}};
    return {{255, 255, 255, 0.08}, {255, 255, 255, 0.12}};
}

Rgba floatingIconColour(bool lightTheme) { return lightTheme ? Rgba{0, 0, 0, 0.55} : Rgba{255, 255, 255, 1}; }

std::string flipRoot(const std::optional<std::string>& cwd, const std::string& home) {
    const std::string path = resolvedPath(cwd && !cwd->empty() ? *cwd : home);
    // A folder that has gone away falls back to home, just as a missing or empty one does.
    return isFolder(path) ? path : resolvedPath(home);
}

FlipPlan planFlipOn(const FlipEditorState& editor, const std::string& root, int editorsOpen) {
    FlipPlan plan;
    bool have = editor.exists;
    // An editor on another root is replaced only when it has nothing unsaved; with unsaved work it
    // is kept and reused despite the different root.
    if (have && editor.root != root && !editor.unsaved) {
        plan.dropOldEditor = true;
        have = false;
    }
    // Reusing an editor never meets the limit; a dropped one no longer
    // counts among the open ones.
    if (!have && editorsOpen - (plan.dropOldEditor ? 1 : 0) >= maxCodeEditors) {
        plan.refused = true;
        return plan;
    }
    plan.installEditor = !have;
    return plan;
}

std::optional<std::string> restoredFlipRoot(const std::string& root, bool hasDrafts, const std::string& home) {
    if (isFolder(root)) return root;
    // Drafts keep the flip alive on the home folder when its root is gone; without drafts there is
    // nothing to restore.
    if (hasDrafts) return resolvedPath(home);
    return std::nullopt;
}

bool isSVGPath(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    // The extension includes its dot, so "a.SVG" passes this check and matches once lowered. A
    // file named just ".svg" has no extension and is not matched.
    if (ext.size() != 4) return false;
    std::string lower;
    std::transform(ext.begin(), ext.end(), std::back_inserter(lower),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == ".svg";
}

int pointingRank(const PointingFields& browser, const std::string& candidateID,
                 const std::optional<std::string>& candidateToken) {
    // Tested from the strongest tie to the weakest, so a browser matching in several ways gets the
    // lowest rank; 3 means no tie.
    if (browser.originID && *browser.originID == candidateID) return 0;
    if (browser.owner && (*browser.owner == candidateID || (candidateToken && *browser.owner == *candidateToken)))
        return 1;
    if (browser.choiceID && *browser.choiceID == candidateID) return 2;
    return 3;
}

std::optional<std::uint16_t> localPreviewPort(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid()) return std::nullopt;
    const QString host = u.host().toLower();
    if (host != QStringLiteral("localhost") && host != QStringLiteral("127.0.0.1")) return std::nullopt;
    const int fallback = u.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int port = u.port(fallback);
    if (port < 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace tarnwick::panes
