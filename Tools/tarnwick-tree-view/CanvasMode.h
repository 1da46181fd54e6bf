#pragma once
// tarnwick-tree-view canvas: the whole agent tree canvas over a state file
// or a live model.

namespace tarnwick::treeview {

// argv[1] is "canvas".
int runCanvas(int argc, char** argv);

}  // namespace tarnwick::treeview
