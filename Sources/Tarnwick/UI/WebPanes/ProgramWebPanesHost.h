#pragma once
// The program's side of `WebPanesHost`: what the web panes library asks of
// the program's panes, tabs and windows, answered here. Main thread.

namespace tarnwick {

class WebPanesHost;

// The one host, handed to the library when it is loaded.
WebPanesHost& programWebPanesHost();

}  // namespace tarnwick
