#pragma once
// The left column of a code editor pane: its root folder as a lazily loaded
// tree with a search box above it whose hits replace the tree while a search
// shows. A click opens a file or folds a folder; the context menu and three
// keys create, rename, trash, reveal and copy entries; names are typed in
// place in the row (one edit session at a time, failures shown under the
// field while it stays open); the tree follows the disk through a watcher
// and a debounced refresh. Opening goes to `onOpenFile`, changes to the
// folder through `fileOps` so that open documents follow. Main thread only.

#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Editor/FileTreeFS.h"
#include "Tarnwick/Core/Editor/FileTreeNode.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;

namespace tarnwick {

class FSEventsWatcher;
class FileTreeModel;

class FileTreeOutlineView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    std::function<void()> onReturnKey;
    std::function<void()> onRenameKey;
    std::function<void()> onTrashKey;
    std::function<void(const QPoint&)> onContextMenu;
    bool lastClickOnBranch() const { return lastClickOnBranch_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool lastClickOnBranch_ = false;
};

class FileTreeSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int refreshDelayMs = 300;

    enum class MenuEntry {
        newFile,
        newFolder,
        reveal,
        copyPath,
        copyRelativePath,
        rename,
        moveToTrash,
        collapseAll,
        refresh
    };

    struct EditSession {
        bool creating = false;
        FileTreeNode* parent = nullptr;  // creating: nullptr is the root
        std::shared_ptr<FileTreeNode> node;
        bool directory = false;
    };

    explicit FileTreeSidebar(const std::string& rootPath, QWidget* parent = nullptr);
    ~FileTreeSidebar() override;

    const std::string& rootPath() const { return rootPath_; }
    std::function<void(const std::string&)> onOpenFile;
    FileTreeFileOperations* fileOps = nullptr;  // the owner, which outlives the sidebar

    void syncSelection(const std::optional<std::string>& path);
    void retheme();
    void shutdown();

    // --- Tree
    void open(FileTreeNode* node);
    void revealCore(const std::string& path);
    void scheduleRefresh();
    void refreshNow();
    void collapseAll();
    FileTreeNode* selectedNode() const;
    FileTreeNode* menuTargetNode() const;

    // --- Menu: states follow the row under the pointer (none: the selection).
    void prepareMenu(const QModelIndex& clicked);
    QAction* menuAction(MenuEntry entry) const;
    void copyPath(bool relative);
    static std::string relativePath(const std::string& path, const std::string& root);

    // --- Edit sessions
    void beginCreate(bool directory);
    FileTreeNode* creationParent() const;
    void beginRename(FileTreeNode* node);
    void commitEditSession(const QString& text);
    void cancelEditSession();
    void requestTrash(FileTreeNode* node);
    const std::optional<EditSession>& editSession() const { return editSession_; }
    QLineEdit* editField() const { return editField_; }
    QString editError() const;

    // --- Search
    void scheduleSearch();
    void runSearch();
    void clearSearch();
    bool searching() const;

    // --- Views and test hooks
    FileTreeOutlineView* outline() const { return outline_; }
    FileTreeModel* model() const { return model_; }
    QLineEdit* searchField() const { return searchField_; }
    FSEventsWatcher* watcher() const { return watcher_.get(); }
    // Stand-ins a test hands in: the trash question (true moves) and the
    // warning after a failed trash.
    std::function<bool(const QString& title, const QString& informative)> confirmTrash;
    std::function<void(const QString& message)> warn;
    // Called after every applied search result.
    std::function<void()> onSearchApplied;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void rowClicked(const QModelIndex& index);
    void folderExpanded(const QModelIndex& index);
    void beginEditing(FileTreeNode* node, bool preselectStem);
    void endEditSession(FileTreeNode* node);
    void closeSession();
    void keepEditing(const QString& error);
    void showEditError(const QString& message);
    void hideEditError();
    void applySearchBorder(bool editing);
    void selectNode(const FileTreeNode* node);

    std::string rootPath_;
    FileTreeModel* model_ = nullptr;
    FileTreeOutlineView* outline_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<std::pair<MenuEntry, QAction*>> actions_;
    std::shared_ptr<FileTreeNode> menuTarget_;
    std::unique_ptr<FSEventsWatcher> watcher_;
    QTimer* refreshTimer_ = nullptr;
    QTimer* searchDebounce_ = nullptr;
    int searchGeneration_ = 0;
    std::optional<EditSession> editSession_;
    QLineEdit* editField_ = nullptr;
    // Where the field sits in the outline: the view must be told when it goes.
    QPersistentModelIndex editIndex_;
    QWidget* editErrorPopover_ = nullptr;
    QLabel* editErrorLabel_ = nullptr;
    bool pendingRefreshAfterEdit_ = false;
    bool committing_ = false;
    bool restoringExpansion_ = false;
    bool searchEditing_ = false;
    bool shutDown_ = false;
};

}  // namespace tarnwick
