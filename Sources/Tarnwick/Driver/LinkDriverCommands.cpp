// The test driver's link and wide-mode commands: "link" finds (and with
// "open" opens) what a Ctrl+click at a cell would, through the click's own
// code, with the refusal and its text when it is not opened; "resolvePath"
// resolves a file reference as the view does; "wide" switches a pane's wide
// mode and reports its columns.
#include <QUrl>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

std::string urlText(const links::LinkURL& url) {
    if (url.kind == links::LinkURL::Kind::web) return url.text;
    return QUrl::fromLocalFile(QString::fromStdString(url.text)).toString().toStdString();
}

json link(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    const auto col = field::integer(request, "col");
    const auto row = field::integer(request, "row");
    if (!col || !row || *col < 0 || *row < 0 || *col > 100000 || *row > 100000) return field::error("need col/row");
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    const auto target =
        view->feature<LinksFeature>().linkTargetAtCell({static_cast<int>(*row), static_cast<int>(*col)}, true);
    if (!target) return {{"token", nullptr}, {"url", nullptr}, {"opened", false}};
    json reply = {{"token", target->token}, {"url", urlText(target->url)}, {"opened", false}};
    if (!field::boolean(request, "open").value_or(false)) return reply;
    // Where a click on the cell would be: a refusal is shown there.
    const QPointF where((static_cast<double>(*col) + 0.5) * view->cellWidth(),
                        (static_cast<double>(*row) + 0.5) * view->cellHeight());
    if (const auto refused = view->feature<LinksFeature>().openLinkTarget(*target, where)) {
        reply["refused"] = links::refusalName(*refused);
        reply["message"] = LinksFeature::refusalText(*refused, target->url);
    } else {
        reply["opened"] = true;
    }
    return reply;
}

json resolvePath(const json& request) {
    Pane* pane = paneFor(request);
    const auto text = field::string(request, "text");
    if (!pane || !text) return field::error("need id/text");
    const auto path =
        TerminalPaneBody::viewOf(*pane)->feature<LinksFeature>().resolveExistingFileURL(*text, true, true);
    return {{"ok", true}, {"path", path ? json(*path) : json(nullptr)}};
}

json wide(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    if (auto on = field::boolean(request, "on")) pane->terminal()->wide().set(*on);
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    const int cols = view->withTerminalState([&] { return view->getTerminal().cols(); });
    // Where the view's cells are on the screen, for clicks from outside.
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    return {{"wide", pane->terminal()->wide().on()},
            {"cols", cols},
            {"view", {origin.x(), origin.y(), view->width(), view->height()}},
            {"cell", {view->cellWidth(), view->cellHeight()}}};
}

}  // namespace

void registerLinkCommands(TestDriver& driver) {
    driver.registerCommand("link", link);
    driver.registerCommand("resolvePath", resolvePath);
    driver.registerCommand("wide", wide);
}

}  // namespace tarnwick
