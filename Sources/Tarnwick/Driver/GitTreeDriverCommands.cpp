// The git tree's test driver commands and the front dialog:
// "gitTree" {id}: the git tree canvas hosted in that pane, or else the
//   newest one over the repository of that pane's folder: its report (rows,
//   chips, cards, spots, popover, sizes; rectangles in screen points).
// "gitCheckpoint" {id}: a turn checkpoint of the pane's folder, as a turn
//   start takes it; replies the repository's checkpoints known so far.
// "dialog" {}: the front modal message box (title, text, informative text,
//   buttons with screen rectangles) or {"open": false}; with "press" (or
//   "button") TEXT it presses that button after replying.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/GitTree/GitTreeCanvasView.h"
#include "Tarnwick/UI/GitTree/GitTreePaneContent.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json rectJson(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

GitTreeCanvasView* canvasFor(Pane& pane) {
    const auto live = GitTreeCanvasView::live();
    QWidget* host = pane.container();
    for (GitTreeCanvasView* c : live)
        if (host && host->isAncestorOf(c)) return c;
    const auto root = pane.cwd() ? gitRepoRoot(*pane.cwd()) : std::nullopt;
    if (!root) return nullptr;
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if ((*it)->model() && (*it)->model()->repoRoot() == *root) return *it;
    return nullptr;
}

json gitTree(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("no pane");
    GitTreeCanvasView* canvas = canvasFor(*pane);
    if (!canvas) return field::error("no git tree for that pane");
    json reply = canvas->report();
    reply["ok"] = true;
    return reply;
}

json gitCheckpoint(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("no pane");
    GitCheckpointStore& store = GitCheckpointStore::shared();
    store.captureIfNeeded(pane->cwd(), pane->agent() ? pane->agent()->checkpointName() : pane->displayTitle());
    json known = json::array();
    if (const auto root = pane->cwd() ? gitRepoRoot(*pane->cwd()) : std::nullopt)
        for (const auto& cp : store.checkpoints(*root)) known.push_back({{"id", cp.id}, {"label", cp.label}});
    return {{"ok", true},
            {"cwd", pane->cwd() ? json(*pane->cwd()) : json(nullptr)},
            {"checkpoints", known},
            {"inFlight", store.capturesInFlight()}};
}

json dialog(const json& request) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return {{"open", false}};
    json buttons = json::array();
    for (QAbstractButton* b : box->buttons())
        buttons.push_back(
            {{"text", b->text().toStdString()}, {"rect", rectJson(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))}});
    json reply = {{"open", true},
                  {"title", box->windowTitle().toStdString()},
                  {"text", box->text().toStdString()},
                  {"informativeText", shownText(box->informativeText()).toStdString()},
                  {"buttons", buttons}};
    auto wanted = field::string(request, "press");
    if (!wanted) wanted = field::string(request, "button");
    if (wanted) {
        for (QAbstractButton* b : box->buttons())
            if (b->text().toStdString() == *wanted) {
                // After the reply: the press may end a dialog's own loop.
                QTimer::singleShot(0, b, &QAbstractButton::click);
                reply["pressed"] = *wanted;
                return reply;
            }
        return field::error("no button " + *wanted);
    }
    return reply;
}

}  // namespace

void registerGitTreeCommands(TestDriver& driver) {
    driver.registerCommand("gitTree", gitTree);
    driver.registerCommand("gitCheckpoint", gitCheckpoint);
    driver.registerCommand("dialog", dialog);
}

}  // namespace tarnwick
