#pragma once
// Every terminal pane of every window: the settings that reach them all
// (font, theme, behaviour) go through here, and the window's actions that
// any pane may be asked for and only a terminal does. Main thread.

namespace tarnwick {

class Pane;

class TerminalPanes {
public:
    TerminalPanes() = delete;
    // Recording and export: another kind refuses them as a pane with nothing
    // to record or export.
    static void toggleRecording(Pane& pane);
    static void dumpOutputRing(Pane& pane);
    static void applyFontPairEverywhere();
    static void applyThemeEverywhere();
    static void applyBehaviorSettingsEverywhere();
};

}  // namespace tarnwick
