/*
 * Gathers the stored behaviour settings into one value and hands it to whichever part follows
 * them: a keeper resize frame, the view, or the view's own engine. Each receiver takes only its
 * own fields, so a full update of a local terminal needs both apply functions.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalBehavior.h"

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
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

// optionAsMeta and screenReads are left out of the frame; applyViewBehavior() sets them on the
// view.
void BehaviorSettings::addTo(keeperproto::Size& size) const {
    size.scrollback = scrollback;
    size.narrowFlags = narrowIndicators;
    size.cursorStyle = std::string(ansiloom::cursorStyleName(cursorStyle));
}

void applyViewBehavior(SuggestingTerminalView& view, const BehaviorSettings& s) {
    view.optionAsMetaKey = s.optionAsMeta;
    // The trust travels with the host's size snapshot: only on a change.
    if (view.processTrusted() != s.screenReads) view.setProcessTrusted(s.screenReads);
}

void applyEngineBehavior(SuggestingTerminalView& view, const BehaviorSettings& s) {
    view.changeScrollback(static_cast<int>(s.scrollback));
    // Cursor style and indicator width are written directly to the engine's Terminal, so both
    // changes go inside withTerminalState().
    view.withTerminalState([&] {
        ansiloom::Terminal& t = view.getTerminal();
        t.setDefaultCursorStyle(s.cursorStyle);
        t.options().regionalIndicatorWidth =
            s.narrowIndicators ? ansiloom::RegionalIndicatorWidth::narrow : ansiloom::RegionalIndicatorWidth::wide;
    });
}

}  // namespace panes

}  // namespace tarnwick
