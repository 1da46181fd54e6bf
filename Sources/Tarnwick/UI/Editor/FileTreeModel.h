#pragma once
// The item model under the code editor's file tree: FileTreeNodes as rows,
// folders listed when first shown (canFetchMore/fetchMore), or while a search
// shows, a flat list of hits. Rows are 22 high; icons come from the icon
// theme by file type, once per type for the whole process. Main thread only.

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Editor/FileTreeNode.h"

namespace tarnwick {

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    enum Role { folderRole = Qt::UserRole + 1 };

    explicit FileTreeModel(const std::string& rootPath, QObject* parent = nullptr);

    FileTreeNode& root() const { return *root_; }
    const std::string& rootPath() const { return root_->path; }
    FileTreeNode* node(const QModelIndex& index) const;
    QModelIndex indexOf(const FileTreeNode* node) const;
    // The node behind a pointer, kept alive by the caller while the tree changes.
    std::shared_ptr<FileTreeNode> shared(const FileTreeNode* node) const;

    bool searching() const { return searchResults_.has_value(); }
    const std::optional<std::vector<std::shared_ptr<FileTreeNode>>>& searchResults() const { return searchResults_; }
    void setSearchResults(std::optional<std::vector<std::shared_ptr<FileTreeNode>>> results);

    // Edits of the tree the sidebar makes; each tells the views.
    void insertPlaceholder(FileTreeNode& container, std::shared_ptr<FileTreeNode> placeholder);
    void removeNode(const FileTreeNode* node);
    void nodeChanged(const FileTreeNode* node);
    // Re-lists the loaded tree; nodes of entries that still exist stay.
    void refresh();
    void setEntryColours(QColor name, QColor folder);

    static QIcon icon(const FileTreeNode& node);
    // The folder whose first listing the last fetch made, once.
    const FileTreeNode* takeJustFetched() { return std::exchange(justFetched_, nullptr); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    FileTreeNode* container(const QModelIndex& parent) const;
    QString relativeFolder(const FileTreeNode& node) const;

    std::shared_ptr<FileTreeNode> root_;
    std::optional<std::vector<std::shared_ptr<FileTreeNode>>> searchResults_;
    const FileTreeNode* justFetched_ = nullptr;
    QColor nameColour_;
    QColor folderColour_;
};

}  // namespace tarnwick
