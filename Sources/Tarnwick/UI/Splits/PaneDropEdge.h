#pragma once
// Where a pane goes in beside another in a tab's split tree: the drops
// (DragDrop/DropZones.h) and the surgery (Session.h) share it.

namespace tarnwick {

// The edge of a target pane at which a pane is inserted: left and right make
// a side-by-side split, top and bottom a stacked one; with left and top the
// inserted pane comes first.
enum class PaneDropEdge { left, right, top, bottom };

}  // namespace tarnwick
