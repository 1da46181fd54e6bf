#pragma once
// One entry of the code editor's file tree: a folder's listing in the order a
// file browser shows it (folders first, then names in the user's locale with
// digit runs compared by value), children loaded on first use, and a
// re-listing that keeps the node objects of entries that still exist so the
// view finds its rows and selection again. No widgets; main thread only.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// Names a listing never shows.
const std::set<std::string>& fileTreeHiddenNames();

class FileTreeNode {
public:
    FileTreeNode(std::string name, std::string path, bool isDir, bool isSymlink)
        : name(std::move(name)), path(std::move(path)), isDir(isDir), isSymlink(isSymlink) {}

    std::string name;
    std::string path;
    bool isDir = false;
    bool isSymlink = false;
    bool isSynthetic = false;  // a placeholder row for a name being typed
    std::optional<std::vector<std::shared_ptr<FileTreeNode>>> children;
    FileTreeNode* parent = nullptr;  // the node whose children hold this one

    // A folder that may be expanded: links to folders and placeholders never are.
    bool isRealFolder() const { return isDir && !isSymlink && !isSynthetic; }

    // The sorted nodes of a folder's entries; empty when it cannot be listed.
    static std::vector<std::shared_ptr<FileTreeNode>> list(const std::string& dir);
    // Loads the children of a real folder that has none yet.
    void loadChildren();
    void setChildren(std::vector<std::shared_ptr<FileTreeNode>> nodes);
    void refreshLoaded();
    // After `path` changed: every loaded descendant's path from its ancestors.
    void rewriteChildPaths();
    // The index of `child` among the children (by identity), or -1.
    int indexOf(const FileTreeNode* child) const;
};

// Natural order of two names: case-insensitive, digit runs by value, the
// user's locale. Negative, zero or positive like strcmp.
int fileTreeCompareNames(const std::string& a, const std::string& b);

}  // namespace tarnwick
