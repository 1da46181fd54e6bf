/*
 * Carries font, theme and behaviour changes to the terminals among the window host's panes, and
 * hands recording and export requests to one pane's terminal. Without a host the broadcasts do
 * nothing, and panes of another kind are passed over, whereas a request aimed at such a pane
 * beeps.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalPanes.h"

#include <functional>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalAppearance.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {

// Tolerates null entries in the list. A terminal may still have lost its view, so callers that
// need the view test it themselves.
void forEachTerminal(const std::function<void(TerminalPaneBody&)>& apply) {
    WindowHost* host = WindowHost::shared();
    if (!host) return;
    for (const auto& pane : host->sidebarOrderedPanes())
        if (TerminalPaneBody* terminal = pane ? pane->terminal() : nullptr) apply(*terminal);
}

}  // namespace

void TerminalPanes::toggleRecording(Pane& pane) {
    if (TerminalPaneBody* terminal = pane.terminal()) return terminal->recording().toggle();
    panemedia::beep("recording: not a live terminal pane");
}

void TerminalPanes::dumpOutputRing(Pane& pane) {
    if (TerminalPaneBody* terminal = pane.terminal()) return terminal->recording().dumpOutputRing();
    panemedia::beep("export: nothing recorded");
}

void TerminalPanes::applyFontPairEverywhere() {
    forEachTerminal([](TerminalPaneBody& t) {
        if (SuggestingTerminalView* view = t.view()) TerminalAppearance::applyFontPair(*view);
    });
}

void TerminalPanes::applyThemeEverywhere() {
    // Read once before the loop, so that every terminal gets the same theme.
    const TerminalTheme theme = ThemeStore::shared().theme();
    forEachTerminal([&](TerminalPaneBody& t) {
        if (SuggestingTerminalView* view = t.view()) TerminalAppearance::applyTheme(*view, theme);
    });
}

void TerminalPanes::applyBehaviorSettingsEverywhere() {
    forEachTerminal([](TerminalPaneBody& t) { t.applyBehaviorSettings(); });
}

}  // namespace tarnwick
