#pragma once
// What the settings pages ask of the open panes. Declared beneath the window
// layer and defined by the panes (UI/Panes/PaneBehavior.cpp), so a page
// includes no header of theirs. Main thread.

namespace tarnwick::panes {

// Every pane of every window follows the behaviour settings after a change.
void applyBehaviorSettingsEverywhere();

}  // namespace tarnwick::panes
