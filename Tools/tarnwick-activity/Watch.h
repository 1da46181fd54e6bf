#pragma once
// tarnwick-activity watch: a live agent tree model over a stand-in pane.

namespace tarnwick::watch {

// argv[1] is "watch"; the options follow it.
int run(int argc, char** argv);

}  // namespace tarnwick::watch
