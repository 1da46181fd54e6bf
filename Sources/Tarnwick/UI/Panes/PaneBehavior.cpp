/*
 * Pushes the stored terminal settings into panes. applyBehaviorSettingsEverywhere walks the window
 * host's panes, and each one reads the settings afresh. Without a keeper client that speaks the
 * state protocol, they go straight into the view's own terminal; with one, they travel as extra
 * fields of a resize message. If the grid is held at that moment, just a pending flag is left in
 * the kept session.
 */
#include "Tarnwick/UI/Panes/PaneBehavior.h"

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace panes {

BehaviorSettings BehaviorSettings::stored() {
    return {.optionAsMeta = AppSettings::optionAsMeta(),
            .scrollback = KeeperManager::spawnScrollback(),
            .narrowIndicators = AppSettings::readBool("riNarrow", false),
            .cursorStyle = AppSettings::terminalCursorStyle(),
            .screenReads = AppSettings::readBool("screenReads", false)};
}

// Fills in the settings fields alone; the generation, grid and pixel sizes stay as the caller set
// them.
void BehaviorSettings::addTo(keeperproto::Size& size) const {
    size.scrollback = scrollback;
    size.narrowFlags = narrowIndicators;
    size.cursorStyle = std::string(ansiloom::cursorStyleName(cursorStyle));
}

void applyBehaviorSettingsEverywhere() {
    WindowHost* host = WindowHost::shared();
    if (!host) return;
    for (const auto& pane : host->sidebarOrderedPanes())
        if (pane) pane->applyBehaviorSettings();
}

}  // namespace panes

void Pane::applyBehaviorSettings() {
    if (!view()) return;
    const auto s = panes::BehaviorSettings::stored();
    view()->optionAsMetaKey = s.optionAsMeta;
    // The trust travels with the host's size snapshot: only on a change.
    if (view()->processTrusted() != s.screenReads) view()->setProcessTrusted(s.screenReads);
    const std::shared_ptr<KeeperClient> client = keeperClient();
    // A client without the state protocol takes the local path too, not just a pane with no
    // client.
    if (!client || !client->stateProtocol()) {
        view()->changeScrollback(static_cast<int>(s.scrollback));
        view()->withTerminalState([&] {
            ansiloom::Terminal& t = view()->getTerminal();
            t.setDefaultCursorStyle(s.cursorStyle);
            t.options().regionalIndicatorWidth =
                s.narrowIndicators ? ansiloom::RegionalIndicatorWidth::narrow : ansiloom::RegionalIndicatorWidth::wide;
        });
        return;
    }
    // The keeper holds the terminal: the settings ride on a resize, which
    // must wait until a restore stops holding the grid.
    if (keptSession().restoreGridHold || view()->isGridSizeHeld()) {
        keptSession().pendingKeeperSettings = true;
        return;
    }
    // Cleared before sending, since this call has just read the current settings and so covers any
    // change put off earlier.
    keptSession().pendingKeeperSettings = false;
    // The size already requested is sent again under its own generation, so the message brings new
    // settings without asking for another grid. The clamp keeps the 16-bit fields from wrapping:
    // 70000 columns become 65535, not 4464.
    const int cols = view()->requestedCols(), rows = view()->requestedRows();
    const winsize ws = view()->getWindowSize(cols, rows);
    keeperproto::Size size{.generation = view()->requestedGeneration(),
                           .cols = static_cast<std::uint16_t>(std::clamp(cols, 0, 65535)),
                           .rows = static_cast<std::uint16_t>(std::clamp(rows, 0, 65535)),
                           .xpixel = ws.ws_xpixel,
                           .ypixel = ws.ws_ypixel};
    s.addTo(size);
    client->sendResize(size);
}

}  // namespace tarnwick
