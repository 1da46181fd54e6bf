#pragma once
// A tab's split tree as it is saved across restarts: a pane leaf or a split
// of two layouts. Values only: built for one save, or decoded at launch and
// dropped once the tab is rebuilt. The JSON form is in SavedLayoutJSON.h.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::panes {

struct SavedLayout {
    // One pane. Flags are true or absent; the writer never writes false.
    struct Pane {
        std::optional<std::string> cwd, name, keeper;
        std::optional<bool> agent;
        std::optional<std::string> token, paneId;
        std::optional<bool> tree;
        std::optional<std::string> treeSource;
        std::optional<bool> git;
        std::optional<std::string> gitRepo;
        std::optional<bool> browser;
        std::optional<std::string> browserURL, browserDevice;
        std::optional<bool> markdown;
        std::optional<std::string> markdownPath, markdownDraft, browserStrokes;
        std::optional<bool> wide, code;
        std::optional<std::string> codeRoot;
        std::optional<std::vector<std::string>> codeOpen;
        std::optional<std::string> codeActivePath;
        std::optional<std::map<std::string, std::string>> codeDrafts;
        std::optional<bool> codeFlip;
        std::optional<std::vector<std::string>> browserTabs;
        std::optional<long long> browserActive;
        std::optional<std::vector<double>> browserZooms;
        std::optional<std::string> origin;

        bool operator==(const Pane&) const = default;
    };
    // `vertical`: the children side by side, `first` on the left.
    struct Split {
        bool vertical = false;
        // The first child's extent over the split's, along its axis.
        double ratio = 0.5;
        std::shared_ptr<const SavedLayout> first, second;

        bool operator==(const Split& other) const;
    };
    // What a leaf rebuilds as; the first true flag in this order decides.
    enum class Kind { code, markdown, browser, tree, git, terminal };

    std::variant<Pane, Split> node;

    static SavedLayout leaf(Pane pane) { return SavedLayout{std::move(pane)}; }
    static SavedLayout split(bool vertical, double ratio, SavedLayout first, SavedLayout second);

    const Pane* pane() const { return std::get_if<Pane>(&node); }
    const Split* splitNode() const { return std::get_if<Split>(&node); }

    // Ratios finite in [0, 1]; a leaf with at most one kind flag and
    // something to rebuild from.
    bool isStructurallyValid() const;
    // Every leaf's cwd, depth first, first child before second.
    std::vector<std::optional<std::string>> paneCwds() const;
    // Leaves in the same order.
    std::vector<const Pane*> leaves() const;
    // Split levels above the deepest leaf, plus one.
    int depth() const;

    bool operator==(const SavedLayout&) const = default;
};

SavedLayout::Kind leafKind(const SavedLayout::Pane& pane);

// The address a pane's browser may save: none for an empty one; the user's
// own panes keep it whole; an agent's pane loses query and fragment when the
// secret guard suspects the address, and keeps nothing when the rest still
// looks secret.
std::optional<std::string> persistableBrowserURL(const std::optional<std::string>& url, bool agentOwned);

// Saved values are not trusted at restore: a keeper id is 16 lowercase hex
// digits, else none; a folder is an existing absolute directory, else home.
std::optional<std::string> trustedKeeperID(const std::optional<std::string>& keeper);
std::string trustedFolder(const std::optional<std::string>& folder, const std::string& home);
// A pane id of 1 to 64 ASCII letters, digits and hyphens (ids are UUIDs).
std::optional<std::string> trustedPaneID(const std::optional<std::string>& id);

}  // namespace tarnwick::panes
