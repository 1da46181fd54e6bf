#include "Tarnwick/UI/Remote/RemoteBridge.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Remote/HostDisplayName.h"
#include "Tarnwick/Remote/RemoteKeyMapping.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

using remotekit::HostMessage;
using remotekit::RemoteDetachReason;
using remotekit::ViewerMessage;

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string paneIcon(const RemoteBridge::Pane& pane, bool hasAgent) {
    if (hasAgent) return "agent";
    // A flipped terminal shows its code editor.
    if (TerminalCodeFlip::shown(pane)) return "code";
    return std::string(paneKind(pane.content()).remoteIcon);
}

}  // namespace

RemoteBridge& RemoteBridge::shared() {
    static RemoteBridge bridge;
    return bridge;
}

RemoteBridge::RemoteBridge()
    : claudeScroll_({.uptime = uptimeSeconds,
                     .schedule =
                         [](double delay, std::function<void()> work) {
                             QTimer::singleShot(static_cast<int>(delay * 1000 + 0.5), QCoreApplication::instance(),
                                                std::move(work));
                         },
                     .attachedPaneID = [this]() -> std::optional<std::string> {
                         if (!attachedPane_) return std::nullopt;
                         return attachedPane_->dragID();
                     },
                     .perform =
                         [this](int lines) {
                             if (attachedPane_) performScroll(*attachedPane_, lines);
                         }}) {}

remotekit::RemotePaneInfo RemoteBridge::paneInfo(const Pane& pane) {
    remotekit::RemotePaneInfo info{
        .id = pane.dragID(), .title = pane.displayTitle(), .cwd = pane.cwd(), .branch = pane.branchState().branch};
    if (const PaneAgentPresenter* presenter = pane.agent()) {
        const PaneAgentPresentation& p = presenter->presentation();
        if (p.agent()) info.agent = std::string(agentKindName(*p.agent()));
        info.agentActivity = p.activity();
        info.agentSprite = p.sprite();
        info.agentPresentationRevision = p.revision();
        info.agentPresentationObservedAt = p.observedAt();
    } else {
        info.agentActivity = "inactive";
    }
    info.icon = paneIcon(pane, info.agent.has_value());
    info.unread = pane.unseenOutput();
    return info;
}

std::vector<remotekit::RemotePaneInfo> RemoteBridge::currentPanesSnapshot() const {
    std::vector<remotekit::RemotePaneInfo> out;
    for (const auto& pooled : SessionPool::shared().sessions())
        if (auto* pane = dynamic_cast<const Pane*>(pooled.get())) out.push_back(paneInfo(*pane));
    return out;
}

nlohmann::json RemoteBridge::viewerStatus() const {
    return {{"connected", channel_ != nullptr},
            {"attachedPane", attachedPane_ ? nlohmann::json(attachedPane_->dragID()) : nlohmann::json(nullptr)}};
}

void RemoteBridge::pushPanes() {
    if (channel_) channel_->send(HostMessage{HostMessage::Panes{.panes = currentPanesSnapshot()}});
}

void RemoteBridge::adopt(std::shared_ptr<ViewerTransport> transport) {
    if (!transport) return;
    if (channel_) {
        TWDebugLog::log("remote: new viewer authorized while one is already attached — closing old channel");
        channel_->close();
        releaseAttachedPane(false, true);
    }
    channel_ = transport;
    SessionPool::shared().setObserver("remote", [] { RemoteBridge::shared().sessionsChanged(); });
    channel_->send(
        HostMessage{HostMessage::Hello{.version = 1, .hostName = hostDisplayName(), .panes = currentPanesSnapshot()}});
    std::weak_ptr<ViewerTransport> weak = transport;
    const auto current = [this, weak] {
        auto t = weak.lock();
        return t && t == channel_;
    };
    transport->onViewerMessage = [this, current](const ViewerMessage& message) {
        if (current()) handle(message);
    };
    transport->onInput = [this, current](const remotekit::InputMessage& input) {
        if (current()) handle(input);
    };
    transport->onClosed = [this, current] {
        if (!current()) return;
        releaseAttachedPane(false, true);
        channel_.reset();
    };
}

void RemoteBridge::handle(const ViewerMessage& message) {
    if (!channel_) return;
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            SuggestingTerminalView* view = attachedPane_ ? TerminalPaneBody::viewOf(*attachedPane_) : nullptr;
            if constexpr (std::is_same_v<M, ViewerMessage::Attach>) {
                attach(m.paneId, static_cast<int>(std::clamp<std::int64_t>(m.cols, 0, 10000)),
                       static_cast<int>(std::clamp<std::int64_t>(m.rows, 0, 10000)));
            } else if constexpr (std::is_same_v<M, ViewerMessage::Detach>) {
                if (!attachedPane_) return;
                releaseAttachedPane(true, true);
                channel_->send(HostMessage{HostMessage::Detached{.reason = RemoteDetachReason::viewerRequested}});
            } else if constexpr (std::is_same_v<M, ViewerMessage::Resize>) {
                if (view)
                    view->resizeTerminal(static_cast<int>(std::clamp<std::int64_t>(m.cols, 0, 10000)),
                                         static_cast<int>(std::clamp<std::int64_t>(m.rows, 0, 10000)));
            } else if constexpr (std::is_same_v<M, ViewerMessage::NewTab>) {
                WindowHost* app = WindowHost::shared();
                if (app && app->controllers().empty()) app->newWindow();
                if (app && !app->controllers().empty()) {
                    app->controllers().front()->newTab();
                    pushPanes();
                }
            } else if constexpr (std::is_same_v<M, ViewerMessage::RefreshPanes>) {
                pushPanes();
            } else if constexpr (std::is_same_v<M, ViewerMessage::ClosePane>) {
                TWDebugLog::log("remote: closePane not yet implemented (Phase 5)");
            } else if constexpr (std::is_same_v<M, ViewerMessage::AcceptGhost>) {
                if (view) view->feature<GhostFeature>().acceptGhost(m.mode == remotekit::RemoteAcceptMode::word);
            } else if constexpr (std::is_same_v<M, ViewerMessage::Dismiss>) {
                if (view) view->feature<GhostFeature>().hideGhost();
            } else if constexpr (std::is_same_v<M, ViewerMessage::ChipSelect>) {
                TWDebugLog::log("remote: chipSelect not yet implemented (Phase 5)");
            } else if constexpr (std::is_same_v<M, ViewerMessage::Paste>) {
                if (!view) return;
                view->typedLine().notePastedString(m.text);
                static_cast<ansiloom::view::TerminalView*>(view)->send(m.text);
            }
        },
        message.value);
}

void RemoteBridge::attach(const std::string& paneId, int cols, int rows) {
    ++revealEpoch_;
    revealed_.reset();
    std::shared_ptr<Pane> pane;
    for (const auto& pooled : SessionPool::shared().sessions())
        if (pooled->dragID() == paneId) {
            pane = std::dynamic_pointer_cast<Pane>(pooled);
            break;
        }
    if (!pane || !TerminalPaneBody::viewOf(*pane)) {
        channel_->send(HostMessage{HostMessage::Detached{.reason = RemoteDetachReason::paneClosed}});
        return;
    }
    if (pane == attachedPane_) {
        TerminalPaneBody::viewOf(*pane)->resizeTerminal(cols, rows);
        sendAttached(*pane);
        return;
    }
    if (attachedPane_) {
        TWDebugLog::log("remote: switching lent pane " + attachedPane_->dragID() + " → " + paneId);
        releaseAttachedPane(true, true);
    }
    TerminalPaneBody& terminal = *pane->terminal();
    SuggestingTerminalView* view = terminal.lendView("pane.shownOnIPhone", [weak = std::weak_ptr<Pane>(pane)] {
        if (auto lent = weak.lock()) RemoteBridge::shared().reclaimFromHost(*lent);
    });
    terminal.lending().markLentToRemote();
    PaneAccountBarController::refresh(*pane);
    view->callbacks().onWindowAvailable = nullptr;
    view->resizeTerminal(cols, rows);

    auto tee = PTYTeeBuffer::create();
    std::weak_ptr<ViewerTransport> weakChannel = channel_;
    tee->sink = [weakChannel](std::span<const std::uint8_t> bytes) {
        if (auto t = weakChannel.lock()) t->sendPTY(bytes);
    };
    teeBuffer_ = tee;
    std::weak_ptr<PTYTeeBuffer> weakTee = tee;
    view->callbacks().onRemotePTY = [weakTee](std::span<const std::uint8_t> bytes) {
        if (auto t = weakTee.lock()) t->append(bytes);
    };
    view->feature<GhostFeature>().onGhostChanged = [weakTee, weakChannel](const std::optional<std::string>& text,
                                                                          int row, int col,
                                                                          remotekit::RemoteGhostSource source) {
        if (auto t = weakTee.lock()) t->flushNow();
        auto channel = weakChannel.lock();
        if (!channel) return;
        if (text)
            channel->send(HostMessage{HostMessage::Ghost{.text = *text, .row = row, .col = col, .source = source}});
        else
            channel->send(HostMessage{HostMessage::GhostClear{}});
    };
    attachedPane_ = pane;
    sendPreamble(*view);
    sendAttached(*pane);
}

void RemoteBridge::sendPreamble(SuggestingTerminalView& view) {
    const std::string preamble = view.withTerminalState([&] {
        const ansiloom::Terminal& terminal = view.getTerminal();
        std::string bytes = terminal.isCurrentBufferAlternate() ? "\x1b[?1049h" : "";
        switch (terminal.modes.mouseMode) {
            case ansiloom::MouseMode::x10: bytes += "\x1b[?9h"; break;
            case ansiloom::MouseMode::vt200: bytes += "\x1b[?1000h"; break;
            case ansiloom::MouseMode::buttonEventTracking: bytes += "\x1b[?1002h"; break;
            case ansiloom::MouseMode::anyEvent: bytes += "\x1b[?1003h"; break;
            case ansiloom::MouseMode::off: break;
        }
        return bytes;
    });
    if (!preamble.empty())
        channel_->sendPTY(std::span(reinterpret_cast<const std::uint8_t*>(preamble.data()), preamble.size()));
}

void RemoteBridge::sendAttached(Pane& pane) {
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane);
    channel_->send(HostMessage{HostMessage::Attached{.paneId = pane.dragID(),
                                                     .cols = view->requestedCols(),
                                                     .rows = view->requestedRows(),
                                                     .title = pane.displayTitle(),
                                                     .cwd = pane.cwd()}});
}

void RemoteBridge::sessionsChanged() {
    if (!channel_) return;
    if (attachedPane_) {
        const auto& sessions = SessionPool::shared().sessions();
        const bool present = std::any_of(sessions.begin(), sessions.end(),
                                         [&](const auto& p) { return p->dragID() == attachedPane_->dragID(); });
        if (!present) {
            releaseAttachedPane(false, false);
            channel_->send(HostMessage{HostMessage::Detached{.reason = RemoteDetachReason::paneClosed}});
        }
    }
    pushPanes();
}

void RemoteBridge::releaseAttachedPane(bool flush, bool returnViewToHost) {
    if (!attachedPane_) return;
    claudeScroll_.reset();
    ++revealEpoch_;
    revealed_.reset();
    std::shared_ptr<Pane> pane = attachedPane_;
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    if (view) {
        view->callbacks().onRemotePTY = nullptr;
        view->feature<GhostFeature>().onGhostChanged = nullptr;
    }
    if (flush && teeBuffer_) teeBuffer_->flushNow();
    teeBuffer_.reset();
    if (returnViewToHost && view) {
        const int lentCols = view->requestedCols();
        const int lentRows = view->requestedRows();
        pane->terminal()->returnView();
        restoreHostSize(pane, lentCols, lentRows);
    }
    attachedPane_.reset();
}

// The placeholder's button: the host takes its pane back from the phone.
void RemoteBridge::reclaimFromHost(const Pane& pane) {
    if (attachedPane_.get() != &pane) return;
    releaseAttachedPane(true, true);
    if (ViewerTransport* transport = channel())
        transport->send(HostMessage{HostMessage::Detached{.reason = RemoteDetachReason::hostRequested}});
    TWDebugLog::log("remote: pane reclaimed by host");
}

}  // namespace tarnwick
