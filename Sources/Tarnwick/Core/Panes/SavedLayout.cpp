/*
 * Builds, compares and walks the saved split tree, and screens single saved values before they are
 * stored or used again. The tree functions recurse through the two children of a split until they
 * reach a pane; paneCwds builds on leaves, so both give the same order. The screening functions
 * keep no state and answer with none, or with the home folder, when a value does not pass.
 */
#include "Tarnwick/Core/Panes/SavedLayout.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>

#include <QString>
#include <QUrl>

#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace tarnwick::panes {

namespace {

bool isTrue(const std::optional<bool>& flag) { return flag.value_or(false); }

}  // namespace

// Written by hand because a default comparison would compare the child pointers. Two children
// match when they are the same object, both null, or equal in content, which recurses through
// SavedLayout's own equality.
bool SavedLayout::Split::operator==(const Split& other) const {
    auto same = [](const std::shared_ptr<const SavedLayout>& a, const std::shared_ptr<const SavedLayout>& b) {
        return a == b || (a && b && *a == *b);
    };
    return vertical == other.vertical && ratio == other.ratio && same(first, other.first) &&
           same(second, other.second);
}

SavedLayout SavedLayout::split(bool vertical, double ratio, SavedLayout first, SavedLayout second) {
    Split s;
    s.vertical = vertical;
    s.ratio = ratio;
    s.first = std::make_shared<const SavedLayout>(std::move(first));
    s.second = std::make_shared<const SavedLayout>(std::move(second));
    return SavedLayout{std::move(s)};
}

SavedLayout::Kind leafKind(const SavedLayout::Pane& p) {
    if (isTrue(p.code)) return SavedLayout::Kind::code;
    if (isTrue(p.markdown)) return SavedLayout::Kind::markdown;
    if (isTrue(p.browser)) return SavedLayout::Kind::browser;
    if (isTrue(p.tree)) return SavedLayout::Kind::tree;
    if (isTrue(p.git)) return SavedLayout::Kind::git;
    return SavedLayout::Kind::terminal;
}

bool SavedLayout::isStructurallyValid() const {
    if (const Split* s = splitNode()) {
        // std::isfinite and the comparisons also treat -0.0 as 0.
        if (!std::isfinite(s->ratio) || s->ratio < 0 || s->ratio > 1) return false;
        // A split needs both children, and one invalid leaf anywhere below makes the whole tree
        // invalid.
        return s->first && s->second && s->first->isStructurallyValid() && s->second->isStructurallyValid();
    }
    const Pane& p = *pane();
    // Counts the flags that are true: tree and git together give 2 and are refused, while 0 means
    // a terminal.
    const int kinds = isTrue(p.tree) + isTrue(p.git) + isTrue(p.browser) + isTrue(p.markdown) + isTrue(p.code);
    if (kinds > 1) return false;
    if (isTrue(p.markdown)) return p.markdownPath || p.markdownDraft;
    if (isTrue(p.code)) return p.codeRoot.has_value();
    // A git pane needs its repo unless cwd, name or keeper is set; a terminal needs one of those
    // three.
    return isTrue(p.tree) || (isTrue(p.git) && p.gitRepo) || isTrue(p.browser) || p.cwd || p.name || p.keeper;
}

std::vector<const SavedLayout::Pane*> SavedLayout::leaves() const {
    std::vector<const Pane*> out;
    if (const Split* s = splitNode()) {
        for (const auto& child : {s->first, s->second})
            if (child) {
                // The collected pointers lead into the children this layout holds, so they must
                // not outlive the tree.
                auto below = child->leaves();
                out.insert(out.end(), below.begin(), below.end());
            }
        return out;
    }
    out.push_back(pane());
    return out;
}

std::vector<std::optional<std::string>> SavedLayout::paneCwds() const {
    std::vector<std::optional<std::string>> out;
    for (const Pane* p : leaves()) out.push_back(p->cwd);
    return out;
}

int SavedLayout::depth() const {
    const Split* s = splitNode();
    if (!s) return 1;
    // A lone pane has depth 1 and a split of two panes 2; a null child counts as 0.
    return 1 + std::max(s->first ? s->first->depth() : 0, s->second ? s->second->depth() : 0);
}

std::optional<std::string> persistableBrowserURL(const std::optional<std::string>& url, bool agentOwned) {
    if (!url || url->empty()) return std::nullopt;
    // The person's own addresses are theirs to keep, tokens and all.
    if (!agentOwned || !SecretGuard::suspectsSecret(*url)) return url;
    // An agent's: query and fragment are where tokens travel; a secret left
    // in the rest keeps the whole address out.
    QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
    // An address that strict parsing refuses cannot be split into parts, so nothing of it is kept.
    if (!parsed.isValid()) return std::nullopt;
    parsed.setQuery(QString());
    parsed.setFragment(QString());
    const std::string stripped = parsed.toString().toStdString();
    if (SecretGuard::suspectsSecret(stripped)) return std::nullopt;
    return stripped;
}

std::optional<std::string> trustedKeeperID(const std::optional<std::string>& keeper) {
    if (!keeper || !keeperproto::isValidSessionID(*keeper)) return std::nullopt;
    return keeper;
}

std::string trustedFolder(const std::optional<std::string>& folder, const std::string& home) {
    if (!folder || folder->empty() || folder->front() != '/') return home;
    // stat follows symbolic links, so a link to a directory is accepted as the folder.
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return home;
    return *folder;
}

std::optional<std::string> trustedPaneID(const std::optional<std::string>& id) {
    if (!id || id->empty() || id->size() > 64) return std::nullopt;
    // The unsigned type matters: isalnum is undefined for the negative values a plain char can
    // hold.
    for (unsigned char c : *id)
        if (!std::isalnum(c) && c != '-') return std::nullopt;
    return id;
}

}  // namespace tarnwick::panes
