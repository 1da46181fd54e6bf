#pragma once
// The questions of a close of panes, tabs, groups or the application: the
// unsaved documents of the closing panes (their bodies' and their code
// flips') and the window-modal dialogs that ask about them. The rules are
// `panes::decideClose`; this only gathers and shows. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Panes/CloseDecisions.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

class QWidget;

namespace tarnwick {

// The panes' documents a close offers for saving, in pane order. False when
// a kind's own question (a code editor's markdown flip) stopped the close.
bool gatherClosingDocuments(const std::vector<std::shared_ptr<TerminalWindowController::Pane>>& panes,
                            std::vector<panes::ClosingDocument>& out);

// The dialogs over `parent`, window-modal; `what` names what closes ("tab").
// A test sets a stand-in instead.
panes::CloseDialogs closeDialogs(QWidget* parent, const std::string& what);
std::optional<panes::CloseDialogs>& closeDialogsStandIn();

}  // namespace tarnwick
