#pragma once
// The test driver's commands. Terminal and pane commands: "panes", "type",
// "keys", "sendkeys", "paste", "screen", "history", "select", "probe" and
// "assist".
// Window and tab commands: "newTab", "selectTab", "split", "zoom", "resize",
// "resizewin", "stow" and "unstow". Keeper and lending commands:
// "keeperReconnect", "closePane", "lend" and "return". Main thread.

#include <string>

#include <QRect>

#include <nlohmann/json.hpp>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

class TestDriver;

void registerTerminalCommands(TestDriver& driver);
void registerWindowCommands(TestDriver& driver);
void registerKeeperCommands(TestDriver& driver);
// Tab groups ("groupCreate", "groupWith", "groupToggle") and the chrome
// inspections ("chrome", "hittest"); registered with the window commands.
void registerGroupCommands(TestDriver& driver);
void registerChromeCommands(TestDriver& driver);
// "saveState" and "restoreTabs".
void registerSaveCommands(TestDriver& driver);
// "windows": every window's frame, tabs and panes with screen rectangles.
void registerDragCommands(TestDriver& driver);
// "quota", "quotaRefresh" and "outage".
void registerQuotaCommands(TestDriver& driver);
// "agentTree": a tree model following a pane.
void registerTreeCommands(TestDriver& driver);
// "sprites": the agent status sprite views shown in windows.
void registerSpriteCommands(TestDriver& driver);
// "codex", "codexQuestionAnswer" and "codexQuestionResult".
void registerCodexCommands(TestDriver& driver);
// "accountAdd", "accountLogin", "accountRefreshLogin", "accountRelogin",
// "accountCancel" and "accounts".
void registerAccountCommands(TestDriver& driver);
// "chips" and "stubReplySuggest".
void registerAgentReplyCommands(TestDriver& driver);
// "link", "resolvePath" and "wide".
void registerLinkCommands(TestDriver& driver);
// "broadcast", "broadcastState" and "settingBool".
void registerBroadcastCommands(TestDriver& driver);
// "quickLook", "quickLookMenu", "terminalInput" and "codexImagePreview".
void registerPreviewCommands(TestDriver& driver);
// "gutter" and "promptAction".
void registerPromptCommands(TestDriver& driver);
// "record", "playcast" and "ringdump".
void registerRecordingCommands(TestDriver& driver);
// "setRenderer", "windowshot", "keyLatency", "keyLatencyResult", "keyTraceStart"
// and "keyTrace".
void registerRendererCommands(TestDriver& driver);
// "quickselect" and "viewOverlays".
void registerQuickSelectCommands(TestDriver& driver);
// "openSettings" and "settingsView".
void registerSettingsCommands(TestDriver& driver);
// "gitTree", "gitCheckpoint" and "dialog".
void registerGitTreeCommands(TestDriver& driver);
// "paneButtons", "paneButtonTap" and "codeFlip".
void registerPaneButtonCommands(TestDriver& driver);
// "statusItem", "updater", "mendlet", "webhookNotify" and "webhookSend".
void registerCompanionCommands(TestDriver& driver);
// "remotePlaceholder" (a lent pane's placeholder and its Take Back button) and "remoteCard".
void registerRemoteBridgeCommands(TestDriver& driver);
// The live terminal pane whose id is the request's `key` field, or null.
TerminalWindowController::Pane* paneFor(const nlohmann::json& request, const char* key = "id");
// The device path of the pane's pseudo-terminal, or null.
nlohmann::json paneTTY(const TerminalWindowController::Pane& pane);

// "{{x, y}, {w, h}}", as frames travel in replies.
std::string rectString(const QRect& rect);
// A widget's frame on the screen: [x, y, w, h].
nlohmann::json screenRect(const QWidget& widget);

}  // namespace tarnwick
