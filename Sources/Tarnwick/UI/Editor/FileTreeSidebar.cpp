/*
 * Builds a sidebar that shows a folder tree, filters it by name search, and creates, renames and
 * trashes entries in place. Clicks, keys and menu actions arrive as callbacks and end in calls on
 * the model, on fileOps or on onOpenFile. An edit session, a search and a refresh share one model
 * and must not overlap: a refresh during an edit is noted in pendingRefreshAfterEdit_ and made
 * when the session closes, and one during a search is skipped. Search results come from a pool
 * thread and are matched by a generation number, so late ones are dropped.
 */
#include "Tarnwick/UI/Editor/FileTreeSidebar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Editor/FileTreeSearch.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Watch/FSEventsWatcher.h"
#include "Tarnwick/UI/Controls/OverlayScrollStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Desktop/RevealInFileManager.h"
#include "Tarnwick/UI/Editor/EditorLook.h"
#include "Tarnwick/UI/Editor/FileTreeModel.h"

namespace tarnwick {

namespace {

using editorlook::grey;
using editorlook::l10n;
using editorlook::lightTheme;
using editorlook::rgba;

const QColor focusBlue(10, 132, 255);

// A search hit's row: its name, then its folder below the root, smaller and paler.
class FileTreeItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Set by FileTreeSidebar::retheme, since the folder text has a colour of its own that is not
    // taken from the item's palette.
    QColor folderColour;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString folder = index.data(FileTreeModel::folderRole).toString();
        // Ordinary tree rows carry no folder text and take the stock painting; the two-part layout
        // below is for rows that do.
        if (folder.isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString name = opt.text;
        // With its text emptied, the style still draws the rest of the item, and the name and
        // folder are then drawn by hand into the text area.
        opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(QPalette::Text));
        const QString shownName = opt.fontMetrics.elidedText(name, Qt::ElideMiddle, text.width());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shownName);
        // The folder starts after the name as actually shown, elided or not, plus two spaces, and
        // is itself elided into what remains of the row.
        const int used = opt.fontMetrics.horizontalAdvance(shownName + QStringLiteral("  "));
        QFont small = opt.font;
        small.setPointSizeF(10.5);
        painter->setFont(small);
        painter->setPen(folderColour);
        const QRect rest = text.adjusted(used, 0, 0, 0);
        painter->drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(small).elidedText(folder, Qt::ElideMiddle, rest.width()));
        painter->restore();
    }
};

// The name without its last extension: notes.md → notes; .gitignore whole.
int stemLength(const QString& name) {
    // The test is > 0, not >= 0, so a leading dot does not count as the start of an extension. For
    // archive.tar.gz the last dot is at 11, so the stem is archive.tar; with no dot at all the
    // result is -1 and the whole length is returned.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : int(name.size());
}

}  // namespace

// --- Outline

void FileTreeOutlineView::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad arrives with KeypadModifier set; without masking it out, the
    // comparison with NoModifier below would fail for that key.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    // Accepts the event even when no callback is set, so these keys do not reach QTreeView's own
    // handling.
    auto run = [event](const std::function<void()>& f) {
        event->accept();
        if (f) f();
    };
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier)
        return run(onReturnKey);
    if (event->key() == Qt::Key_F2 && mods == Qt::NoModifier) return run(onRenameKey);
    if (event->key() == Qt::Key_Backspace && mods == (Qt::ControlModifier | Qt::ShiftModifier)) return run(onTrashKey);
    QTreeView::keyPressEvent(event);
}

void FileTreeOutlineView::mousePressEvent(QMouseEvent* event) {
    // A press on the fold arrow folds by itself: the click that follows must
    // not fold again.
    const QModelIndex index = indexAt(event->position().toPoint());
    // visualRect starts right of the indentation, so a smaller x means the press fell on the arrow
    // or the indent. With an indentation of 12 and no sideways scrolling, a top-level row starts
    // at x 12 and a press at x 5 counts as the branch. It is recorded before the base class runs,
    // because that may fold rows and move them.
    lastClickOnBranch_ = index.isValid() && event->position().x() < visualRect(index).x();
    QTreeView::mousePressEvent(event);
}

void FileTreeOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu) onContextMenu(event->pos());
    event->accept();
}

// --- Construction

FileTreeSidebar::FileTreeSidebar(const std::string& rootPath, QWidget* parent) : QWidget(parent) {
    // Symbolic links are resolved once here; if that fails, for instance because the folder does
    // not exist, the path is used as given. Later tests for "below the root" compare text against
    // rootPath_, so paths passed in have to be spelled in the same resolved form to match.
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(rootPath, ec);
    rootPath_ = ec ? rootPath : canonical.string();
    // A plain QWidget subclass paints a style sheet background only with this attribute set;
    // retheme relies on it.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("fileTreeSidebar"));

    model_ = new FileTreeModel(rootPath_, this);
    outline_ = new FileTreeOutlineView(this);
    outline_->setModel(model_);
    outline_->setHeaderHidden(true);
    outline_->setIndentation(12);
    outline_->setUniformRowHeights(true);
    // A click already toggles a folder through rowClicked and open; letting the view also react to
    // the double click would toggle it once more.
    outline_->setExpandsOnDoubleClick(false);
    // Renaming uses a line edit placed over the row by beginEditing, so the view must not open an
    // editor of its own.
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline_->setDragEnabled(false);
    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setIconSize(QSize(14, 14));
    outline_->setTextElideMode(Qt::ElideMiddle);
    outline_->setSelectionMode(QAbstractItemView::SingleSelection);
    outline_->setItemDelegate(new FileTreeItemDelegate(outline_));
    applyOverlayScrollerStyle(outline_);
    QPointer<FileTreeSidebar> weak(this);
    outline_->onReturnKey = [weak] {
        if (weak) weak->open(weak->selectedNode());
    };
    outline_->onRenameKey = [weak] {
        if (weak) weak->beginRename(weak->selectedNode());
    };
    outline_->onTrashKey = [weak] {
        if (weak) weak->requestTrash(weak->selectedNode());
    };
    outline_->onContextMenu = [weak](const QPoint& pos) {
        if (!weak) return;
        // The target comes from the row under the pointer, not from the selection, and has to be
        // set before the menu opens because the actions read it.
        weak->prepareMenu(weak->outline_->indexAt(pos));
        weak->menu_->exec(weak->outline_->viewport()->mapToGlobal(pos));
        weak->menuTarget_.reset();
    };
    connect(outline_, &QTreeView::clicked, this, &FileTreeSidebar::rowClicked);
    connect(outline_, &QTreeView::expanded, this, &FileTreeSidebar::folderExpanded);

    searchBox_ = new QWidget(this);
    searchBox_->setObjectName(QStringLiteral("fileTreeSearchBox"));
    searchBox_->setAttribute(Qt::WA_StyledBackground);
    searchBox_->setFixedHeight(20);
    searchField_ = new QLineEdit(searchBox_);
    searchField_->setFrame(false);
    searchField_->setPlaceholderText(l10n("codepane.searchPlaceholder"));
    QFont font = searchField_->font();
    font.setPixelSize(12);
    searchField_->setFont(font);
    searchField_->installEventFilter(this);
    connect(searchField_, &QLineEdit::textChanged, this, &FileTreeSidebar::scheduleSearch);
    auto* boxLayout = new QHBoxLayout(searchBox_);
    boxLayout->setContentsMargins(8, 0, 8, 0);
    boxLayout->addWidget(searchField_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    auto* boxRow = new QHBoxLayout();
    boxRow->setContentsMargins(10, 0, 10, 0);
    boxRow->addWidget(searchBox_);
    column->addLayout(boxRow);
    column->addWidget(outline_);

    // Starting a running QTimer restarts it, so a burst of file events leads to one refresh,
    // refreshDelayMs after the last of them. The search timer works the same way for typing.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(refreshDelayMs);
    connect(refreshTimer_, &QTimer::timeout, this, &FileTreeSidebar::refreshNow);
    searchDebounce_ = new QTimer(this);
    searchDebounce_->setSingleShot(true);
    searchDebounce_->setInterval(FileTreeSearch::debounceMs);
    connect(searchDebounce_, &QTimer::timeout, this, &FileTreeSidebar::runSearch);

    buildMenu();
    watcher_ = std::make_unique<FSEventsWatcher>([weak] {
        if (weak) weak->scheduleRefresh();
    });
    watcher_->watch({rootPath_});
    // Comes last because it styles the outline, its delegate, the model and the search box, and
    // then calls refreshNow, so all of these must exist.
    retheme();
}

FileTreeSidebar::~FileTreeSidebar() { shutdown(); }

// May be called early by the owner and again by the destructor; the second call does nothing. Once
// shutDown_ is set, scheduleRefresh and scheduleSearch no longer start their timers.
void FileTreeSidebar::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (watcher_) watcher_->watch({});
    refreshTimer_->stop();
    searchDebounce_->stop();
    // A scan still running on the pool now carries an outdated number, so its results are
    // discarded when they arrive.
    ++searchGeneration_;
    hideEditError();
}

// Ends in a refresh, which would pull the row out from under an open edit field, so during an edit
// the whole call is postponed. The same flag serves postponed refreshes: closing the session runs
// retheme, which covers both.
void FileTreeSidebar::retheme() {
    if (editSession_) {
        pendingRefreshAfterEdit_ = true;
        return;
    }
    const bool light = lightTheme();
    const QColor background = light ? QColor(255, 255, 255) : QColor(36, 36, 40);
    const QColor nameColour = grey(!light, light ? 0.85 : 0.92);
    const QColor folderColour = grey(!light, light ? 0.38 : 0.40);
    setStyleSheet(QStringLiteral("#fileTreeSidebar { background: %1; }").arg(background.name()));
    outline_->setStyleSheet(QStringLiteral("QTreeView { background: transparent; color: %1; }").arg(rgba(nameColour)));
    // The cast holds because the constructor installs this delegate and nothing here replaces it.
    static_cast<FileTreeItemDelegate*>(outline_->itemDelegate())->folderColour = folderColour;
    model_->setEntryColours(nameColour, folderColour);
    applySearchBorder(searchEditing_);
    refreshNow();
}

// Keeps the focus state in searchEditing_ so that retheme can redraw the border in new colours
// without changing how the field looks as focused or unfocused.
void FileTreeSidebar::applySearchBorder(bool editing) {
    searchEditing_ = editing;
    const bool light = lightTheme();
    const QColor box = light ? QColor(255, 255, 255) : QColor(44, 44, 48);
    const QColor border = editing ? focusBlue : grey(!light, light ? 0.182 : 0.14);
    searchBox_->setStyleSheet(QStringLiteral("#fileTreeSearchBox { background: %1; border: 1px solid %2; "
                                             "border-radius: 5px; } QLineEdit { background: transparent; }")
                                  .arg(box.name(), rgba(border)));
}

// --- Menu

void FileTreeSidebar::buildMenu() {
    menu_ = new QMenu(this);
    // Records each action beside its MenuEntry, which is how prepareMenu and menuAction find it
    // again.
    auto add = [this](MenuEntry entry, const char* key, auto slot, QKeySequence shortcut = {}) {
        QAction* action = menu_->addAction(l10n(key));
        connect(action, &QAction::triggered, this, slot);
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        // Shown only: the outline's own key handling runs them.
        action->setShortcutContext(Qt::WidgetShortcut);
        actions_.emplace_back(entry, action);
    };
    add(MenuEntry::newFile, "codepane.newFile", [this] { beginCreate(false); });
    add(MenuEntry::newFolder, "codepane.newFolder", [this] { beginCreate(true); });
    menu_->addSeparator();
    add(MenuEntry::reveal, "codepane.revealInFinder", [this] {
        if (FileTreeNode* n = menuTargetNode(); n && !n->isSynthetic) revealInFileManager(n->path);
    });
    add(MenuEntry::copyPath, "codepane.copyPath", [this] { copyPath(false); });
    add(MenuEntry::copyRelativePath, "codepane.copyRelativePath", [this] { copyPath(true); });
    menu_->addSeparator();
    add(
        MenuEntry::rename, "codepane.rename", [this] { beginRename(menuTargetNode()); }, QKeySequence(Qt::Key_F2));
    add(
        MenuEntry::moveToTrash, "codepane.moveToTrash", [this] { requestTrash(menuTargetNode()); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    menu_->addSeparator();
    add(MenuEntry::collapseAll, "codepane.collapseAll", [this] { collapseAll(); });
    add(MenuEntry::refresh, "codepane.refresh", [this] { refreshNow(); });
}

// Gives null for an entry that buildMenu did not add.
QAction* FileTreeSidebar::menuAction(MenuEntry entry) const {
    for (const auto& [e, action] : actions_)
        if (e == entry) return action;
    return nullptr;
}

void FileTreeSidebar::prepareMenu(const QModelIndex& clicked) {
    // Holds a shared pointer, so the node outlives a refresh that happens while the menu is open.
    menuTarget_ = model_->shared(model_->node(clicked));
    const FileTreeNode* target = menuTargetNode();
    const bool hasTarget = target && !target->isSynthetic;
    // In search mode creating, renaming, trashing, folding and refreshing are off, while reveal
    // and the copy actions still work on a hit. During an edit session the final test disables all
    // entries.
    const bool treeMode = !searching();
    for (const auto& [entry, action] : actions_) {
        bool enabled = true;
        switch (entry) {
            case MenuEntry::newFile:
            case MenuEntry::newFolder:
            case MenuEntry::collapseAll:
            case MenuEntry::refresh: enabled = treeMode; break;
            case MenuEntry::rename:
            case MenuEntry::moveToTrash: enabled = treeMode && hasTarget; break;
            case MenuEntry::reveal:
            case MenuEntry::copyPath:
            case MenuEntry::copyRelativePath: enabled = hasTarget; break;
        }
        action->setEnabled(enabled && !editSession_);
    }
}

FileTreeNode* FileTreeSidebar::selectedNode() const {
    const auto rows = outline_->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_->node(rows.first());
}

// With no menu target the selected row stands in, so callers must still expect null when nothing
// is selected.
FileTreeNode* FileTreeSidebar::menuTargetNode() const { return menuTarget_ ? menuTarget_.get() : selectedNode(); }

// The slash in the prefix keeps siblings apart: for root /p, /p/src/a.cpp gives src/a.cpp, while
// /p2/x does not match. A path outside the root, or the root itself, comes back unchanged. A root
// that already ends in a slash, such as /, gets no second one.
std::string FileTreeSidebar::relativePath(const std::string& path, const std::string& root) {
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

void FileTreeSidebar::copyPath(bool relative) {
    const FileTreeNode* n = menuTargetNode();
    if (!n || n->isSynthetic) return;
    const std::string text = relative ? relativePath(n->path, rootPath_) : n->path;
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

// --- Opening and revealing

void FileTreeSidebar::rowClicked(const QModelIndex& index) {
    // The press on the arrow has already folded the row; opening it here would toggle it back.
    if (outline_->lastClickOnBranch()) return;
    FileTreeNode* n = model_->node(index);
    if (n && !n->isSynthetic) open(n);
}

// A folder found by search leaves the search and is revealed in the tree; a folder in the tree is
// folded or unfolded; a file goes to onOpenFile, and the search, if any, stays as it was.
void FileTreeSidebar::open(FileTreeNode* n) {
    if (!n || n->isSynthetic) return;
    if (searching() && n->isDir) {
        // Copied first, because clearSearch drops the results, and n may be destroyed with them.
        const std::string path = n->path;
        clearSearch();
        revealCore(path);
        return;
    }
    if (!searching() && n->isDir) {
        const QModelIndex index = model_->indexOf(n);
        outline_->setExpanded(index, !outline_->isExpanded(index));
        return;
    }
    if (!n->isDir && onOpenFile) onOpenFile(n->path);
}

void FileTreeSidebar::folderExpanded(const QModelIndex& index) {
    // Unfolding shows the folder's current contents; its first listing has
    // just been made by the fetch.
    if (restoringExpansion_ || editSession_ || searching()) return;
    if (model_->takeJustFetched() == model_->node(index)) return;
    // Deferred to the event loop so that the model is not reset while the view is still handling
    // the expansion. The state is tested again because an edit or a search can begin in between;
    // beginCreate, for one, expands the parent just before it opens its session.
    QTimer::singleShot(0, this, [this] {
        if (!editSession_ && !searching()) refreshNow();
    });
}

// Makes the tree follow a given path: no path, or one outside the root, clears the selection.
// During a search the rows are hits and not the tree, so nothing is touched.
void FileTreeSidebar::syncSelection(const std::optional<std::string>& path) {
    if (searching()) return;
    const std::string prefix = rootPath_.ends_with('/') ? rootPath_ : rootPath_ + "/";
    if (path && path->starts_with(prefix))
        revealCore(*path);
    else
        outline_->clearSelection();
}

// Walks down from the root one path component at a time, loading and unfolding folders on the way,
// then selects and scrolls to the last one. If a component is missing, the selection stays as it
// was, but the folders already unfolded stay open.
void FileTreeSidebar::revealCore(const std::string& path) {
    const std::string prefix = rootPath_.ends_with('/') ? rootPath_ : rootPath_ + "/";
    if (!path.starts_with(prefix)) return;
    const std::string rest = path.substr(prefix.size());
    std::vector<std::string> components;
    // Splits at slashes. For src/a.cpp (length 9) the first pass takes 0 to 3, giving src, the
    // second 4 to 9, giving a.cpp; start is then 10 and the loop ends.
    for (std::size_t start = 0; start <= rest.size();) {
        const auto end = std::min(rest.find('/', start), rest.size());
        components.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    FileTreeNode* current = &model_->root();
    FileTreeNode* found = nullptr;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const QModelIndex at = model_->indexOf(current);
        // Folders are listed on demand, so a folder that was not opened before has no children to
        // search until this fetch.
        if (model_->canFetchMore(at)) model_->fetchMore(at);
        if (!current->children || current->children->empty()) break;
        auto it = std::find_if(current->children->begin(), current->children->end(),
                               [&](const auto& c) { return c->name == components[i]; });
        if (it == current->children->end()) break;
        FileTreeNode* child = it->get();
        const bool last = i + 1 == components.size();
        // Parents must be open for the target's row to be visible; the target itself is unfolded
        // too when it is a real folder.
        if (!last || child->isRealFolder()) outline_->expand(model_->indexOf(child));
        if (last) found = child;
        current = child;
    }
    if (!found) return;
    const QModelIndex index = model_->indexOf(found);
    if (!index.isValid()) return;
    outline_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    outline_->scrollTo(index);
}

void FileTreeSidebar::selectNode(const FileTreeNode* n) {
    const QModelIndex index = model_->indexOf(n);
    if (index.isValid()) outline_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// --- Refreshing

void FileTreeSidebar::changeEvent(QEvent* event) {
    // Files may have changed while another window was active, so a refresh is also asked for when
    // this window becomes active again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !shutDown_) scheduleRefresh();
    QWidget::changeEvent(event);
}

void FileTreeSidebar::scheduleRefresh() {
    if (!shutDown_) refreshTimer_->start();
}

// Rereads the tree while keeping selection, open folders and scroll position. These are collected
// before model_->refresh() and put back after it, in that order.
void FileTreeSidebar::refreshNow() {
    if (editSession_) {
        pendingRefreshAfterEdit_ = true;
        return;
    }
    if (searching()) return;
    // Kept alive across the reset, so a reused address cannot pass for them.
    const std::shared_ptr<FileTreeNode> selected = model_->shared(selectedNode());
    std::vector<std::shared_ptr<FileTreeNode>> open;
    // Descends only into open folders, and lists a parent before its children. A folder left open
    // inside a closed one is therefore not remembered.
    std::function<void(const FileTreeNode&)> collect = [&](const FileTreeNode& folder) {
        if (!folder.children) return;
        for (const auto& c : *folder.children)
            if (c->isRealFolder() && outline_->isExpanded(model_->indexOf(c.get()))) {
                open.push_back(c);
                collect(*c);
            }
    };
    collect(model_->root());
    const int scroll = outline_->verticalScrollBar()->value();
    model_->refresh();
    restoringExpansion_ = true;
    // Looked up by node object: a folder that is no longer in the model gives an invalid index and
    // is skipped.
    for (const auto& n : open)
        if (QModelIndex index = model_->indexOf(n.get()); index.isValid()) outline_->expand(index);
    restoringExpansion_ = false;
    if (selected) selectNode(selected.get());
    // Restored last, because expanding rows changes the scroll range and selecting a row can
    // scroll the view.
    outline_->verticalScrollBar()->setValue(scroll);
}

// Inner folders are closed before outer ones, so opening a folder again later shows its subfolders
// folded. Folders that were never listed have no children and are passed over.
void FileTreeSidebar::collapseAll() {
    std::function<void(const FileTreeNode&)> fold = [&](const FileTreeNode& folder) {
        if (!folder.children) return;
        for (const auto& c : *folder.children)
            if (c->isRealFolder()) {
                fold(*c);
                outline_->collapse(model_->indexOf(c.get()));
            }
    };
    fold(model_->root());
}

// --- Edit sessions

FileTreeNode* FileTreeSidebar::creationParent() const {
    FileTreeNode* target = menuTargetNode();
    if (!target) return nullptr;
    if (target->isRealFolder()) return target;
    FileTreeNode* up = target->parent;
    return up == &model_->root() ? nullptr : up;
}

void FileTreeSidebar::beginCreate(bool directory) {
    if (searching()) return;
    // Runs before creationParent is asked, because closing an earlier session can remove its
    // placeholder and refresh the tree, and so change the selection.
    cancelEditSession();
    FileTreeNode* parentNode = creationParent();
    // Opens the folder first, so that the new row will be visible in it.
    if (parentNode) outline_->expand(model_->indexOf(parentNode));
    FileTreeNode& container = parentNode ? *parentNode : model_->root();
    auto placeholder = std::make_shared<FileTreeNode>("", container.path, directory, false);
    placeholder->isSynthetic = true;
    model_->insertPlaceholder(container, placeholder);
    editSession_ = EditSession{true, parentNode, placeholder, directory};
    beginEditing(placeholder.get(), false);
}

void FileTreeSidebar::beginRename(FileTreeNode* n) {
    if (searching() || !n || n->isSynthetic) return;
    cancelEditSession();
    // Holds a shared pointer to the node, so it stays alive for the session whatever happens to
    // the model.
    editSession_ = EditSession{false, nullptr, model_->shared(n), n->isDir};
    beginEditing(n, true);
}

// Puts a line edit over the row and gives it the focus. The session must already be set, since the
// signal handlers connected here do nothing without it.
void FileTreeSidebar::beginEditing(FileTreeNode* n, bool preselectStem) {
    const QModelIndex index = model_->indexOf(n);
    if (!index.isValid()) {
        editSession_.reset();
        return;
    }
    outline_->scrollTo(index);
    outline_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    editField_ = new QLineEdit(outline_->viewport());
    editField_->setObjectName(QStringLiteral("fileTreeEditField"));
    editField_->setFrame(false);
    const QString name = QString::fromStdString(n->name);
    editField_->setText(name);
    editField_->installEventFilter(this);
    // textEdited fires for typing but not for setText, so the red border and message left by a
    // failed attempt go away at the user's next change.
    connect(editField_, &QLineEdit::textEdited, this, [this] {
        if (!editSession_) return;
        editField_->setStyleSheet({});
        hideEditError();
    });
    // Return, Tab and a click elsewhere all commit.
    connect(editField_, &QLineEdit::editingFinished, this, [this] {
        // Reached by Tab or by a click elsewhere; Return is taken earlier by eventFilter. The
        // committing_ test stops a focus loss during a commit from starting a second one.
        if (editSession_ && !committing_ && editField_) commitEditSession(editField_->text());
    });
    // From here the view owns the field, which is why closeSession removes it through the view.
    outline_->setIndexWidget(index, editField_);
    // A persistent index follows its row when other rows are added or removed.
    editIndex_ = index;
    editField_->setFocus();
    // For a file the extension is left out of the selection, so typing replaces just the stem:
    // notes.md selects 5 characters, while a folder named v1.2 is selected whole.
    const bool stem = preselectStem && !n->isDir && name.contains(QLatin1Char('.'));
    editField_->setSelection(0, stem ? stemLength(name) : int(name.size()));
}

void FileTreeSidebar::closeSession() {
    // Cleared before the field is hidden: hiding a focused field makes it lose focus and can emit
    // editingFinished, whose handler must then find no session.
    editSession_.reset();
    hideEditError();
    if (editField_) {
        QLineEdit* field = std::exchange(editField_, nullptr);
        field->removeEventFilter(this);
        field->disconnect(this);
        field->hide();
        // The outline keeps its own list of index widgets and lays them out
        // again later: one deleted behind its back would be used after free.
        if (editIndex_.isValid() && outline_->indexWidget(editIndex_) == field)
            outline_->setIndexWidget(editIndex_, nullptr);  // deletes it later
        else
            field->deleteLater();
    }
    editIndex_ = QPersistentModelIndex();
    // Gives the keyboard back to the tree, so that Return, F2 and the arrow keys work on the rows
    // again.
    outline_->setFocus();
}

// Applies the typed name. Empty text, an unchanged name or missing fileOps cancels the session; a
// failed operation leaves the field open with its message; success updates the node in place and
// ends the session.
void FileTreeSidebar::commitEditSession(const QString& qtext) {
    if (!editSession_ || committing_) return;
    committing_ = true;
    // Resets committing_ on whichever return is taken below.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{committing_};
    const std::string text = qtext.toStdString();
    if (text.empty()) return cancelEditSession();
    // closeSession clears the member, so this copy is what keeps the node behind n alive until the
    // function ends.
    const EditSession session = *editSession_;
    FileTreeNode& n = *session.node;
    if (!session.creating) {
        if (text == n.name || !fileOps) return cancelEditSession();
        const FileOpResult r = fileOps->treeRename(n.path, text, n.isDir);
        if (!r.ok) return keepEditing(QString::fromStdString(r.message));
        n.name = text;
        n.path = r.path;
        // Children still hold paths under the old name; they are corrected now so that opening or
        // copying one works before the next refresh.
        n.rewriteChildPaths();
        return endEditSession(&n);
    }
    if (!fileOps) return cancelEditSession();
    // A null parent means the root, as creationParent defines it.
    const std::string parentDir = session.parent ? session.parent->path : rootPath_;
    const FileOpResult r = fileOps->treeCreate(parentDir, text, session.directory);
    if (!r.ok) return keepEditing(QString::fromStdString(r.message));
    // The placeholder becomes the real entry in the same row, with the path that fileOps reported.
    n.isSynthetic = false;
    n.name = text;
    n.path = r.path;
    n.rewriteChildPaths();
    endEditSession(&n);
    // Comes after endEditSession, which moves the focus to the outline, so whatever the handler
    // opens can take the focus after that.
    if (!session.directory && onOpenFile) onOpenFile(r.path);
}

void FileTreeSidebar::endEditSession(FileTreeNode* n) {
    // Keeps the node alive past closeSession, which releases the session's own reference.
    const auto keep = model_->shared(n);
    closeSession();
    model_->nodeChanged(n);
    selectNode(n);
    // Owed refreshes and theme changes are paid now.
    if (std::exchange(pendingRefreshAfterEdit_, false))
        retheme();
    else
        scheduleRefresh();
}

void FileTreeSidebar::cancelEditSession() {
    if (!editSession_) return;
    // Copied because closeSession resets the member, while the node and the creating flag are
    // needed afterwards.
    const EditSession session = *editSession_;
    closeSession();
    // A creation takes its placeholder out of the tree; a rename changed nothing in the node, so
    // its row is just redrawn with the old name.
    if (session.creating)
        model_->removeNode(session.node.get());
    else
        model_->nodeChanged(session.node.get());
    if (std::exchange(pendingRefreshAfterEdit_, false)) retheme();
}

// Reports a failed rename or creation without ending the session, so the typed name can be
// corrected.
void FileTreeSidebar::keepEditing(const QString& error) {
    QApplication::beep();
    if (!editField_) return cancelEditSession();
    editField_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid red; }"));
    showEditError(error);
    QPointer<FileTreeSidebar> weak(this);
    QPointer<QLineEdit> field(editField_);
    // If the commit came from a loss of focus, that change is still in progress, so the focus is
    // taken back on the next pass of the event loop. By then the sidebar, the field or the session
    // may be gone. The cursor goes to the end with nothing selected, so further typing adds to the
    // name and does not replace it.
    QTimer::singleShot(0, this, [weak, field] {
        if (!weak || !field || !weak->editSession_) return;
        field->setFocus();
        field->deselect();
        field->end(false);
    });
}

void FileTreeSidebar::showEditError(const QString& message) {
    // Leaves at most one message on screen, even after several failures in a row.
    hideEditError();
    // A frameless tool window that never takes the focus from the field.
    editErrorPopover_ = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    editErrorPopover_->setAttribute(Qt::WA_ShowWithoutActivating);
    editErrorPopover_->setObjectName(QStringLiteral("fileTreeEditError"));
    auto* layout = new QHBoxLayout(editErrorPopover_);
    layout->setContentsMargins(10, 6, 10, 6);
    editErrorLabel_ = new PlainLabel(message, editErrorPopover_);
    QFont font = editErrorLabel_->font();
    font.setPixelSize(11);
    editErrorLabel_->setFont(font);
    layout->addWidget(editErrorLabel_);
    editErrorPopover_->adjustSize();
    // Placed at the lower left corner of the field, in screen coordinates because the popover is a
    // window of its own.
    if (editField_) editErrorPopover_->move(editField_->mapToGlobal(QPoint(0, editField_->height())));
    editErrorPopover_->show();
}

void FileTreeSidebar::hideEditError() {
    if (!editErrorPopover_) return;
    editErrorPopover_->hide();
    // Deferred deletion, as this can run from within event handling. The label is a child of the
    // popover and goes with it, so both pointers are cleared together.
    editErrorPopover_->deleteLater();
    editErrorPopover_ = nullptr;
    editErrorLabel_ = nullptr;
}

QString FileTreeSidebar::editError() const { return editErrorLabel_ ? editErrorLabel_->text() : QString(); }

// --- Trash

void FileTreeSidebar::requestTrash(FileTreeNode* n) {
    if (searching() || editSession_ || !n || n->isSynthetic) return;
    const QString title = QString::fromStdString(L10n::shared().format("codepane.trashConfirmTitle", {n->name}));
    const QString informative = l10n("codepane.trashConfirmMsg");
    bool confirmed = false;
    if (confirmTrash) {
        confirmed = confirmTrash(title, informative);
    } else {
        QMessageBox box(window());
        // File names may contain characters that look like markup; plain text shows them as they
        // are.
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::Warning);
        box.setText(title);
        setPlainInformativeText(box, informative);
        QPushButton* move = box.addButton(l10n("codepane.moveToTrash"), QMessageBox::AcceptRole);
        box.addButton(l10n("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(move);
        box.exec();
        // Cancel, or closing the box in another way, leaves this false.
        confirmed = box.clickedButton() == move;
    }
    if (!confirmed || !fileOps) return;
    const auto keep = model_->shared(n);
    const FileOpResult r = fileOps->treeTrash(n->path, n->isDir);
    if (!r.ok) {
        const QString message = QString::fromStdString(r.message);
        if (warn) return warn(message);
        QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, window());
        box.setTextFormat(Qt::PlainText);
        box.setText(message);
        box.exec();
        return;
    }
    // The row goes at once; the delayed refresh then brings the tree in line with the disk.
    model_->removeNode(n);
    scheduleRefresh();
}

// --- Search

bool FileTreeSidebar::searching() const { return model_->searching(); }

void FileTreeSidebar::scheduleSearch() {
    if (!shutDown_) searchDebounce_->start();
}

// Runs when typing pauses. The scan works on a pool thread and its hits are queued back to the
// application's thread, where alone the model is touched.
void FileTreeSidebar::runSearch() {
    searchDebounce_->stop();
    // Results replace the tree's rows, so a row being edited could not stay.
    cancelEditSession();
    const std::string query = searchField_->text().toStdString();
    // If scan 5 for "a" finishes after scan 6 for "ab" was started, its number no longer equals
    // the member and its hits are dropped. An emptied field raises the number too, so an old scan
    // cannot bring results back.
    const int generation = ++searchGeneration_;
    if (query.empty()) {
        if (searching()) {
            // Must come before refreshNow, which returns at once while a search is active.
            model_->setSearchResults(std::nullopt);
            refreshNow();
        }
        return;
    }
    QPointer<FileTreeSidebar> weak(this);
    // The worker gets its own copies of root and query and does not read the widget, which may be
    // destroyed during the scan.
    const std::string root = rootPath_;
    QThreadPool::globalInstance()->start([weak, root, query, generation] {
        auto hits = FileTreeSearch::scanForNames(root, query);
        QMetaObject::invokeMethod(
            qApp,
            [weak, generation, hits = std::move(hits)] {
                // Tested on the application's thread, where the sidebar lives, so it cannot be
                // destroyed between this check and the lines below.
                if (!weak || weak->searchGeneration_ != generation) return;
                std::vector<std::shared_ptr<FileTreeNode>> nodes;
                for (const auto& h : hits)
                    nodes.push_back(std::make_shared<FileTreeNode>(h.name, h.path, h.isDir, false));
                weak->model_->setSearchResults(std::move(nodes));
                if (weak->onSearchApplied) weak->onSearchApplied();
            },
            Qt::QueuedConnection);
    });
}

// Leaves search mode at once, without waiting for the delay: stops a pending search, outdates a
// running one, and brings the tree back up to date.
void FileTreeSidebar::clearSearch() {
    searchDebounce_->stop();
    ++searchGeneration_;
    {
        // Without this, clear() would emit textChanged and start the search timer again.
        const QSignalBlocker quiet(searchField_);
        searchField_->clear();
    }
    if (searching()) {
        model_->setSearchResults(std::nullopt);
        refreshNow();
    }
    outline_->setFocus();
}

// Handles keys for the search field and the edit field before they see them; returning true
// consumes the event. Focus changes merely recolour the border and are passed on.
bool FileTreeSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_) {
        if (event->type() == QEvent::FocusIn) applySearchBorder(true);
        if (event->type() == QEvent::FocusOut) applySearchBorder(false);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                clearSearch();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                const auto& results = model_->searchResults();
                // Opens the first hit of the results now shown; it does not start a search for
                // text still waiting on the timer. The key is consumed even when there is no hit.
                if (results && !results->empty()) open((*results)[0].get());
                return true;
            }
            // Moves from the field into the hits and selects the first row, from where the
            // outline's own keys take over.
            if (key->key() == Qt::Key_Down && searching() && model_->rowCount() > 0) {
                outline_->setFocus();
                outline_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::ClearAndSelect);
                return true;
            }
        }
    } else if (watched == editField_ && event->type() == QEvent::KeyPress && editSession_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            // Drops the typed text. The field is only hidden and deleted later, so it still exists
            // while this event is being finished.
            cancelEditSession();
            return true;
        }
        // Consumed here: the field lets Return travel on to the outline,
        // which would open the selected row.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitEditSession(editField_->text());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarnwick
