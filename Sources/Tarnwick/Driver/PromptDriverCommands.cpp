// The test driver's view of a pane's prompt marks: "gutter" (the marks, the
// failure bars and chips as drawn, the viewport, with "clipboard" the
// clipboard's text) and "promptAction" (jump,
// copy or clear as the window's commands do).
#include <QApplication>
#include <QClipboard>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Null stands for two cases, no pane matching the request and a pane without a terminal view. Both
// callers answer either one with "pane not found".
SuggestingTerminalView* viewFor(const json& request) {
    Pane* pane = paneFor(request);
    return pane ? TerminalPaneBody::viewOf(*pane) : nullptr;
}

json gutter(const json& request) {
    SuggestingTerminalView* view = viewFor(request);
    if (!view) return field::error("pane not found");
    json reply = view->feature<PromptMarksFeature>().gutter().diagnostics();
    // The lambda writes into reply by reference and reads all five values in one withTerminalState
    // call, so scroll position, trim count and grid size are taken together rather than in
    // separate visits to the terminal.
    view->withTerminalState([&] {
        const ansiloom::Terminal& t = view->getTerminal();
        reply["yDisp"] = t.buffer().yDisp();
        reply["yBase"] = t.buffer().yBase();
        reply["linesTrimmed"] = t.buffer().totalLinesTrimmed();
        reply["cols"] = t.cols();
        reply["rows"] = t.rows();
    });
    // The clipboard is read only when asked for; an absent flag counts as false and leaves the key
    // out of the reply. The Clipboard mode is the explicit copy buffer, not the X11 mouse
    // selection.
    if (field::boolean(request, "clipboard").value_or(false))
        reply["clipboard"] = QApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
    return reply;
}

json promptAction(const json& request) {
    SuggestingTerminalView* view = viewFor(request);
    if (!view) return field::error("pane not found");
    // A missing action becomes the empty string, which matches no branch below and so ends in
    // "unknown action".
    const std::string action = field::string(request, "action").value_or("");
    if (action == "previous")
        view->jumpToPreviousPrompt();
    else if (action == "next")
        view->jumpToNextPrompt();
    else if (action == "copy")
        view->copyLastCommandOutput();
    else if (action == "cleared")
        view->feature<PromptMarksFeature>().bufferCleared();
    else
        return field::error("unknown action");
    // Here ok means that the action name was known and its call was made. Whether a jump moved the
    // view is not looked at, so compare "yDisp" from "gutter" before and after.
    return {{"ok", true}};
}

}  // namespace

void registerPromptCommands(TestDriver& driver) {
    driver.registerCommand("gutter", gutter);
    driver.registerCommand("promptAction", promptAction);
}

}  // namespace tarnwick
