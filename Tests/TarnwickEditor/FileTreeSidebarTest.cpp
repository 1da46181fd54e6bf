// The file tree column offscreen: menu states per mode, the placeholder row
// of a new entry, stem selection, failed commits, refreshes keeping the
// selection and open folders, Collapse All, search results and keys; and the
// pane's side: documents following a rename or a trash; overlay scroll bars.
#include "Tarnwick/UI/Editor/FileTreeSidebar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

#include <filesystem>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/FileTreeModel.h"

namespace tarnwick {
namespace {

using test::ScopedEnv;
using test::TempFolder;
using Entry = FileTreeSidebar::MenuEntry;

// The condition is asked once more after the loop, so work that finished in the last slice still
// counts as success. It may be called many times and should have no side effects.
template <typename F>
bool spinUntil(F done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Performs the operations on disk without a pane, and remembers the calls.
struct DiskOps : FileTreeFileOperations {
    // The boundary handed to each FileTreeFS call. SetUp takes it from the tree rather than from
    // the temporary folder, so it has the same form as the node paths.
    std::string root;
    std::vector<std::string> calls;
    // The call is noted before the disk is touched, so refused operations show up in calls as
    // well. The last argument is not needed here, as no open documents have to follow.
    FileOpResult treeRename(const std::string& path, const std::string& name, bool) override {
        calls.push_back("rename " + name);
        return FileTreeFS::rename(path, name, root);
    }
    FileOpResult treeTrash(const std::string& path, bool) override {
        calls.push_back("trash");
        return FileTreeFS::trash(path, root);
    }
    FileOpResult treeCreate(const std::string& dir, const std::string& name, bool directory) override {
        calls.push_back("create " + name);
        return FileTreeFS::create(dir, name, directory, root);
    }
};

class FileTree : public ::testing::Test {
protected:
    TempFolder data, dir;
    // Members are built in order, so data exists before its path is put in the environment.
    // Pointing XDG_DATA_HOME there keeps trashed files out of the user's real Trash.
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    // Stands before tree, and so is destroyed after it: the sidebar keeps a plain pointer to this
    // object in fileOps.
    DiskOps ops;
    std::unique_ptr<FileTreeSidebar> tree;
    std::vector<std::string> opened;

    // The names are picked for their edge cases: "a.b" is a folder with a dot, ".gitignore" has
    // nothing before its dot, and src/deep gives a second level to expand.
    void SetUp() override {
        dir.write("src/main.c", "");
        dir.write("src/notes.md", "");
        dir.write("src/deep/x.txt", "");
        dir.mkdir("a.b");
        dir.write(".gitignore", "");
        dir.write("top.txt", "");
        tree = std::make_unique<FileTreeSidebar>(dir.path());
        ops.root = tree->rootPath();
        tree->fileOps = &ops;
        tree->onOpenFile = [this](const std::string& p) { opened.push_back(p); };
        tree->resize(300, 600);
        tree->show();
    }
    FileTreeModel& model() { return *tree->model(); }
    // Walks one path part at a time and loads each folder on the way. For "src/main.c" it takes
    // "src", moves start to 4, takes "main.c", and stops at 11, past the length of 10. A missing
    // part gives null; every part but the last must name a folder.
    FileTreeNode* find(const std::string& relative) {
        FileTreeNode* n = &model().root();
        std::size_t start = 0;
        while (start <= relative.size()) {
            // Without a further slash find() gives npos, which min() turns into the end of the
            // string, so the last part needs no special case.
            const auto end = std::min(relative.find('/', start), relative.size());
            // Through the model, as the view would, so it hears of the rows.
            if (const QModelIndex at = model().indexOf(n); model().canFetchMore(at)) model().fetchMore(at);
            const std::string part = relative.substr(start, end - start);
            FileTreeNode* next = nullptr;
            for (const auto& c : *n->children)
                if (c->name == part) next = c.get();
            if (!next) return nullptr;
            n = next;
            start = end + 1;
        }
        return n;
    }
    QModelIndex index(const std::string& relative) { return model().indexOf(find(relative)); }
    // Reads the names as shown, in row order. The placeholder of a new entry shows up as an empty
    // string.
    std::vector<std::string> rows(const QModelIndex& parent = {}) {
        std::vector<std::string> out;
        for (int r = 0; r < model().rowCount(parent); ++r)
            out.push_back(model().index(r, 0, parent).data().toString().toStdString());
        return out;
    }
    // One character per entry in a fixed order, the letter if enabled and a dash if not:
    // "NF-----Ar" means that just New File, New Folder, Collapse All and Refresh can be used.
    // prepareMenu() has to run first, as it sets the states.
    std::string enabled() {
        const std::pair<Entry, char> entries[] = {
            {Entry::newFile, 'N'},     {Entry::newFolder, 'F'},        {Entry::reveal, 'S'},
            {Entry::copyPath, 'C'},    {Entry::copyRelativePath, 'c'}, {Entry::rename, 'R'},
            {Entry::moveToTrash, 'T'}, {Entry::collapseAll, 'A'},      {Entry::refresh, 'r'}};
        std::string out;
        for (const auto& [e, letter] : entries) out += tree->menuAction(e)->isEnabled() ? letter : '-';
        return out;
    }
    // sendEvent delivers straight to the target before returning, so the effect can be checked on
    // the next line, and the key does not depend on which widget has the focus.
    void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(target, &press);
    }
    void search(const std::string& text) {
        // The result arrives through the event loop some time after runSearch(), so the helper
        // waits for the applied signal before a test looks at the rows.
        bool applied = false;
        tree->onSearchApplied = [&] { applied = true; };
        tree->searchField()->setText(QString::fromStdString(text));
        tree->runSearch();
        ASSERT_TRUE(spinUntil([&] { return applied; }));
        tree->onSearchApplied = nullptr;
    }
};

TEST_F(FileTree, ListsTheRootAndOpensOrFolds) {
    // Folders come before files whatever their names: by plain text order ".gitignore" would stand
    // ahead of "a.b".
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.b", "src", ".gitignore", "top.txt"}));
    tree->open(find("src"));
    EXPECT_TRUE(tree->outline()->isExpanded(index("src")));
    EXPECT_EQ(rows(index("src")), (std::vector<std::string>{"deep", "main.c", "notes.md"}));
    // open() on a folder toggles it, so the same call that expanded src now folds it.
    tree->open(find("src"));
    EXPECT_FALSE(tree->outline()->isExpanded(index("src")));
    tree->open(find("src/main.c"));
    // One entry in all: the two calls on the folder were not passed to onOpenFile.
    EXPECT_EQ(opened, std::vector<std::string>{tree->rootPath() + "/src/main.c"});
}

TEST_F(FileTree, MenuStatesInTreeSearchAndEditModes) {
    struct Case {
        const char* mode;
        const char* target;  // "" none
        const char* states;
    };
    // Without a target the tree still allows new entries, Collapse All and Refresh, which need no
    // row. A search hit can be revealed and copied but not changed, and during an edit everything
    // is off so that no second operation can cut in.
    const Case cases[] = {
        {"tree", "top.txt", "NFSCcRTAr"}, {"tree", "", "NF-----Ar"},        {"search", "", "---------"},
        {"search", "hit", "--SCc----"},   {"edit", "top.txt", "---------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.target);
        // One tree serves all cases, so the edit, the search and the selection left by the
        // previous case are cleared first.
        tree->cancelEditSession();
        tree->clearSearch();
        tree->outline()->clearSelection();
        QModelIndex target = std::string(c.target) == "top.txt" ? index("top.txt") : QModelIndex();
        if (std::string(c.mode) == "search") {
            search("main");
            // While searching, the model's top-level rows are the hits, so row 0 is the first hit
            // and not the first folder.
            if (std::string(c.target) == "hit") target = model().index(0, 0);
        }
        if (std::string(c.mode) == "edit") tree->beginRename(find("top.txt"));
        tree->prepareMenu(target);
        EXPECT_EQ(enabled(), c.states);
    }
    // The placeholder row of a new entry is no target.
    tree->cancelEditSession();
    // An empty target aims the new entry at the root, which makes the placeholder the root's row
    // 0, used two lines below.
    tree->prepareMenu({});
    tree->beginCreate(false);
    tree->prepareMenu(model().index(0, 0));
    EXPECT_EQ(enabled(), "---------");
}

TEST_F(FileTree, NewEntryPlaceholderIsTheFirstRowOfItsFolder) {
    // Aimed at a file in src: the placeholder opens src and comes first there.
    tree->prepareMenu(index("src/main.c"));
    // beginCreate() takes its place from the target last given to prepareMenu(); the argument
    // chooses between a file (false) and a folder (true).
    tree->beginCreate(false);
    ASSERT_TRUE(tree->editSession());
    EXPECT_TRUE(tree->outline()->isExpanded(index("src")));
    // The empty name stands even before the folder "deep", outside the usual order, until the
    // entry is committed or cancelled.
    EXPECT_EQ(rows(index("src")), (std::vector<std::string>{"", "deep", "main.c", "notes.md"}));
    // A click on the placeholder opens nothing; Escape removes it, untouched disk.
    tree->open(model().node(model().index(0, 0, index("src"))));
    EXPECT_TRUE(opened.empty());
    key(tree->editField(), Qt::Key_Escape);
    EXPECT_FALSE(tree->editSession());
    EXPECT_EQ(rows(index("src")), (std::vector<std::string>{"deep", "main.c", "notes.md"}));
    // The cancelled session did not reach the file operations at all.
    EXPECT_TRUE(ops.calls.empty());

    // Aimed at a top-level file: at the top of the root. A file opens, a folder does not.
    tree->prepareMenu(index("top.txt"));
    tree->beginCreate(false);
    EXPECT_EQ(rows().front(), "");
    tree->commitEditSession("new.txt");
    EXPECT_EQ(ops.calls, std::vector<std::string>{"create new.txt"});
    EXPECT_EQ(opened, std::vector<std::string>{tree->rootPath() + "/new.txt"});
    EXPECT_TRUE(std::filesystem::exists(dir / "new.txt"));
    tree->refreshNow();
    // After the refresh the new file sits at its sorted place, between ".gitignore" and "top.txt",
    // instead of at the top where it was typed.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.b", "src", ".gitignore", "new.txt", "top.txt"}));
    tree->prepareMenu(index("src"));
    tree->beginCreate(true);
    tree->commitEditSession("lib");
    // Still the one path from "new.txt": creating the folder added none.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "src/lib"));
}

TEST_F(FileTree, RenamePreselectsTheStem) {
    // The ending is left out of the selection only for a file with something before its dot. The
    // folder "a.b" has no ending to protect, and in ".gitignore" the stem would be empty, so both
    // are selected whole.
    const std::pair<const char*, const char*> cases[] = {
        {"src/notes.md", "notes"}, {"a.b", "a.b"}, {".gitignore", ".gitignore"}, {"top.txt", "top"}};
    for (const auto& [path, selected] : cases) {
        SCOPED_TRACE(path);
        tree->beginRename(find(path));
        ASSERT_TRUE(tree->editField());
        EXPECT_EQ(tree->editField()->selectedText().toStdString(), selected);
        tree->cancelEditSession();
    }
    // Opening and cancelling the field must not cause a rename, not even to the same name.
    EXPECT_TRUE(ops.calls.empty());
}

TEST_F(FileTree, FailedCommitKeepsEditingUntilTyped) {
    tree->beginRename(find("top.txt"));
    tree->commitEditSession("top.txt");  // unchanged: nothing asked
    EXPECT_FALSE(tree->editSession());
    EXPECT_TRUE(ops.calls.empty());

    tree->beginRename(find("top.txt"));
    tree->editField()->setText(".gitignore");
    // The name belongs to an existing file, so the operation refuses it. The session has to stay
    // open, or the user would lose what was typed.
    tree->commitEditSession(".gitignore");
    ASSERT_TRUE(tree->editSession());
    EXPECT_EQ(tree->editError().toStdString(), "An item with this name already exists");
    EXPECT_NE(tree->editField()->styleSheet().indexOf(QStringLiteral("red")), -1);
    tree->commitEditSession("a/b");
    // A slash cannot be part of a file name; the new message replaces the one from the earlier
    // attempt.
    EXPECT_EQ(tree->editError().toStdString(), "This name can’t be used");
    // Typing clears the error display.
    tree->editField()->setFocus();
    key(tree->editField(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_TRUE(tree->editError().isEmpty());
    EXPECT_TRUE(tree->editField()->styleSheet().isEmpty());
    // Return commits in the field and does not reach the outline.
    tree->editField()->setText("renamed.txt");
    key(tree->editField(), Qt::Key_Return);
    EXPECT_FALSE(tree->editSession());
    EXPECT_TRUE(opened.empty());
    // Found under its new name without a call to refreshNow(): the commit itself brings the model
    // up to date.
    EXPECT_EQ(find("renamed.txt")->path, tree->rootPath() + "/renamed.txt");
    EXPECT_TRUE(std::filesystem::exists(dir / "renamed.txt"));
    // The refused rename further up must not have replaced the file whose name was taken.
    EXPECT_TRUE(std::filesystem::exists(dir / ".gitignore"));
    // The field is gone from the outline too: laying out its rows again
    // after it was deleted must not reach it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tree->outline()->indexWidget(model().index(0, 0)));
    tree->outline()->doItemsLayout();
}

TEST_F(FileTree, RefreshKeepsSelectionAndOpenFoldersAndCollapseAllClosesSubfolders) {
    tree->open(find("src"));
    tree->outline()->expand(index("src/deep"));
    // The pointer is kept across the refresh on purpose. Comparing it afterwards shows that the
    // same node lives on; building fresh nodes with equal names would lose the selection and the
    // open folders.
    FileTreeNode* main = find("src/main.c");
    tree->outline()->setCurrentIndex(index("src/main.c"));
    dir.write("src/added.c", "");
    tree->refreshNow();
    EXPECT_EQ(tree->selectedNode(), main);
    EXPECT_TRUE(tree->outline()->isExpanded(index("src")));
    EXPECT_TRUE(tree->outline()->isExpanded(index("src/deep")));
    EXPECT_EQ(rows(index("src")), (std::vector<std::string>{"deep", "added.c", "main.c", "notes.md"}));

    // A refresh during an edit session waits for its end.
    tree->beginRename(find("top.txt"));
    dir.write("later.txt", "");
    tree->refreshNow();
    // Rebuilding the rows now could take away the one being edited, so the request is held back
    // and the new file stays unseen until the session ends.
    EXPECT_EQ(find("later.txt"), nullptr);
    tree->cancelEditSession();
    // Cancelling is enough to run the held refresh; the test does not ask for it again.
    EXPECT_NE(find("later.txt"), nullptr);

    tree->collapseAll();
    EXPECT_FALSE(tree->outline()->isExpanded(index("src")));
    // A tree view remembers that a child was expanded while its parent is folded. Opening src
    // again shows that deep was closed in its own right and not merely hidden.
    tree->outline()->expand(index("src"));
    EXPECT_FALSE(tree->outline()->isExpanded(index("src/deep")));
}

TEST_F(FileTree, KeysRenameAndTrashTheSelection) {
    tree->outline()->setCurrentIndex(index("top.txt"));
    key(tree->outline(), Qt::Key_F2);
    ASSERT_TRUE(tree->editSession());
    // The key acts on the outline's current row, so the session must hold the very node that was
    // made current above.
    EXPECT_EQ(tree->editSession()->node.get(), find("top.txt"));
    tree->cancelEditSession();

    std::vector<std::string> asked;
    // Captured by reference, so the same hook first refuses and later agrees.
    bool answer = false;
    tree->confirmTrash = [&](const QString& title, const QString&) {
        asked.push_back(title.toStdString());
        return answer;
    };
    key(tree->outline(), Qt::Key_Backspace);  // plain: nothing special
    EXPECT_TRUE(asked.empty());
    key(tree->outline(), Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(asked, std::vector<std::string>{"Move “top.txt” to the Trash?"});
    // The question was asked but answered with no, so the file has to be still there.
    EXPECT_TRUE(std::filesystem::exists(dir / "top.txt"));
    answer = true;
    tree->requestTrash(find("top.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "top.txt"));
    // The row disappears without an explicit refresh, as the trash succeeded.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.b", "src", ".gitignore"}));
    // The freedesktop Trash lies under XDG_DATA_HOME, which the fixture points at its own folder,
    // so the file must turn up there.
    EXPECT_TRUE(std::filesystem::exists(data / "Trash/files/top.txt"));
}

TEST_F(FileTree, SearchShowsRankedHitsAndReturnsToTheTree) {
    search("n");
    EXPECT_TRUE(tree->searching());
    // A match at the start of the name ranks first. In "main.c" the n is the fourth character and
    // in ".gitignore" the seventh; no other name in the fixture contains one.
    EXPECT_EQ(rows(), (std::vector<std::string>{"notes.md", "main.c", ".gitignore"}));
    // Hits are listed flat, so the folder is given separately to tell files of the same name
    // apart.
    EXPECT_EQ(model().index(0, 0).data(FileTreeModel::folderRole).toString().toStdString(), "src");
    // Return opens the first hit; Down moves to the first row.
    key(tree->searchField(), Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{tree->rootPath() + "/src/notes.md"});
    key(tree->searchField(), Qt::Key_Down);
    EXPECT_EQ(tree->outline()->currentIndex().row(), 0);
    // A folder hit clears the search and reveals the folder.
    search("deep");
    tree->open(model().node(model().index(0, 0)));
    EXPECT_FALSE(tree->searching());
    // The hit leads back to the node in the tree itself, with its parent loaded, so the pointer
    // equals the one found by path.
    EXPECT_EQ(tree->selectedNode(), find("src/deep"));
    // A result arriving after the search was cleared is dropped.
    tree->searchField()->setText(QStringLiteral("main"));
    // The search is started and then cleared with Escape before the loop has run, so its result
    // can only come in afterwards.
    tree->runSearch();
    key(tree->searchField(), Qt::Key_Escape);
    // There is no signal for a dropped result, so the loop simply gets twenty passes in which a
    // late one could arrive.
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(tree->searching());
    EXPECT_TRUE(tree->searchField()->text().isEmpty());
}

TEST_F(FileTree, ScrollBarFloatsOverTheRowsEvenAfterARetheme) {
    const QScrollBar* bar = tree->outline()->verticalScrollBar();
    // A value of 1 tells Qt that the bar is transient, drawn over the content instead of taking
    // width from the rows.
    EXPECT_EQ(bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar), 1);
    tree->retheme();
    EXPECT_EQ(bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar), 1) << "a style sheet keeps it";
}

TEST(FileTreeSidebar, RelativePaths) {
    EXPECT_EQ(FileTreeSidebar::relativePath("/r/src/a.c", "/r"), "src/a.c");
    // The root "/" already ends in a slash. Cutting its length plus one, as for "/r", would take a
    // character too many and leave "/src/a.c".
    EXPECT_EQ(FileTreeSidebar::relativePath("/r/src/a.c", "/"), "r/src/a.c");
    // A path outside the root is returned whole, not cut at the root's length.
    EXPECT_EQ(FileTreeSidebar::relativePath("/other/a.c", "/r"), "/other/a.c");
}

// --- The pane's side

class PaneTreeOps : public ::testing::Test {
protected:
    TempFolder data, dir;
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    // Declared after env, so the pane is built when XDG_DATA_HOME already points at the temporary
    // folder.
    std::unique_ptr<CodeEditorPaneView> pane = std::make_unique<CodeEditorPaneView>(dir.path());
    std::string root() const { return pane->rootPath(); }
    // Gives the first open document with that file name, or null. The pane owns it, so the pointer
    // holds only as long as the document stays open.
    CodeDocument* byName(const std::string& name) {
        for (const auto& d : pane->openDocs())
            if (d->fileName() == name) return d.get();
        return nullptr;
    }
};

TEST_F(PaneTreeOps, RenamingAFolderRepointsItsOpenDocuments) {
    dir.write("lib/a.py", "a");
    dir.write("lib/b.py", "b");
    pane->openFile(root() + "/lib/a.py", true, false);
    pane->openFile(root() + "/lib/b.py", true, false);
    CodeDocument* b = byName("b.py");
    pane->fileChanged(b->id, "b edited");
    // Writes the draft now instead of waiting for the pane to do it. The rename below needs an
    // existing draft, as it has to update that draft's sidecar.
    pane->writeBackupDrafts();
    ASSERT_TRUE(b->draftID);

    const FileOpResult r = pane->treeRename(root() + "/lib", "src", true);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(pane->openPaths(), (std::vector<std::string>{root() + "/src/a.py", root() + "/src/b.py"}));
    // Following a rename is no edit: the clean document stays clean and the edited one keeps its
    // changes.
    EXPECT_FALSE(byName("a.py")->hasUnsavedChanges());
    EXPECT_TRUE(b->hasUnsavedChanges());
    // Checked through the pointer taken before the rename, so the document was repointed in place
    // and not closed and opened again.
    EXPECT_EQ(b->document->path(), root() + "/src/b.py");
    EXPECT_TRUE(b->document->watching());
    const auto sidecar = MarkdownDrafts::loadSidecar(*b->draftID);
    EXPECT_EQ(sidecar->reason, "rename");
    // The sidecar must name the new path. With the old one, the draft would point to a file that
    // no longer exists.
    EXPECT_EQ(sidecar->originalPath, root() + "/src/b.py");

    // A failed rename leaves the documents where they were, watched again.
    dir.write("other/x", "");
    // The target name is taken by a folder that is not empty, so the rename fails after the pane
    // has been asked to prepare for it.
    EXPECT_FALSE(pane->treeRename(root() + "/src", "other", true).ok);
    EXPECT_EQ(b->document->path(), root() + "/src/b.py");
    // Watching must resume on the failure path too, or later outside changes to the file would go
    // unnoticed.
    EXPECT_TRUE(b->document->watching());
}

TEST_F(PaneTreeOps, TrashClosesCleanDocumentsAndKeepsEditedOnesAsOrphans) {
    pane->openFile(dir.write("clean.txt", "c"), true, false);
    pane->openFile(dir.write("edited.txt", "e"), true, false);
    CodeDocument* edited = byName("edited.txt");
    pane->fileChanged(edited->id, "e edited");

    ASSERT_TRUE(pane->treeTrash(root() + "/clean.txt", false).ok);
    // Nothing is lost by closing a document without edits, so its tab goes with the file.
    EXPECT_EQ(byName("clean.txt"), nullptr);
    ASSERT_TRUE(pane->treeTrash(root() + "/edited.txt", false).ok);
    // The same object as before the trash: the tab stayed open and kept the edited text.
    ASSERT_EQ(byName("edited.txt"), edited);
    EXPECT_TRUE(edited->orphaned);
    EXPECT_FALSE(edited->document->watching());
    // No draft was asked for in this test, so the trash itself must have written one to keep the
    // unsaved text.
    ASSERT_TRUE(edited->draftID);
    EXPECT_EQ(MarkdownDrafts::loadContent(*edited->draftID), "e edited");
    EXPECT_EQ(MarkdownDrafts::loadSidecar(*edited->draftID)->reason, "emergency");
    EXPECT_EQ(pane->bannerText().toStdString(),
              "The file was moved to the Trash — unsaved content remains in this tab");
    // Saving to the old path makes no sense once the file is gone, so a new place is the one
    // choice offered.
    EXPECT_EQ(pane->bannerButtonTitles(), std::vector<QString>{QStringLiteral("Save As…")});
    EXPECT_TRUE(std::filesystem::exists(data / "Trash/files/edited.txt"));

    // The root is not an entry inside itself, so trashing it is refused before anything moves; the
    // create that follows shows that the folder is still in use.
    EXPECT_EQ(pane->treeTrash(root(), true).message, "Operation failed: outside root");
    EXPECT_TRUE(pane->treeCreate(root(), "new.txt", false).ok);
}

}  // namespace
}  // namespace tarnwick
