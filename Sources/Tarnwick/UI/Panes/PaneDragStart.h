#pragma once
// What a pane asks of the pane drags: its container takes dropped panes and
// its header starts a drag. The drags themselves are DragDrop/PaneDragDrop.h's.
// Main thread.

namespace tarnwick {

class PaneContainerView;
class PaneHeaderView;

// Makes `container` a drop target for dragged panes.
void attachPaneDropTarget(PaneContainerView* container);
// Runs a drag of the header's pane until it ends (QDrag::exec).
void startPaneDrag(PaneHeaderView& header);

}  // namespace tarnwick
