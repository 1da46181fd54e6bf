// The test driver's code editor file tree commands: "codetree" (the rows as
// shown, with depth, fold state and selection; the edit field, its error and
// its frame; search mode) and "codetreeselect" (reveals a path, selects its
// row and gives the outline the keyboard focus, so typed keys reach it).
#include <QApplication>
#include <QLineEdit>

#include <functional>

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/FileTreeModel.h"
#include "Tarnwick/UI/Editor/FileTreeSidebar.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"
#include "Tarnwick/UI/WebPanesEntry/WebDriverCommands.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Finds the code pane by its drag ID among the window host's panes and returns its file tree. Null
// when the request has no "id", when no window host is set, when no pane has that ID, or when the
// pane found has no code editor; the callers fold these cases into one error.
FileTreeSidebar* treeOf(const json& request) {
    auto id = field::string(request, "id");
    WindowHost* d = webPanesHost().windows();
    if (!id || !d) return nullptr;
    for (const auto& p : d->sidebarOrderedPanes())
        if (p->dragID() == *id)
            if (CodeEditor* editor = webPanesHost().codeEditor(*p)) return editorView(editor)->fileTree();
    return nullptr;
}

// Position in global coordinates, size in the widget's own: mapping the widget's origin turns (0,
// 0) into its top left corner on the screen.
json frameOf(const QWidget* w) {
    const QPoint g = w->mapToGlobal(QPoint(0, 0));
    return {{"x", g.x()}, {"y", g.y()}, {"w", w->width()}, {"h", w->height()}};
}

// Reads the tree without changing it. Values that exist only during an edit come back as JSON null
// outside one, so a test can tell "no field" from "empty field".
json codetree(const json& request) {
    FileTreeSidebar* tree = treeOf(request);
    if (!tree) return field::error("code pane not found");
    FileTreeModel& model = *tree->model();
    json rows = json::array();
    // Goes depth first and enters expanded folders only, so the rows come out in the order the
    // outline shows them. An expanded folder at depth 0 is followed by its children at depth 1; a
    // collapsed one adds just its own row. It is a std::function because a lambda cannot call
    // itself by name.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex index = model.index(r, 0, parent);
            const FileTreeNode* n = model.node(index);
            const bool expanded = tree->outline()->isExpanded(index);
            rows.push_back({{"name", n->name},
                            {"path", n->path},
                            {"depth", depth},
                            {"isDir", n->isDir},
                            {"expanded", expanded},
                            {"selected", tree->outline()->selectionModel()->isSelected(index)}});
            if (expanded) walk(index, depth + 1);
        }
    };
    // An invalid index stands for the root, whose children are the top rows.
    walk({}, 0);
    QLineEdit* field = tree->editField();
    return {{"ok", true},
            {"rows", rows},
            {"searching", tree->searching()},
            {"editing", tree->editSession().has_value()},
            {"editText", field ? json(field->text().toStdString()) : json()},
            {"editError", tree->editError().toStdString()},
            {"editFrame", field ? frameOf(field) : json()},
            {"outlineFocused", tree->outline()->hasFocus()},
            {"frame", frameOf(tree)}};
}

json codetreeselect(const json& request) {
    FileTreeSidebar* tree = treeOf(request);
    auto path = field::string(request, "path");
    if (!tree || !path) return field::error("code pane not found / path required");
    // Revealing may leave another row selected, so the selection is read back and its path
    // compared before success is reported.
    tree->revealCore(*path);
    FileTreeNode* n = tree->selectedNode();
    if (!n || n->path != *path) return field::error("no row for that path");
    // Keyboard focus takes effect in the active window only, so the window is activated along with
    // the focus change.
    tree->window()->activateWindow();
    tree->outline()->setFocus();
    // visualRect answers in viewport coordinates, so the viewport does the mapping, not the
    // outline around it.
    const QRect row = tree->outline()->visualRect(tree->model()->indexOf(n));
    const QPoint g = tree->outline()->viewport()->mapToGlobal(row.center());
    return {{"ok", true}, {"rowCenter", {{"x", g.x()}, {"y", g.y()}}}};
}

}  // namespace

void registerCodeTreeCommands(TestDriver& driver) {
    driver.registerCommand("codetree", codetree);
    driver.registerCommand("codetreeselect", codetreeselect);
}

}  // namespace tarnwick
