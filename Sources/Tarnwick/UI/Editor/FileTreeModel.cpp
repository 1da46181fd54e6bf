/*
 * Presents a folder tree to Qt's item views, or a flat list of hits while search results are set;
 * most methods branch on which of the two is active. An index carries a raw pointer to its node,
 * and the nodes are owned by their parents' child lists or by the result list, so changes to
 * either must be announced between the matching begin and end calls. The root has no index of its
 * own: an invalid index stands for it. A folder's children are absent until it is listed, which is
 * different from an empty list and drives the lazy loading.
 */
#include "Tarnwick/UI/Editor/FileTreeModel.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QSize>
#include <QStyle>

#include <algorithm>
#include <map>

#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Editor/EditorLook.h"

namespace tarnwick {

namespace {

using editorlook::lastComponent;

}  // namespace

FileTreeModel::FileTreeModel(const std::string& rootPath, QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_shared<FileTreeNode>(lastComponent(rootPath), rootPath, true, false)) {
    root_->loadChildren();
}

FileTreeNode* FileTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<FileTreeNode*>(index.internalPointer()) : nullptr;
}

// Turns the invalid index into the root, so callers need no special case for top-level rows.
FileTreeNode* FileTreeModel::container(const QModelIndex& parent) const {
    FileTreeNode* n = node(parent);
    return n ? n : root_.get();
}

// An invalid result means either the root or a node that is not shown, and callers cannot tell the
// two apart. During a search only the hits have indexes, numbered by their place in the list.
QModelIndex FileTreeModel::indexOf(const FileTreeNode* n) const {
    if (!n || n == root_.get()) return {};
    if (searchResults_) {
        for (std::size_t i = 0; i < searchResults_->size(); ++i)
            if ((*searchResults_)[i].get() == n) return createIndex(int(i), 0, (*searchResults_)[i].get());
        return {};
    }
    if (!n->parent) return {};
    const int row = n->parent->indexOf(n);
    if (row < 0) return {};
    // The node must hang in this tree, not in a detached subtree.
    for (const FileTreeNode* up = n->parent; up != root_.get(); up = up->parent)
        if (!up || !up->parent || up->parent->indexOf(up) < 0) return {};
    return createIndex(row, 0, const_cast<FileTreeNode*>(n));
}

// Looks in the parent's child list first and then among the hits, since a hit need not hang in the
// loaded tree. The result is null when neither holds the node.
std::shared_ptr<FileTreeNode> FileTreeModel::shared(const FileTreeNode* n) const {
    if (!n) return nullptr;
    if (n == root_.get()) return root_;
    if (n->parent && n->parent->children) {
        const int row = n->parent->indexOf(n);
        if (row >= 0) return (*n->parent->children)[row];
    }
    if (searchResults_)
        for (const auto& r : *searchResults_)
            if (r.get() == n) return r;
    return nullptr;
}

// A full reset is needed because rows and parents all change meaning between the two modes. An
// empty list still counts as a search, with no rows; only nullopt brings the tree back.
void FileTreeModel::setSearchResults(std::optional<std::vector<std::shared_ptr<FileTreeNode>>> results) {
    beginResetModel();
    searchResults_ = std::move(results);
    endResetModel();
}

// The folder is listed first, so that the placeholder joins its real entries and a later fetchMore
// finds the children present and leaves them alone. The emplace covers a folder that still has no
// list after loading.
void FileTreeModel::insertPlaceholder(FileTreeNode& parentNode, std::shared_ptr<FileTreeNode> placeholder) {
    parentNode.loadChildren();
    if (!parentNode.children) parentNode.children.emplace();
    beginInsertRows(indexOf(&parentNode), 0, 0);
    placeholder->parent = &parentNode;
    parentNode.children->insert(parentNode.children->begin(), std::move(placeholder));
    endInsertRows();
}

void FileTreeModel::removeNode(const FileTreeNode* n) {
    const QModelIndex index = indexOf(n);
    if (!index.isValid()) return;
    // Read before the erase, which can free n if the list held its last reference.
    FileTreeNode* parentNode = n->parent;
    beginRemoveRows(index.parent(), index.row(), index.row());
    parentNode->children->erase(parentNode->children->begin() + index.row());
    endRemoveRows();
}

void FileTreeModel::nodeChanged(const FileTreeNode* n) {
    const QModelIndex index = indexOf(n);
    if (index.isValid()) Q_EMIT dataChanged(index, index);
}

// A reset rather than single row changes, as re-listing can add and remove rows at many levels.
// Views lose their indexes and must find nodes again through indexOf.
void FileTreeModel::refresh() {
    beginResetModel();
    root_->refreshLoaded();
    endResetModel();
}

// No dataChanged goes out, so rows already drawn keep their colour until the view repaints.
void FileTreeModel::setEntryColours(QColor name, QColor folder) {
    nameColour_ = name;
    folderColour_ = folder;
}

QIcon FileTreeModel::icon(const FileTreeNode& n) {
    static std::map<std::string, QIcon> cache;
    // Folders share the key "/dir", which no extension can equal because a file name cannot hold a
    // slash.
    const std::string key = n.isDir ? "/dir" : EditorFileClassification::extensionOf(n.name);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QIcon icon;
    if (n.isDir) {
        icon = QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    } else {
        static const QMimeDatabase mimes;
        // The type is found from a made-up name such as "x.md", matched by extension alone, so no
        // file is opened. A name without an extension gets the generic binary type.
        const QMimeType type = key.empty() ? mimes.mimeTypeForName(QStringLiteral("application/octet-stream"))
                                           : mimes.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(key),
                                                                   QMimeDatabase::MatchExtension);
        // Falls back step by step: the theme's icon for the exact type, the theme's icon for its
        // general class, then the style's plain file icon.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    cache.emplace(key, icon);
    return icon;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (searchResults_) {
        // Hits have no children, so a valid parent gives nothing during a search.
        if (parent.isValid() || row >= int(searchResults_->size())) return {};
        return createIndex(row, 0, (*searchResults_)[row].get());
    }
    FileTreeNode* c = container(parent);
    if (!c->children || row >= int(c->children->size())) return {};
    return createIndex(row, 0, (*c->children)[row].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    FileTreeNode* n = node(child);
    // Top-level rows and hits both report an invalid parent. This must agree with index, or views
    // lose their way in the tree.
    if (!n || searchResults_ || !n->parent || n->parent == root_.get()) return {};
    return indexOf(n->parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only the first column has children. A folder not yet listed counts 0 rows
    // until fetchMore fills it.
    if (parent.column() > 0) return 0;
    if (searchResults_) return parent.isValid() ? 0 : int(searchResults_->size());
    const FileTreeNode* c = container(parent);
    return c->children ? int(c->children->size()) : 0;
}

int FileTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A folder not yet listed claims to have children, so the view shows it as expandable without
// reading the disk. Once listed, it answers by what was found.
bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return rowCount(parent) > 0;
    if (searchResults_) return false;
    const FileTreeNode* n = node(parent);
    return n->isRealFolder() && (!n->children || !n->children->empty());
}

bool FileTreeModel::canFetchMore(const QModelIndex& parent) const {
    if (searchResults_) return false;
    const FileTreeNode* c = container(parent);
    return c->isRealFolder() && !c->children;
}

void FileTreeModel::fetchMore(const QModelIndex& parent) {
    FileTreeNode* c = container(parent);
    if (!c->isRealFolder() || c->children) return;
    // Set before the rows are announced, so a slot on the insert signal can already take it. It is
    // set for an empty folder too.
    justFetched_ = c;
    auto nodes = FileTreeNode::list(c->path);
    // The listing is read before anything is announced because the row range must be known first.
    // Three entries are announced as rows 0 to 2; none would give 0 to -1, which is not a valid
    // range, so no insert is signalled.
    if (nodes.empty()) {
        c->setChildren({});
        return;
    }
    beginInsertRows(parent, 0, int(nodes.size()) - 1);
    c->setChildren(std::move(nodes));
    endInsertRows();
}

QString FileTreeModel::relativeFolder(const FileTreeNode& n) const {
    // The closing slash keeps a root of "/p" from matching "/p2/a". Under "/p", "/p/src/ui/a.cpp"
    // gives "src/ui" and "/p/a.cpp" gives an empty string. A path outside the root keeps its full
    // folder.
    const std::string prefix = root_->path.ends_with('/') ? root_->path : root_->path + "/";
    std::string rel = n.path.starts_with(prefix) ? n.path.substr(prefix.size()) : n.path;
    const auto slash = rel.find_last_of('/');
    return slash == std::string::npos ? QString() : QString::fromStdString(rel.substr(0, slash));
}

// The tooltip and the folder are given only during a search, where the tree no longer shows a
// file's place. An unset colour gives an empty value, so the view uses its own, and the width of
// -1 leaves only the height fixed.
QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    const FileTreeNode* n = node(index);
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromStdString(n->name);
        case Qt::DecorationRole: return icon(*n);
        case Qt::ToolTipRole:
            return searchResults_ ? QVariant(plainToolTip(QString::fromStdString(n->path))) : QVariant();
        case Qt::ForegroundRole: return nameColour_.isValid() ? QVariant(nameColour_) : QVariant();
        case Qt::SizeHintRole: return QSize(-1, rowHeight);
        case folderRole: return searchResults_ ? QVariant(relativeFolder(*n)) : QVariant();
        default: return {};
    }
}

// Items are not editable through the view, although data answers the edit role.
Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tarnwick
