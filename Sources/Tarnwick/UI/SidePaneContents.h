#pragma once
// What a pane that is not a terminal shows: each kind's content object owns
// its view and says how it is saved, closed, flushed at quit and restored.
// Every kind registers its restore in the one table of SidePaneContents.cpp.
// Main thread.

#include <functional>
#include <memory>
#include <string>

#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/UI/TerminalWindowController.h"

class QWidget;

namespace tarnwick {

class SidePaneContent {
public:
    virtual ~SidePaneContent() = default;
    virtual QWidget* widget() const = 0;
    virtual QWidget* focusTarget() const { return widget(); }
    // Adds the kind's own keys to the pane's saved leaf.
    virtual void save(panes::SavedLayout::Pane& leaf) const = 0;
    virtual bool hasUnsavedChanges() const { return false; }
    // Asked before the pane closes with unsaved changes; false keeps it.
    virtual bool runClosePrompt() { return true; }
    // The application's final steps: keep what must survive the quit.
    virtual void flush() {}
    virtual void shutdown() {}
};

namespace sidepanes {

using Pane = TerminalWindowController::Pane;
// Builds the content of a saved leaf into a fresh pane of its kind; false
// when the leaf cannot be rebuilt (the pane is then dropped).
using Restore = bool (*)(Pane& pane, const panes::SavedLayout::Pane& leaf);

bool restore(Pane& pane, const panes::SavedLayout::Pane& leaf);

}  // namespace sidepanes

}  // namespace tarnwick
