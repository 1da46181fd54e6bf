/*
 * Lists folders from disk into sorted nodes and keeps a loaded tree in step with later changes.
 * list() builds parentless nodes, and setChildren() links them to their folder; loadChildren() and
 * refreshLoaded() both go through the two. Whether children holds a value tells a loaded folder,
 * even an empty one, from one never opened, and the refresh goes only into loaded ones.
 */
#include "Tarnwick/Core/Editor/FileTreeNode.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <map>

#include <dirent.h>
#include <sys/stat.h>

namespace tarnwick {

const std::set<std::string>& fileTreeHiddenNames() {
    static const std::set<std::string> names{".git", ".DS_Store"};
    return names;
}

int fileTreeCompareNames(const std::string& a, const std::string& b) {
    // Built once per thread, so a later change of the user's locale is not picked up. Numeric mode
    // puts "file2" before "file10".
    thread_local QCollator collator = [] {
        // The C locale compares code points, digits and case included.
        const QLocale user;
        QCollator c{user.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : user};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b));
}

std::vector<std::shared_ptr<FileTreeNode>> FileTreeNode::list(const std::string& dir) {
    std::vector<std::shared_ptr<FileTreeNode>> nodes;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return nodes;
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || fileTreeHiddenNames().count(name)) continue;
        const std::string path = prefix + name;
        struct stat own {};
        // Vanished since the listing: left out.
        if (::lstat(path.c_str(), &own) != 0) continue;
        const bool isLink = S_ISLNK(own.st_mode);
        bool isDir = S_ISDIR(own.st_mode);
        if (isLink) {
            struct stat target {};
            // A link to a folder counts as a folder for sorting, though isRealFolder() keeps it
            // from being expanded. A dangling link fails stat and is listed as a file.
            isDir = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        nodes.push_back(std::make_shared<FileTreeNode>(name, path, isDir, isLink));
    }
    ::closedir(d);
    // Names that differ only in case can compare equal; the stable sort then leaves them in the
    // order readdir gave.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        if (a->isDir != b->isDir) return a->isDir;
        return fileTreeCompareNames(a->name, b->name) < 0;
    });
    return nodes;
}

void FileTreeNode::setChildren(std::vector<std::shared_ptr<FileTreeNode>> nodes) {
    for (auto& n : nodes) n->parent = this;
    children = std::move(nodes);
}

void FileTreeNode::loadChildren() {
    // A folder that could not be listed gets an empty list and counts as loaded, so only
    // refreshLoaded() reads it again.
    if (isRealFolder() && !children) setChildren(list(path));
}

void FileTreeNode::refreshLoaded() {
    if (!isRealFolder() || !children) return;
    std::map<std::string, std::shared_ptr<FileTreeNode>> current;
    // Placeholders stay out of the map, so a refresh drops them.
    for (const auto& c : *children)
        if (!c->isSynthetic) current.emplace(c->name, c);
    auto fresh = list(path);
    for (auto& node : fresh) {
        auto it = current.find(node->name);
        // A kept node brings its loaded children along. If a file became a folder under the same
        // name, the fresh node stays, with nothing loaded.
        if (it != current.end() && it->second->isDir == node->isDir && it->second->isSymlink == node->isSymlink)
            node = it->second;
    }
    setChildren(std::move(fresh));
    for (const auto& c : *children) c->refreshLoaded();
}

void FileTreeNode::rewriteChildPaths() {
    if (!children) return;
    for (const auto& c : *children) {
        // Parents come before their children, since each path is built from the one just rewritten
        // above it. This node's path, and the name of any renamed child, must be current
        // beforehand.
        c->path = (path.ends_with('/') ? path : path + "/") + c->name;
        c->rewriteChildPaths();
    }
}

int FileTreeNode::indexOf(const FileTreeNode* child) const {
    if (!children) return -1;
    for (std::size_t i = 0; i < children->size(); ++i)
        if ((*children)[i].get() == child) return static_cast<int>(i);
    return -1;
}

}  // namespace tarnwick
