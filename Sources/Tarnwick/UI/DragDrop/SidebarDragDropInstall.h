#pragma once
// What a window asks of the sidebar drags: its sidebar list becomes a drag
// source and drop target for tabs and panes. The drags themselves are
// SidebarDragDrop.h's. Main thread.

namespace tarnwick {

class SidebarListView;
class TerminalWindowController;

void installSidebarDragDrop(TerminalWindowController& controller, SidebarListView* list);

}  // namespace tarnwick
