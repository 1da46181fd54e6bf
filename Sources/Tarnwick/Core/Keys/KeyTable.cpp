/*
 * Builds the main menu as one flat list of rows, each naming the menu it belongs to, with
 * separators as rows of their own. The first call of mainMenuTable builds the shared list and
 * later calls return it by reference; defaultChord searches it from the top. A selector and its
 * tag together identify a command, so that pair has to stay unique: a second row with the same
 * pair would never be found. No two rows with a key share a chord either, and a new row has to
 * keep to that.
 */
#include "Tarnwick/Core/Keys/KeyTable.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

using K = KeyChord;
constexpr std::uint32_t cmd = K::command;
constexpr std::uint32_t cmdAlt = K::command | K::alt;

// Tag and argument are separate values: the tag tells rows with the same selector apart, the
// argument is the number meant for the receiver. They may differ, as they do for the tabs.
MenuCommand item(const char* menu, const char* titleKey, const char* selector, std::string key = {},
                 std::uint32_t mods = 0, int tag = 0, std::optional<int> argument = std::nullopt) {
    MenuCommand c;
    c.menu = menu;
    c.titleKey = titleKey;
    c.selector = selector;
    c.tag = tag;
    c.argument = argument;
    c.chord.key = std::move(key);
    // Tests the member because `key` has just been moved from. Without a key the modifiers are
    // dropped, so a row cannot end up with modifiers alone.
    c.chord.mods = c.chord.key.empty() ? 0 : mods;
    return c;
}

MenuCommand fixed(const char* menu, const char* title, const char* selector, std::string key = {},
                  std::uint32_t mods = 0) {
    // The title key stays empty, which marks the title as fixed. No tag can be given here, so
    // these rows are found under tag 0.
    MenuCommand c = item(menu, "", selector, std::move(key), mods);
    c.fixedTitle = title;
    return c;
}

// Selector and tag keep their defaults, an empty string and 0, so the kind is what tells this row
// from a command.
MenuCommand separator(const char* menu) {
    MenuCommand c;
    c.menu = menu;
    c.kind = MenuCommand::Kind::separator;
    return c;
}

// Serves Page Up and Page Down as well as the arrows.
std::string arrow(char32_t c) { return KeyChord::fromScalar(c); }

}  // namespace

std::vector<MenuCommand> mainMenuCommands(bool withDebugView) {
    std::vector<MenuCommand> t;
    // The application menu; the menu leaves the update check out when the
    // build names no update feed.
    t.push_back(fixed("tarnwick", "About tarnwick", "orderFrontStandardAboutPanel:"));
    t.push_back(item("tarnwick", "menu.check_updates", "checkForUpdates:"));
    t.push_back(item("tarnwick", "menu.guide", "showOnboardingGuide:"));
    t.push_back(separator("tarnwick"));
    t.push_back(item("tarnwick", "menu.settings", "openSettings:", ",", cmd));
    t.push_back(separator("tarnwick"));
    t.push_back(fixed("tarnwick", "Hide tarnwick", "hide:", "h", cmd));
    t.push_back(fixed("tarnwick", "Quit tarnwick", "terminate:", "q", cmd));

    // Where Shift+Command equals Command here, the chord takes Alt instead.
    t.push_back(item("Shell", "menu.newWindow", "newWindow:", "n", cmd));
    t.push_back(item("Shell", "menu.newTab", "newTab:", "t", cmd));
    t.push_back(item("Shell", "quota.account.add", "addClaudeAccount:"));
    t.push_back(separator("Shell"));
    t.push_back(item("Shell", "menu.splitRight", "splitRight:", "d", cmd));
    t.push_back(item("Shell", "menu.splitDown", "splitDown:", "d", cmdAlt));
    t.push_back(item("Shell", "menu.browserPane", "openBrowserPaneAction:", "b", cmdAlt));
    t.push_back(item("Shell", "menu.markdownPane", "openMarkdownPaneAction:", "m", cmdAlt));
    t.push_back(item("Shell", "menu.codePane", "openCodeEditorPaneAction:", "e", cmdAlt));
    t.push_back(separator("Shell"));
    t.push_back(item("Shell", "menu.closePaneOrTab", "closePane:", "w", cmd));
    t.push_back(item("Shell", "menu.detachPane", "detachPane:"));
    t.push_back(item("Shell", "menu.broadcastInput", "toggleBroadcastInput:"));
    t.push_back(separator("Shell"));
    t.push_back(item("Shell", "menu.recordToggle", "togglePaneRecording:"));
    t.push_back(item("Shell", "menu.openCast", "openCastFile:"));
    t.push_back(item("Shell", "menu.dumpOutput", "dumpPaneOutput:"));
    t.push_back(separator("Shell"));
    t.push_back(item("Shell", "menu.clearScreen", "clearBuffer:", "k", cmd));

    t.push_back(fixed("Edit", "Copy", "copy:", "c", cmd));
    t.push_back(fixed("Edit", "Paste", "paste:", "v", cmd));
    t.push_back(fixed("Edit", "Select All", "selectAll:", "a", cmd));
    t.push_back(separator("Edit"));
    t.push_back(item("Edit", "menu.copyLastOutput", "copyLastCommandOutput:", "c", cmdAlt));
    t.push_back(separator("Edit"));
    // The find codes: 1 show the find bar, 2 next, 3 previous.
    t.push_back(item("Edit", "menu.find", "performFindPanelAction:", "f", cmd, 1, 1));
    // The three find rows share one selector, so the tag separates them. Asking defaultChord for
    // this selector with its default tag 0 finds nothing.
    t.push_back(item("Edit", "menu.findNext", "performFindPanelAction:", "g", cmd, 2, 2));
    t.push_back(item("Edit", "menu.findPrevious", "performFindPanelAction:", "g", cmdAlt, 3, 3));

    t.push_back(item("View", "menu.commandPalette", "showCommandPalette:", "p", cmd));
    t.push_back(separator("View"));
    t.push_back(item("View", "menu.toggleSidebar", "toggleSidebarPane:", "b", cmd));
    t.push_back(separator("View"));
    t.push_back(item("View", "menu.fontBigger", "fontBigger:", "+", cmd));
    t.push_back(item("View", "menu.fontSmaller", "fontSmaller:", "-", cmd));
    // Takes 0, since the tab rows below use 1 to 9 with the same modifier.
    t.push_back(item("View", "menu.fontReset", "fontReset:", "0", cmd));
    t.push_back(separator("View"));
    t.push_back(item("View", "menu.focusPaneLeft", "focusPaneLeft:", arrow(K::leftArrow), cmd));
    t.push_back(item("View", "menu.focusPaneRight", "focusPaneRight:", arrow(K::rightArrow), cmd));
    t.push_back(item("View", "menu.focusPaneUp", "focusPaneUp:", arrow(K::upArrow), cmd));
    t.push_back(item("View", "menu.focusPaneDown", "focusPaneDown:", arrow(K::downArrow), cmd));
    t.push_back(item("View", "menu.swapPaneLeft", "swapPaneLeft:", arrow(K::leftArrow), cmdAlt));
    t.push_back(item("View", "menu.swapPaneRight", "swapPaneRight:", arrow(K::rightArrow), cmdAlt));
    t.push_back(item("View", "menu.swapPaneUp", "swapPaneUp:", arrow(K::upArrow), cmdAlt));
    t.push_back(item("View", "menu.swapPaneDown", "swapPaneDown:", arrow(K::downArrow), cmdAlt));
    t.push_back(item("View", "menu.zoomPane", "togglePaneZoom:", "\r", cmd));
    t.push_back(item("View", "menu.quickSelect", "toggleQuickSelect:", " ", cmd));
    t.push_back(separator("View"));
    t.push_back(item("View", "menu.previousPrompt", "jumpToPreviousPrompt:", arrow(K::pageUp), cmd));
    t.push_back(item("View", "menu.nextPrompt", "jumpToNextPrompt:", arrow(K::pageDown), cmd));
    // The separator is added together with the item, so the menu does not end in a bare separator
    // when the item is left out.
    if (withDebugView) {
        t.push_back(separator("View"));
        t.push_back(item("View", "menu.debugView", "showDebugView:"));
    }

    t.push_back(item("Window", "menu.nextTab", "nextTab:", "]", cmd));
    t.push_back(item("Window", "menu.previousTab", "prevTab:", "[", cmd));
    t.push_back(separator("Window"));
    // The tag counts from 0, the argument from 1. For n = 3 the key is "3", the tag 2 and the
    // argument 3, and commandID gives "selectTabByNumber:#2". For n = 1 the tag is 0, so the id is
    // the bare selector.
    for (int n = 1; n <= 9; ++n)
        t.push_back(item("Window", "menu.tabN", "selectTabByNumber:", std::to_string(n), cmd, n - 1, n));
    t.push_back(separator("Window"));
    // Command+Control on the other platform; both are Ctrl here.
    t.push_back(item("Window", "menu.sendToNotch", "stowToNotch:", "`", cmd));
    t.push_back(separator("Window"));
    t.push_back(fixed("Window", "Minimize", "performMiniaturize:", "m", cmd));
    return t;
}

const std::vector<std::string>& mainMenuTitles() {
    // Spelled exactly as in the `menu` field of the rows; a row for a new menu needs its title
    // added here too.
    static const std::vector<std::string> titles = {"tarnwick", "Shell", "Edit", "View", "Window"};
    return titles;
}

const std::vector<MenuCommand>& mainMenuTable() {
    // The debug log is asked once, at the first call, so a later change of that setting does not
    // add or remove the item.
    static const std::vector<MenuCommand> table = mainMenuCommands(TWDebugLog::enabled());
    return table;
}

std::string commandID(std::string_view selector, int tag) {
    std::string id(selector);
    // Tag 0 counts as no tag: "copy:" stays "copy:".
    if (tag != 0) id += "#" + std::to_string(tag);
    return id;
}

std::optional<KeyChord> defaultChord(std::string_view selector, int tag) {
    // The kind test keeps an empty selector with tag 0 from matching a separator. A command listed
    // without keys, such as "detachPane:", still returns a chord, one with an empty key, so
    // callers have to check the key too; nullopt means that no row has this selector and tag.
    for (const auto& c : mainMenuTable())
        if (c.kind == MenuCommand::Kind::item && c.selector == selector && c.tag == tag) return c.chord;
    return std::nullopt;
}

// Has no row in the table, so defaultChord cannot find it and a new row must not take L with
// Command alone.
KeyChord lookUpChord() { return KeyChord{"l", cmd}; }

}  // namespace tarnwick
