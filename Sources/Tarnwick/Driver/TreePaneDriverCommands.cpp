// The tree pane commands: "openAgentTree" and "openGitTree" {id} open the
// pane's tree beside it unless one is open; "agentTrees" describes every
// agent tree pane; "treeCanvas" {id} (a tree pane) replies the canvas's
// report with its cards and the toolbar's controls in global screen points.
#include <QWidget>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasView.h"
#include "Tarnwick/UI/AgentTree/TreeHeaderBadge.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/TreePaneCanvasHost.h"
#include "Tarnwick/UI/Panes/TreePaneContent.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// A point given from a widget's bottom left, y upwards, as Qt's global
// point (y downwards).
QPointF upwardToGlobal(const QWidget& widget, QPointF upward) {
    // Flips y against the widget's height: in a widget 100 high, (34, 34) from the bottom left
    // becomes the local point (34, 66).
    return widget.mapToGlobal(QPointF(upward.x(), widget.height() - upward.y()));
}

// Only the corner is mapped; width and height pass through unchanged as [x, y, w, h].
json rectArray(const QWidget& widget, const QRectF& local) {
    const QPointF at = widget.mapToGlobal(local.topLeft());
    return json::array({at.x(), at.y(), local.width(), local.height()});
}

json pointArray(const QWidget& widget, QPointF local) {
    const QPointF at = widget.mapToGlobal(local);
    return json::array({at.x(), at.y()});
}

// The pane to open a tree beside, or null when the id is missing or unknown, names another kind of
// session, or belongs to a pane with no session or window controller.
std::shared_ptr<Pane> openable(const json& request) {
    auto id = field::string(request, "id");
    auto pane = id ? std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id)) : nullptr;
    if (!pane || !pane->session() || !pane->session()->controller) return nullptr;
    return pane;
}

json openAgentTreeCommand(const json& request) {
    auto pane = openable(request);
    if (!pane) return field::error("pane not found");
    // A pane may have no side links yet, which counts as no tree open. When one is already open
    // nothing happens, and the reply is the same, so the command can be repeated.
    if (const auto* links = sideLinksOf(*pane); !links || !links->openedTree) tarnwick::openAgentTree(*pane);
    return {{"ok", true}, {"source", pane->dragID()}};
}

json openGitTreeCommand(const json& request) {
    auto pane = openable(request);
    if (!pane) return field::error("pane not found");
    if (const auto* links = sideLinksOf(*pane); !links || !links->openedGitTree) tarnwick::openGitTree(*pane);
    // The links are read again because the pointer above ends with its if statement and may have
    // been null before the tree was opened. Here "ok" tells whether a git tree is linked
    // afterwards, so an open that produced none replies false.
    const auto* links = sideLinksOf(*pane);
    return {{"ok", links && links->openedGitTree}, {"source", pane->dragID()}};
}

// The body must have a model, since it is dereferenced at once; agentTreesCommand checks that
// before calling.
json agentTreeRecord(const Pane& pane, const AgentTreePaneBody& body) {
    // The model's own JSON is the base, and the fields set below replace any of the same name.
    json record = agentTreeJson(*body.model());
    const AgentTreeModel& model = *body.model();
    TreeSettings& settings = TreeSettings::agent();
    json calls = json::array();
    // A call with no end time is reported as running.
    for (const auto& c : model.externalCalls())
        calls.push_back({{"agent", c.agent}, {"title", c.title}, {"running", !c.endedAt}});
    json button = json::array();
    // A container that is its own window is not placed in one, so the button's screen point stays
    // an empty array.
    if (QWidget* container = pane.container(); container && container->window() != container) {
        const QPointF at = upwardToGlobal(*container, {34, 34});
        button = json::array({at.x(), at.y()});
    }
    const TreePaneCanvasHost* host = body.host();
    const auto* links = sideLinksOf(pane);
    // The linked source pane is preferred; without one, the id the body holds is used.
    record["source"] = links && links->treeSource ? json(links->treeSource->dragID()) : json(body.sourceID());
    record["id"] = pane.dragID();
    record["toolbarOpen"] = settings.toolbarOpen();
    record["zoom"] = settings.zoom();
    // A body without a canvas host reports a toolbar width of 0.
    record["toolbarWidth"] = host ? host->hitRegion()->width : 0.0;
    record["toolbarButtonScreen"] = button;
    record["externalCalls"] = calls;
    record["title"] = model.sourceTitle();
    record["agent"] = model.agentLabel();
    record["ended"] = model.ended();
    record["codexRead"] = model.codexReadProgress();
    record["paneTitle"] = body.title();
    record["subtitle"] = body.subtitle();
    // A body without a badge gives JSON null, so the key is present either way.
    record["badge"] = body.badge() ? json(body.badge()->chip().text) : json();
    return record;
}

json agentTreesCommand(const json&) {
    json trees = json::array();
    // Without an app delegate the list is empty rather than an error. Panes that are not agent
    // trees, or whose body has no model, are skipped.
    if (auto* d = AppDelegate::shared())
        for (const auto& pane : d->sidebarOrderedPanes())
            if (auto* body = agentTreeBodyOf(*pane); body && body->model())
                trees.push_back(agentTreeRecord(*pane, *body));
    return {{"trees", trees}};
}

// Finds an agent or git tree pane by its drag id. The id of a pane of another kind gives null even
// though that pane exists, and the shared pointer keeps a found pane alive while the command reads
// it.
std::shared_ptr<Pane> treePane(const json& request) {
    auto id = field::string(request, "id");
    if (!id || !AppDelegate::shared()) return nullptr;
    for (const auto& pane : AppDelegate::shared()->sidebarOrderedPanes())
        if (pane->dragID() == *id && (agentTreeBodyOf(*pane) || gitTreeBodyOf(*pane))) return pane;
    return nullptr;
}

json treeCanvasCommand(const json& request) {
    auto pane = treePane(request);
    if (!pane) return field::error("tree pane not found");
    auto* tree = dynamic_cast<TreePaneBody*>(pane->body());
    TreePaneCanvasHost* host = tree ? tree->host() : nullptr;
    if (!host) return field::error("tree pane not found");
    json reply = {{"ok", true}};
    auto* canvas = qobject_cast<AgentTreeCanvasView*>(host->root());
    // When the host's root is some other view, the reply has no canvas report and no "screen" key,
    // but the toolbar and the geometry below are still filled in.
    if (canvas) {
        reply.update(canvas->report());
        json screen = json::object();
        const double z = canvas->zoom();
        for (const auto& card : canvas->layout().cards) {
            // Card rectangles are in unzoomed layout units, so position and size are both scaled
            // before mapping. At zoom 0.5 a card at (100, 40) of 200 by 60 becomes (50, 20) of 100
            // by 30 in the canvas.
            const QRectF r(card.rect.topLeft() * z, card.rect.size() * z);
            screen[card.key] = rectArray(*canvas, r);
        }
        reply["screen"] = screen;
    }
    TreeToolbar* bar = host->toolbar();
    json toolbar = {{"open", bar->settings().toolbarOpen()},
                    {"pill", rectArray(*bar, QRectF(0, 0, bar->pillWidth(), TreeToolbar::height))}};
    using C = TreeToolbar::Control;
    const std::initializer_list<std::pair<C, const char*>> controls = {
        {C::toggle, "toggle"}, {C::minus, "minus"},         {C::zoom, "zoom"},
        {C::plus, "plus"},     {C::autoClose, "autoClose"}, {C::checkpoints, "checkpoints"}};
    // A control for which the toolbar gives no rectangle is left out of the reply; the others are
    // given as their centre, ready to be clicked.
    for (auto [control, name] : controls)
        if (auto r = bar->controlRect(control)) toolbar[name] = pointArray(*bar, r->center());
    reply["toolbar"] = toolbar;
    // A braced pair of numbers becomes a two-element JSON array, here [width, height].
    reply["document"] = {host->document()->width(), host->document()->height()};
    reply["origin"] = {host->origin().x(), host->origin().y()};
    reply["visible"] = {host->visibleSize().width(), host->visibleSize().height()};
    reply["paneTitle"] = pane->displayTitle();
    return reply;
}

}  // namespace

void registerTreePaneCommands(TestDriver& driver) {
    driver.registerCommand("openAgentTree", openAgentTreeCommand);
    driver.registerCommand("openGitTree", openGitTreeCommand);
    driver.registerCommand("agentTrees", agentTreesCommand);
    driver.registerCommand("treeCanvas", treeCanvasCommand);
}

}  // namespace tarnwick
