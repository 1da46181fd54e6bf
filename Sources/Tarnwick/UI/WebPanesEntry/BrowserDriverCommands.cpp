// The browser panes' test commands: "openBrowser" {id, url?, comment?,
// stubTargets?, focus?} (second test instance only) opens one beside a
// pane; "browserState" {id} reads its tabs, zoom, device and who owns it; "browserEval"
// {id, js} (second test instance only) evaluates a script in the active
// tab, running the main loop in 50 ms slices until the page answers;
// "browserPopoverSend" {id, comment?}, "browserPopoverCancel" {id},
// "browserPopoverCount" {id} and "browserPopoverShot" {id} drive the send
// popover of comment mode; "browserFind" {id, action: show|next|previous|
// close|tap, text?} drives find in page the way the menus, the toolbar
// button and typing do, and answers the bar's state; "browserComment" {id,
// on} turns comment mode on or off; "pointingCandidates" {id} ranks the
// agent panes a browser pane may send to. A browser pane named by {id} may be
// named by {cliID} instead.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWebEnginePage>

#include <filesystem>
#include <memory>

#include "Tarnwick/UI/WebPanesEntry/WebDriverCommands.h"

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Browser/AnnotationOverlayView.h"
#include "Tarnwick/UI/Browser/BrowserFindBar.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneFind.h"
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserPointing.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Browser/PointingSendPopover.h"
#include "Tarnwick/UI/Browser/PopoverControls.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// By the pane's id, or by the id agents know it by ("cliID").
Pane* namedPane(const json& request) {
    // With both keys given, either one may match, so the first pane in sidebar order that fits one
    // of them is returned. With neither, or before the program has its windows, the answer is null
    // and the caller turns it into its error.
    auto id = field::string(request, "id");
    auto cliID = field::string(request, "cliID");
    auto* delegate = webPanesHost().windows();
    if ((!id && !cliID) || !delegate) return nullptr;
    // The test of cliID before the comparison matters: two empty optionals compare equal, so
    // without it a request that names a pane by id alone would match the first pane that has no
    // cliID. The pointer returned is borrowed from the window host's list.
    for (const auto& pane : delegate->sidebarOrderedPanes())
        if ((id && pane->dragID() == *id) || (cliID && pane->cliID() == cliID)) return pane.get();
    return nullptr;
}

// Null stands for two cases, no such pane and a pane whose body is no browser, which is why the
// commands built on it answer both with the same error.
BrowserPaneView* browserPane(const json& request) {
    Pane* pane = namedPane(request);
    return pane ? browserViewOf(*pane) : nullptr;
}

json openBrowser(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    auto id = field::string(request, "id");
    // A missing id, an unknown id and a pane outside a window all end as a null window, so the
    // single check below covers the three. The source pane is looked up by id here, never by
    // cliID.
    Pane* pane = id ? webPanesHost().pane(*id) : nullptr;
    TabHost* window = pane ? webPanesHost().window(*pane) : nullptr;
    if (!window) return field::error("pane not found");
    Pane* opened = openBrowserPane(*window, *pane, field::string(request, "url"), std::nullopt, false, false);
    if (!opened) return field::error("pane not found");
    // The reply carries both names of the new pane, so later commands can address it by either
    // one; cliID is null when the pane has none.
    json reply = {
        {"ok", true}, {"pane", opened->dragID()}, {"cliID", opened->cliID() ? json(*opened->cliID()) : json(nullptr)}};
    BrowserPaneView* view = browserViewOf(*opened);
    if (view && field::boolean(request, "stubTargets").value_or(false)) {
        // This is the id of the source pane, not of the pane just opened. The lambda holds its own
        // copy because the provider stays on the view after the request and these locals are gone.
        const QString id = QString::fromStdString(pane->dragID());
        view->pointing().pointingTargetsProvider = [id]() -> BrowserPanePointing::Targets {
            return {{PointingTarget{id, QStringLiteral("logo_symbol 軽量化と favicon 作成"),
                                    QStringLiteral("Claude Code")}},
                    id};
        };
        // Must follow the swap of the provider, so that an update which asks for the targets gets
        // the stub. Comment mode is turned on further down for the same reason: the stub is in
        // place by then.
        view->pointing().updateSendButton();
    }
    if (view && field::boolean(request, "comment").value_or(false)) view->pointing().setCommentMode(true);
    // A request without "focus" gives an empty optional, which is not equal to "web", so the
    // keyboard stays where it is and the reply has neither of the two focus keys.
    if (field::string(request, "focus") == std::optional<std::string>("web") && view && view->window()) {
        view->webView()->setFocus();
        // Asks the window for its focus widget, not the application: a window remembers one even
        // while it is inactive, so the result holds when the test instance is in the background.
        // Qt WebEngine hands the keyboard to a child of the view, hence the ancestor test below in
        // place of a plain comparison.
        QWidget* focus = view->window()->focusWidget();
        reply["focused"] = focus && view->webView()->isAncestorOf(focus);
        reply["firstResponder"] = focus ? focus->metaObject()->className() : "nil";
    }
    return reply;
}

// Comment mode as a test sees it: the outline, the page's place on screen
// and the open popover's error.
json commentState(BrowserPaneView& view) {
    BrowserPanePointing& pointing = view.pointing();
    const auto& highlight = pointing.annotations()->inspectHighlight();
    // Global coordinates of the page's top left corner. A test adds a point in the page to them to
    // get a place on screen: a page at (100, 80) puts the page point (20, 10) at (120, 90).
    const QPoint page = view.pageArea()->mapToGlobal(QPoint(0, 0));
    json state = {{"on", pointing.commentMode()},
                  {"highlight", highlight ? json(highlight->label.toStdString()) : json(nullptr)},
                  {"pageScreen", {{"x", page.x()}, {"y", page.y()}}},
                  {"sending", pointing.isSendingPointing},
                  {"error", nullptr},
                  {"copyShown", false}};
    // Without an open popover the defaults set above stand: no error and no copy button.
    // isHidden() asks whether the label itself was hidden, so the answer does not depend on the
    // popover's window being on screen, as isVisible() would.
    if (PointingSendPopover* popover = pointing.sendPopover; popover && popover->errorLabel) {
        if (!popover->errorLabel->isHidden()) state["error"] = popover->errorLabel->text().toStdString();
        state["copyShown"] = popover->copyButton && !popover->copyButton->isHidden();
    }
    return state;
}

// The find bar as a test sees it.
json findState(BrowserPaneView& view) {
    BrowserFindBar* bar = view.findBar();
    // The application's focus widget is null while none of its windows is active, and both focus
    // flags then read false even if the bar's field would get the keyboard on activation.
    QWidget* focus = QApplication::focusWidget();
    return {{"shown", bar->shown()},
            {"height", bar->height()},
            {"query", bar->field()->text().toStdString()},
            {"count", bar->countText().toStdString()},
            {"fieldFocused", focus == bar->field()},
            {"webFocused", focus && view.webView() && view.webView()->isAncestorOf(focus)},
            {"buttonOn", view.findButton()->baseBackground().has_value()}};
}

json browserFind(const json& request) {
    BrowserPaneView* view = browserPane(request);
    if (!view) return field::error("browser pane not found");
    // The action may be left out: the request then only sets the text, if there is one, and
    // reports the bar's state.
    const std::string action = field::string(request, "action").value_or("");
    BrowserPaneFind& find = view->paneFind();
    // The text goes in before the action, so {action: next, text: "foo"} searches for foo and then
    // steps. It is also in the field already when an unknown action is refused. Setting the text
    // the field already holds emits no change, so it starts no new search.
    if (auto text = field::string(request, "text")) {
        // As typed: the change of text searches.
        view->findBar()->field()->setText(QString::fromStdString(*text));
    }
    if (action == "show")
        view->performFindPanelAction(1);
    else if (action == "next")
        view->performFindPanelAction(2);
    else if (action == "previous")
        view->performFindPanelAction(3);
    else if (action == "close")
        find.setFindVisible(false);
    else if (action == "tap")
        find.findTapped();
    else if (!action.empty())
        return field::error("unknown action: " + action);
    // Read right after the action, without running the main loop here. A count the page delivers
    // later is therefore not in this reply; poll browserState for it.
    json reply = findState(*view);
    reply["ok"] = true;
    return reply;
}

json browserState(const json& request) {
    // Looks the pane up itself instead of calling browserPane, because the reply needs the pane's
    // cliID as well as its view.
    Pane* pane = namedPane(request);
    BrowserPaneView* view = pane ? browserViewOf(*pane) : nullptr;
    if (!view) return field::error("browser pane not found");
    // The addresses, titles and zoom factors are read with one shared index, so the three must
    // keep the same order and length as tabs().
    json tabs = json::array();
    for (int i = 0; i < static_cast<int>(view->tabs().size()); ++i)
        tabs.push_back({{"url", view->restorableTabURLs()[i].toStdString()},
                        {"title", view->tabTitle(i).toStdString()},
                        {"zoom", view->tabs()[static_cast<std::size_t>(i)]->zoomFactor()}});
    const auto current = view->currentURLString();
    // isAgentOwned is a callback that may be unset. The reply gives null in that case, which a
    // test can tell from false, the answer of a callback that is set. Calling an empty one would
    // throw.
    return {{"ok", true},
            {"tabs", tabs},
            {"active", view->activeIndex()},
            {"url", current ? json(current->toStdString()) : json(nullptr)},
            {"paneZoom", view->paneZoom()},
            {"zoomTitle", view->zoomTitle().toStdString()},
            {"device", cliproto::BrowserDeviceCatalog::encode(view->device(), view->landscape())},
            {"ephemeral", view->isEphemeral()},
            {"cliID", pane->cliID() ? json(*pane->cliID()) : json(nullptr)},
            {"agentOwned", view->isAgentOwned ? json(view->isAgentOwned()) : json(nullptr)},
            {"urlFocused", view->urlField()->hasFocus()},
            {"comment", commentState(*view)},
            {"find", findState(*view)}};
}

// Goes through JSON text to get from Qt's values to this library's. A JSON document in Qt has an
// array or an object at its top, so the value is wrapped in a list and unwrapped again: 42 becomes
// [42] as text and comes back as 42.
json fromVariant(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return nullptr;
    const QByteArray text = QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact);
    // The last argument turns exceptions off, so text that does not parse gives a discarded value,
    // caught on the next line and answered with null.
    auto parsed = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) return nullptr;
    return parsed[0];
}

json browserEval(const json& request) {
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    BrowserPaneView* view = browserPane(request);
    auto js = field::string(request, "js");
    if (!view || !js) return field::error("browser pane not found");
    struct Box {
        bool done = false;
        json value = nullptr;
    };
    // Shared between this function and the callback. After a timeout the function returns while
    // the script may still answer, and the callback then writes into a box it keeps alive itself
    // instead of into a dead stack frame.
    auto box = std::make_shared<Box>();
    view->webView()->page()->runJavaScript(QString::fromStdString(*js), [box](const QVariant& result) {
        box->value = fromVariant(result);
        box->done = true;
    });
    // The answer arrives through the main loop, so the loop has to run while this function waits;
    // a plain sleep would hold the answer back. Five seconds bound the whole wait, and the 50 ms
    // bound one pass. Other events are handled meanwhile, so nothing but the box is used
    // afterwards.
    QDeadlineTimer deadline(5000);
    while (!box->done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // "ok" separates a script that answered null from one that did not answer in time: both have a
    // null result, but the second has ok false.
    return {{"ok", box->done}, {"result", box->value}};
}

// Comment mode on or off, as the toolbar's button sets it.
json browserComment(const json& request) {
    BrowserPaneView* view = browserPane(request);
    if (!view) return field::error("browser pane not found");
    view->pointing().setCommentMode(field::boolean(request, "on").value_or(true));
    // Reads the mode back from the view, so the reply shows the mode in force and not merely the
    // one asked for.
    return {{"ok", true}, {"comment", view->pointing().commentMode()}};
}

// Fills `failure` exactly when it returns null; with a view in hand the caller must not look at
// it.
BrowserPaneView* popoverPane(const json& request, json& failure) {
    BrowserPaneView* view = browserPane(request);
    if (!view) failure = field::error("browser pane not found");
    return view;
}

json browserPopoverSend(const json& request) {
    json failure;
    BrowserPaneView* view = popoverPane(request, failure);
    if (!view) return failure;
    // A missing comment or one that is not a string becomes "e2e". An empty string is a string and
    // is sent on as it is.
    const auto comment = request.contains("comment") && request["comment"].is_string()
                             ? request["comment"].get<std::string>()
                             : std::string("e2e");
    view->pointing().e2eSubmitSendPopover(QString::fromStdString(comment));
    return {{"ok", true}};
}

json browserPopoverCancel(const json& request) {
    json failure;
    BrowserPaneView* view = popoverPane(request, failure);
    if (!view) return failure;
    const auto [before, after] = view->pointing().e2eCancelOldestPopover();
    return {{"before", before}, {"after", after}};
}

json browserPopoverCount(const json& request) {
    json failure;
    BrowserPaneView* view = popoverPane(request, failure);
    if (!view) return failure;
    // A second count, independent of the one the view tracks: visible top-level windows of the
    // whole application with "Popover" in their class name, whichever pane they belong to. A
    // tracked count of 0 beside a window count of 1 shows a popover still on screen that the view
    // no longer tracks.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()).contains(QLatin1String("Popover")))
            ++windows;
    return {{"tracked", view->pointing().e2eShownPopoverCount()}, {"popoverWindows", windows}};
}

std::string sizeText(QSize s) { return "{" + std::to_string(s.width()) + ", " + std::to_string(s.height()) + "}"; }

json browserPopoverShot(const json& request) {
    json failure;
    BrowserPaneView* view = popoverPane(request, failure);
    if (!view) return failure;
    PointingSendPopover* popover = view->pointing().sendPopover;
    if (!popover || !popover->isVisible()) return field::error("no popover");
    // The id becomes part of a file name, so letters, digits, '-' and '_' stay and any other byte
    // turns into '_': "a/b" gives "a_b". The cast is needed because isalnum is undefined for
    // negative char values. A pane named by cliID alone leaves this part empty.
    std::string safe;
    for (char c : field::string(request, "id").value_or(""))
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    const std::string path =
        (std::filesystem::path(TestDriver::path()).parent_path() / ("tarnwick-test-popover-" + safe + ".png")).string();
    // Renders the widget into a pixmap rather than copying the screen, so windows lying over the
    // popover do not show in the picture.
    const QPixmap shot = popover->grab();
    if (shot.isNull()) return field::error("capture failed");
    if (!shot.save(QString::fromStdString(path), "PNG")) return field::error("write failed: " + path);
    json sections = json::array();
    for (const QString& s : popover->sections()) sections.push_back(s.toStdString());
    // "width" and "height" are the picture's own pixels, while the other sizes are in Qt's logical
    // units: at a scale of 2, a popover 300 wide gives a picture 600 wide.
    return {{"path", path},
            {"width", shot.width()},
            {"height", shot.height()},
            {"frame", SavedWindowsStore::rectString(popover->frameGeometry())},
            {"contentSize", sizeText(popover->size())},
            {"fitting", sizeText(popover->content()->sizeHint())},
            {"viewFrame", SavedWindowsStore::rectString(popover->content()->geometry())},
            {"preShowFitting", sizeText(popover->preShowFitting)},
            {"shownContentSize", sizeText(popover->size())},
            {"sections", sections}};
}

// A browser pane's ranked agent panes.
json candidates(const json& request) {
    WebPanesHost& host = webPanesHost();
    const auto id = field::string(request, "id");
    Pane* browser = id ? host.pane(*id) : nullptr;
    TabHost* window = browser && host.terminal(*browser) ? host.window(*browser) : nullptr;
    if (!window) return field::error("pane not found");
    json list = json::array();
    // The list keeps the order pointingCandidates returns, and each rank is worked out separately,
    // so a test can check the order against the ranks.
    for (const PointingCandidate& c : pointingCandidates(*window, *browser))
        list.push_back({{"id", c.pane->dragID()}, {"rank", pointingRank(*browser, *c.pane)}});
    return {{"ok", true}, {"candidates", list}};
}

}  // namespace

// These names are what test scripts send, so renaming one breaks its callers. The last handler is
// called `candidates` because pointingCandidates is already the function it calls.
void registerBrowserCommands(TestDriver& driver) {
    driver.registerCommand("openBrowser", openBrowser);
    driver.registerCommand("browserState", browserState);
    driver.registerCommand("browserEval", browserEval);
    driver.registerCommand("browserFind", browserFind);
    driver.registerCommand("browserComment", browserComment);
    driver.registerCommand("browserPopoverSend", browserPopoverSend);
    driver.registerCommand("browserPopoverCancel", browserPopoverCancel);
    driver.registerCommand("browserPopoverCount", browserPopoverCount);
    driver.registerCommand("browserPopoverShot", browserPopoverShot);
    driver.registerCommand("pointingCandidates", candidates);
}

}  // namespace tarnwick
