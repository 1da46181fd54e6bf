#pragma once
// The browser pane kind: its body over a BrowserPaneView, the opener beside
// a pane (the Shell menu's action, links, the test driver), and the saved
// leaf's "browserURL", "browserTabs", "browserActive", "browserZooms" and
// "browserDevice". A pane rebuilt from a layout is always a user pane.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/UI/Panes/PaneBody.h"

namespace tarnwick {

class Pane;
class TabHost;
class BrowserPaneView;

std::unique_ptr<PaneBody> makeBrowserPaneBody(const panes::SavedLayout::Pane& leaf);
// The pane's browser view, when it is a browser pane.
BrowserPaneView* browserViewOf(const Pane& pane);
// Ties a browser pane's view to the pane: agents may name it (a fresh
// `cliID` when it has none) and the view asks the pane whether an agent owns
// it. Every browser pane goes through here, the restored ones included.
void wireBrowserCallbacks(Pane& pane);
// A browser pane beside `from` loading `url` when it is allowed, with a
// device ("iphone-14-landscape"); an ephemeral one keeps private data.
Pane* openBrowserPane(TabHost& window, Pane& from, std::optional<std::string> url, std::optional<std::string> device,
                      bool ephemeral, bool agentInvoked);
// A preview chip's port: the user's browser pane of `window` already on that
// local port comes forward (an agent's is never taken over), else a new one
// opens beside `from`.
void openPreviewBrowser(TabHost& window, Pane& from, std::uint16_t port);

}  // namespace tarnwick
