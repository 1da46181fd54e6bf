#pragma once
// The renderer's diagnostics ("render: " lines, written on render threads)
// go to the debug log while it is on, and nowhere otherwise.

namespace tarnwick {

void routeRenderDiagnostics(bool debugLogOn);

}  // namespace tarnwick
