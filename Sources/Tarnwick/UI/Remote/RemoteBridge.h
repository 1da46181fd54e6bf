#pragma once
// The host's side of a viewing session once a viewer is authorised: one
// viewer, at most one lent pane. It greets the viewer with the pane list,
// lends a pane's terminal view at the viewer's grid size, copies the pane's
// raw output to it in batches, relays inline suggestions and feeds the
// viewer's input into the view's own key path. Main thread only.
//
// Built into the application layer (it lends panes); the Qt-free rules it
// uses (key table, tee, scroll coalescing) live beside it in the remote
// library.

#include <memory>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Remote/ClaudeScrollCoalescer.h"
#include "Tarnwick/Remote/PTYTeeBuffer.h"
#include "Tarnwick/Remote/ViewerTransport.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

class SuggestingTerminalView;

class RemoteBridge {
public:
    using Pane = TerminalWindowController::Pane;

    static RemoteBridge& shared();

    void adopt(std::shared_ptr<ViewerTransport> transport);
    std::vector<remotekit::RemotePaneInfo> currentPanesSnapshot() const;
    ViewerTransport* channel() const { return channel_.get(); }
    const std::shared_ptr<Pane>& attachedPane() const { return attachedPane_; }
    // Sends a fresh pane list when a viewer is there (the pane and tab call
    // points use it).
    void pushPanes();
    void releaseAttachedPane(bool flush, bool returnViewToHost);
    void handle(const remotekit::ViewerMessage& message);
    void handle(const remotekit::InputMessage& input);
    void sessionsChanged();

    static remotekit::RemotePaneInfo paneInfo(const Pane& pane);
    // For the test driver: {"connected", "attachedPane"}.
    nlohmann::json viewerStatus() const;

private:
    RemoteBridge();
    void attach(const std::string& paneId, int cols, int rows);
    void sendAttached(Pane& pane);
    void sendPreamble(SuggestingTerminalView& view);
    void reclaimFromHost(const Pane& pane);

    // Input (RemoteBridgeInput.cpp).
    void feedKey(SuggestingTerminalView& view, int keyCode, std::uint64_t flags, int qtKey, int qtModifiers,
                 const std::string& qtText);
    void performScroll(Pane& pane, int lines);

    // Repair after a return (RemoteBridgeRepair.cpp).
    void restoreHostSize(const std::shared_ptr<Pane>& pane, int lentCols, int lentRows);
    void blankCheck(std::weak_ptr<Pane> pane, int lentCols, int lentRows, int epoch, int attempt);
    void revealHistoryIfBlank(const std::shared_ptr<Pane>& pane, int epoch);
    void scrollBack(std::weak_ptr<Pane> pane, int epoch);

    std::shared_ptr<ViewerTransport> channel_;
    std::shared_ptr<Pane> attachedPane_;
    std::shared_ptr<PTYTeeBuffer> teeBuffer_;
    ClaudeScrollCoalescer claudeScroll_;
    int revealEpoch_ = 0;
    std::optional<std::pair<std::string, int>> revealed_;
};

}  // namespace tarnwick
