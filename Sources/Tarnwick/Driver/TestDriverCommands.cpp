/*
 * Answers a test's requests about terminal panes: lists them, feeds them input, and reads back
 * screen, history, selection and typed line. registerTerminalCommands binds each handler to a
 * command name; a handler takes the request as JSON and returns a reply or an error object. Those
 * that work on one pane find it through paneFor, and the terminal's buffer and modes are read
 * inside withTerminalState. Input goes in by three routes: text straight to the terminal (type,
 * paste), key presses to the pane's view (keys), or press and release to whichever widget has the
 * focus (sendkeys).
 */
#include "Tarnwick/Driver/TestDriverCommands.h"

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

using ansiloom::view::LocalProcessTerminalView;
using nlohmann::json;
namespace field = driverfield;

// "tail" asks for lines of scrollback; more than any scrollback holds is a
// caller's mistake, not a reason to walk a huge range.
constexpr long long maxTail = 1'000'000;
// How long "select" waits for the selection to be made.
constexpr qint64 selectWaitMs = 1000;

// Keeps absent and empty apart: no value becomes null, an empty string stays an empty string.
json optionalString(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

}  // namespace

// Gives null for a missing id, an id the pool does not know, a session that is not a Pane, and a
// pane with no terminal view. Handlers rely on the last case and use viewOf(*pane) without
// checking it. The result does not own the pane: the shared pointer taken here ends with the call.
TerminalWindowController::Pane* paneFor(const nlohmann::json& request, const char* key) {
    auto id = field::string(request, key);
    if (!id) return nullptr;
    auto pane = std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id));
    return pane && TerminalPaneBody::viewOf(*pane) ? pane.get() : nullptr;
}

// The pane must have a terminal view. The answer is a path such as /dev/pts/3, or null when there
// is no open descriptor or the system cannot name its terminal. ptsname_r fills the local buffer,
// so nothing is shared between calls.
nlohmann::json paneTTY(const TerminalWindowController::Pane& pane) {
    const int fd = TerminalPaneBody::viewOf(pane)->connection().masterFD();
    if (fd < 0) return nullptr;
    char name[128];
    if (::ptsname_r(fd, name, sizeof name) != 0) return nullptr;
    return std::string(name);
}

namespace {

// Counts code points in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx. "aé" is
// the bytes 61 C3 A9: A9 is skipped and the count is 2.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Removes NULs instead of turning them into spaces, so "a", NUL, "b" comes out as "ab" and what
// follows moves left. A column in a history line therefore need not be the column on the screen.
std::string stripNul(std::string s) {
    std::erase(s, '\0');
    return s;
}

// Sessions that are not terminal panes are left out rather than listed with empty fields, so each
// id given here is one paneFor can find while the pane stays as it is.
json panesCommand(const json&) {
    json list = json::array();
    for (const auto& member : SessionPool::shared().sessions()) {
        auto* pane = dynamic_cast<Pane*>(member.get());
        if (!pane || !TerminalPaneBody::viewOf(*pane)) continue;
        // May be null. The entry then still has every agent field: activity is "inactive",
        // revision is 0 and the others are null.
        const PaneAgentPresenter* agent = pane->agent();
        const TerminalPaneBody& terminal = *pane->terminal();
        // Held for the whole entry, so the client cannot go away between the test for it and the
        // read of its version.
        const std::shared_ptr<KeeperClient> kept = terminal.keeper().client();
        list.push_back({{"id", pane->dragID()},
                        {"tty", paneTTY(*pane)},
                        {"startError", optionalString(terminal.shell().startError())},
                        {"title", pane->displayTitle()},
                        {"cwd", pane->cwd() ? json(*pane->cwd()) : json(nullptr)},
                        {"agent", agent && agent->presentation().agent()
                                      ? json(std::string(agentKindName(*agent->presentation().agent())))
                                      : json(nullptr)},
                        {"activity", agent ? agent->presentation().activity() : std::string("inactive")},
                        {"sprite", agent ? optionalString(agent->presentation().sprite()) : json(nullptr)},
                        {"reason", agent ? optionalString(agent->presentation().reason()) : json(nullptr)},
                        {"revision", agent ? agent->presentation().revision() : 0},
                        {"closeAsks", TerminalWindowController::closeWouldEndWork(*pane)},
                        {"keeper", optionalString(terminal.keeper().id())},
                        {"token", optionalString(pane->paneToken())},
                        {"origin", optionalString(pane->originPaneToken())},
                        {"terminalStateVersion",
                         kept && kept->terminalStateVersion ? json(*kept->terminalStateVersion) : json(nullptr)}});
    }
    return {{"panes", list}};
}

// Hands the text to the terminal in one piece, with no key events, so key handling in the view is
// not exercised; "keys" is the command for that. The log gets the length and not the text.
json type(const json& request) {
    auto text = field::string(request, "text");
    if (!text) return field::error("no text");
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    TWDebugLog::log("testdriver: type id=" + pane->dragID() + " len=" + std::to_string(characterCount(*text)));
    static_cast<ansiloom::view::TerminalView*>(TerminalPaneBody::viewOf(*pane))->send(*text);
    return {{"ok", true}};
}

// The Part's key codes for the characters that have no text of their own.
Qt::Key qtKeyFor(char32_t c) {
    switch (c) {
        case U'\r':
        case U'\n': return Qt::Key_Return;
        case 0xF700: return Qt::Key_Up;
        case 0xF701: return Qt::Key_Down;
        case 0xF702: return Qt::Key_Left;
        case 0xF703: return Qt::Key_Right;
        case 0xF729: return Qt::Key_Home;
        case 0xF72B: return Qt::Key_End;
        case 0x1B: return Qt::Key_Escape;
        case U'\t': return Qt::Key_Tab;
        case 0x08:
        case 0x7F: return Qt::Key_Backspace;
        // Tells the caller that the character has no special key: keys() then sends key 0 and lets
        // the event's text carry it.
        default: return Qt::Key_unknown;
    }
}

// Sends a key press for each character through the view's own event handling. There are no release
// events and no modifiers; sendkeys has both.
json keys(const json& request) {
    auto text = field::string(request, "text");
    if (!text) return field::error("no text");
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    TWDebugLog::log("testdriver: keys id=" + pane->dragID() + " len=" + std::to_string(characterCount(*text)));
    const QString chars = QString::fromStdString(*text);
    // Split by code point, not by UTF-16 unit, so an emoji stored as a surrogate pair is one key
    // press and not two broken halves.
    for (char32_t c : chars.toUcs4()) {
        const Qt::Key key = qtKeyFor(c);
        // A line feed goes as a carriage return, as the Return key sends.
        QString keyText = c == U'\n' ? QStringLiteral("\r") : QString::fromUcs4(&c, 1);
        if (c >= 0xF700 && c <= 0xF8FF) keyText.clear();  // function keys carry no text
        QKeyEvent event(QEvent::KeyPress, key == Qt::Key_unknown ? 0 : key, Qt::NoModifier, keyText);
        // sendEvent delivers before it returns, so the view has been given every key by the time
        // the reply is made.
        QApplication::sendEvent(TerminalPaneBody::viewOf(*pane), &event);
    }
    return {{"ok", true}};
}

json paste(const json& request) {
    auto text = field::string(request, "text");
    if (!text) return field::error("no text");
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    static_cast<ansiloom::view::TerminalView*>(TerminalPaneBody::viewOf(*pane))->send(*text);
    return {{"ok", true}};
}

// Reads the screen in one of three ways. With no flag it gives the visible lines without trailing
// blank rows; "viewport" gives every row cut to the present width; "raw" gives every row to its
// full length. With both flags set the viewport's cut applies.
json screen(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    const bool raw = field::boolean(request, "raw").value_or(false);
    const bool viewport = field::boolean(request, "viewport").value_or(false);
    json lines = json::array();
    LocalProcessTerminalView* view = TerminalPaneBody::viewOf(*pane);
    // The lambda fills lines by reference and the reply is built straight after, so this depends
    // on withTerminalState having run it by the time it returns.
    view->withTerminalState([&] {
        ansiloom::Terminal& t = view->getTerminal();
        // As the rest of the application reads a screen: trailing blank
        // rows dropped.
        if (!raw && !viewport) {
            for (auto& row : GridText::visibleLines(t)) lines.push_back(std::move(row));
            return;
        }
        // Every row, read as the readers do: cells the cursor only moved over
        // are spaces, not left out. Raw reads a row to its end, past the
        // width the screen has now.
        for (int row = 0; row < t.rows(); ++row)
            if (const ansiloom::BufferLine* line = t.getLine(row))
                lines.push_back(GridText::text(t, *line, true, 0, viewport ? t.cols() : -1));
    });
    return {{"lines", lines}};
}

// Without a tail, or when field::integer yields no value for it, the reply has the counts and an
// empty list of lines. A tail outside 0 to maxTail is an error rather than being clamped.
json history(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    long long tail = 0;
    if (request.contains("tail")) {
        auto asked = field::integer(request, "tail");
        if (asked && (*asked < 0 || *asked > maxTail)) return field::error("bad field tail");
        tail = asked.value_or(0);
    }
    json reply;
    LocalProcessTerminalView* view = TerminalPaneBody::viewOf(*pane);
    view->withTerminalState([&] {
        ansiloom::Terminal& t = view->getTerminal();
        const long long end = t.absoluteLineCount();
        json lines = json::array();
        // With 120 lines and a tail of 20 this walks 100 to 119. A tail of 500 would start at
        // -380, so it is raised to 0 and the whole buffer is returned.
        for (long long i = std::max(0LL, end - tail); i < end; ++i)
            if (const ansiloom::BufferLine* line = t.absoluteLine(static_cast<int>(i)))
                lines.push_back(stripNul(line->translateToString(true)));
        reply = {{"absoluteLines", end}, {"rows", t.rows()},       {"cols", t.cols()},
                 {"tail", lines},        {"repaintState", "idle"}, {"repaintTrace", json::array()}};
    });
    return reply;
}

// Selects everything in the pane. Running out of time is not an error: the reply then says
// selectionActive is false, as it may for a pane with nothing to select.
json select(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    TerminalPaneBody::viewOf(*pane)->selectAll();
    // The selection is made on the terminal's queue; wait a bounded time
    // for it, running the main loop meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (!TerminalPaneBody::viewOf(*pane)->selectionActive() && waited.elapsed() < selectWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked again after the loop, so a selection that arrives right at the time limit still
    // counts.
    return {{"selectionActive", TerminalPaneBody::viewOf(*pane)->selectionActive()}};
}

const char* mouseModeName(ansiloom::MouseMode mode) {
    switch (mode) {
        case ansiloom::MouseMode::off: return "off";
        case ansiloom::MouseMode::x10: return "x10";
        case ansiloom::MouseMode::vt200: return "vt200";
        case ansiloom::MouseMode::buttonEventTracking: return "buttonEventTracking";
        case ansiloom::MouseMode::anyEvent: return "anyEvent";
    }
    // Reached only by a value outside the cases above, which is reported as no mouse mode.
    return "off";
}

// The tab of the pane takes a name, as a finished rename in its row does.
json renameTab(const json& request) {
    auto name = field::string(request, "name");
    if (!name || name->empty()) return field::error("no name");
    Pane* pane = paneFor(request);
    if (!pane || !pane->session()) return field::error("pane not found");
    auto& tab = *pane->session();
    // A tab with a single pane keeps its name on the pane, which is then told of the change; with
    // several panes the name belongs to the tab itself.
    if (tab.panes.size() == 1) {
        pane->setCustomName(*name);
        pane->nameChanged();
    } else {
        tab.customName = *name;
    }
    // The agent told is that of the tab's first pane, whichever pane the request named. The list
    // cannot be empty here, since the pane was found through its tab.
    if (auto* agent = tab.panes.front()->agent()) agent->syncClaudeSessionName(*name);
    return {{"ok", true}};
}

// Gathers what a test checks about a pane without changing it. The view's own values are read
// first; the mouse mode, buffer and size come from a single withTerminalState call below, so they
// describe the same moment.
json probe(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    LocalProcessTerminalView* view = TerminalPaneBody::viewOf(*pane);
    const bool active = view->selectionActive();
    const auto selected = view->getSelection();
    json reply = {{"selectionActive", active},
                  {"selectedText", selected ? json(*selected) : json(nullptr)},
                  // Copy is enabled exactly when there is a selection.
                  {"copyEnabled", active && selected && !selected->empty()},
                  {"allowMouseReporting", view->allowMouseReporting},
                  // No event shadowing yet.
                  {"eventShadow", json::object()},
                  {"renderThread", view->renderThreadDiagnostics()},
                  {"framesDrawn", view->framesDrawn()},
                  {"menu", TerminalPaneBody::viewOf(*pane)->feature<GhostFeature>().menuDiagnostics()}};
    view->withTerminalState([&] {
        ansiloom::Terminal& t = view->getTerminal();
        reply["mouseMode"] = mouseModeName(t.modes.mouseMode);
        reply["alternate"] = t.isCurrentBufferAlternate();
        reply["cols"] = t.cols();
        reply["rows"] = t.rows();
    });
    return reply;
}

// Modifier bits of the wire (the platform's event flags).
constexpr long long shiftBit = 1LL << 17, controlBit = 1LL << 18, optionBit = 1LL << 19, commandBit = 1LL << 20;
// Key codes travel as 16-bit values.
constexpr long long maxKeyCode = 65535;

// Command stands for Ctrl+Shift (Ctrl alone belongs to the programs in the
// terminal), Option for Alt.
Qt::KeyboardModifiers modifiersFor(long long mods) {
    // Flags are only added, so overlaps do no harm: Command with Shift is 1048576 + 131072 =
    // 1179648 and gives Ctrl+Shift, the same as Command alone. Bits not tested here are ignored.
    Qt::KeyboardModifiers m;
    if (mods & shiftBit) m |= Qt::ShiftModifier;
    if (mods & controlBit) m |= Qt::ControlModifier;
    if (mods & optionBit) m |= Qt::AltModifier;
    if (mods & commandBit) m |= Qt::ControlModifier | Qt::ShiftModifier;
    return m;
}

// processEvents returns as soon as nothing is pending, so it is called again until the time is up.
// The wait is at least ms long and can run over when a handler is slow.
void runMainLoopFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, ms - static_cast<int>(t.elapsed()));
}

// Plays a list of keys into a window the way a keyboard would: press, pause, release, pause, each
// to the widget that has the focus at that point. Unlike keys() it can reach overlays and other
// controls, not just the terminal view.
json sendkeys(const json& request) {
    if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
    const json* keyList = field::array(request, "keys");
    if (!keyList) return field::error("keys required");
    struct Key {
        long long code;
        QString chars;
        long long mods;
    };
    // The whole list is read before the first key is sent, so a bad entry in the middle fails the
    // request without leaving half of it typed.
    std::vector<Key> parsed;
    for (const json& k : *keyList) {
        if (!k.is_object()) return field::error("keys required");
        if (k.contains("code")) {
            auto code = field::integer(k, "code");
            if (code && (*code < 0 || *code > maxKeyCode)) return field::error("bad field code");
        }
        if (k.contains("mods")) {
            auto mods = field::integer(k, "mods");
            if (mods && *mods < 0) return field::error("bad field mods");
        }
        // Missing parts have defaults: code 0, no text, no modifiers. An entry with only "chars"
        // is therefore valid.
        parsed.push_back({field::integer(k, "code").value_or(0),
                          QString::fromStdString(field::string(k, "chars").value_or("")),
                          field::integer(k, "mods").value_or(0)});
    }
    // A request with an id gets that pane's window or an error, never another window. Without one
    // the active window is used, and if the application has none, the first visible top-level
    // window.
    QWidget* window = nullptr;
    if (request.contains("id")) {
        Pane* pane = paneFor(request);
        window = pane ? TerminalPaneBody::viewOf(*pane)->window() : nullptr;
        if (!window) return field::error("pane window not found");
    } else {
        window = QApplication::activeWindow();
        if (!window)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->isWindow()) {
                    window = w;
                    break;
                }
        if (!window) return field::error("no key window");
    }
    // On unless the request turns it off; "activate": false leaves the stacking order and the
    // active window as they are.
    if (field::boolean(request, "activate").value_or(true)) {
        window->raise();
        window->activateWindow();
    }
    for (const Key& k : parsed) {
        // The press may close the widget it went to (Escape on an overlay).
        QPointer<QWidget> target = window->focusWidget() ? window->focusWidget() : window;
        const int qtKey = qtKeyForCode(k.code, k.chars);
        QKeyEvent down(QEvent::KeyPress, qtKey, modifiersFor(k.mods), k.chars);
        QApplication::sendEvent(target, &down);
        // Gives the press time to take effect, such as a closing overlay or a moved focus, before
        // the release. With the 60 ms below a key takes at least 100 ms, so a list of 20 needs two
        // seconds or more.
        runMainLoopFor(40);
        QKeyEvent up(QEvent::KeyRelease, qtKey, modifiersFor(k.mods), k.chars);
        // If the press destroyed its widget the release is dropped, not passed to the widget that
        // has the focus now. The key still counts in "sent".
        if (target) QApplication::sendEvent(target, &up);
        runMainLoopFor(60);
    }
    return {{"ok", true}, {"sent", parsed.size()}};
}

// What the pane's view knows of the typed line and who holds the keyboard.
json assist(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane);
    // Null for an unknown position, because 0 could be read as a real column or row.
    auto optionalInt = [](const std::optional<int>& v) { return v ? json(*v) : json(nullptr); };
    return {{"mirror", optionalString(view.typedLine().mirror())},
            {"promptEndCol", optionalInt(view.typedLine().state().promptEndCol)},
            {"promptEndRow", optionalInt(view.typedLine().state().promptEndRow)},
            {"secretTurn", view.typedLine().state().secretTurn},
            {"shellForeground", view.isShellForeground()},
            {"secretInput", view.isSecretInput()},
            {"foreground", optionalString(view.foregroundWatch().lastReportedProcess())},
            {"ptyGeneration", view.ptyGeneration()},
            {"userInputGeneration", view.userInputGeneration()}};
}

// What the quick-fix companion would be served: the text typed before the
// cursor, its revision and how sure the view is of it; null when nothing.
json precedingInput(const json& request) {
    // With no input to offer, the whole reply is null, not an object with null fields; an error
    // object means the pane was not found.
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    const std::optional<MendletInput> input =
        TerminalPaneBody::viewOf(*pane)->feature<GhostFeature>().mendletPrecedingInput();
    if (!input) return nullptr;
    return {{"text", input->text}, {"revision", input->revision}, {"confidence", input->confidence}};
}

}  // namespace

// Requests reach the handlers through these strings, so a function can be renamed freely while a
// changed string breaks the tests that send it.
void registerTerminalCommands(TestDriver& driver) {
    driver.registerCommand("panes", panesCommand);
    driver.registerCommand("type", type);
    driver.registerCommand("keys", keys);
    driver.registerCommand("paste", paste);
    driver.registerCommand("screen", screen);
    driver.registerCommand("history", history);
    driver.registerCommand("select", select);
    driver.registerCommand("probe", probe);
    driver.registerCommand("renameTab", renameTab);
    driver.registerCommand("sendkeys", sendkeys);
    driver.registerCommand("assist", assist);
    driver.registerCommand("precedingInput", precedingInput);
}

}  // namespace tarnwick
