// The viewer's typing, chords and scrolling, fed to the lent view as its own
// keys would be, so suggestions, menus and the keyboard protocols see them as
// local input.

#include <QKeyEvent>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Remote/RemoteKeyMapping.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Remote/RemoteBridge.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

using remotekit::InputMessage;

bool paneRunsClaude(const RemoteBridge::Pane& pane) {
    const PaneAgentPresenter* presenter = pane.agent();
    return presenter && presenter->presentation().agent() == AgentKind::claude;
}

}  // namespace

void RemoteBridge::feedKey(SuggestingTerminalView& view, int keyCode, std::uint64_t flags, int qtKey, int qtModifiers,
                           const std::string& qtText) {
    TWDebugLog::log("remote: feed keyCode=" + std::to_string(keyCode) + " mods=" + std::to_string(flags));
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(qtModifiers), QString::fromStdString(qtText));
    view.testFeedKey(&event);
}

void RemoteBridge::handle(const InputMessage& input) {
    if (!attachedPane_ || !TerminalPaneBody::viewOf(*attachedPane_)) {
        TWDebugLog::log("remote: input received with no pane attached, ignored");
        return;
    }
    std::shared_ptr<Pane> pane = attachedPane_;
    SuggestingTerminalView& view = *TerminalPaneBody::viewOf(*pane);
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, InputMessage::Text>) {
                if (!remotekit::isTypeableText(m.text)) {
                    TWDebugLog::log("remote: .text に制御文字 — 拒否 (" +
                                    std::to_string(remoteinput::scalarCount(m.text)) + " scalars)");
                    return;
                }
                for (const std::string& g : remoteinput::graphemes(m.text)) {
                    // The view may have been returned by a key it handled.
                    if (attachedPane_ != pane) return;
                    feedKey(view, remoteinput::noKeyCode, 0, remoteinput::qtKeyForText(g), Qt::NoModifier, g);
                }
            } else if constexpr (std::is_same_v<M, InputMessage::Key>) {
                const remoteinput::KeyStroke stroke = remoteinput::mapping(m.key);
                feedKey(view, stroke.keyCode, remoteinput::eventFlags(m.modifiers), stroke.qtKey,
                        remoteinput::qtModifiers(m.modifiers), stroke.qtText);
            } else if constexpr (std::is_same_v<M, InputMessage::Chord>) {
                const remoteinput::ChordStroke stroke = remoteinput::chordStroke(m.character, m.modifiers);
                feedKey(view, remoteinput::noKeyCode, remoteinput::eventFlags(m.modifiers), stroke.qtKey,
                        remoteinput::qtModifiers(m.modifiers), stroke.qtText);
            } else if constexpr (std::is_same_v<M, InputMessage::Scroll>) {
                const int lines = remoteinput::clampScrollLines(m.lines);
                if (lines == 0) return;
                if (paneRunsClaude(*pane)) {
                    claudeScroll_.enqueue(pane->dragID(), lines);
                } else {
                    claudeScroll_.flush(
                        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
                    performScroll(*pane, lines);
                }
            }
        },
        input.value);
}

void RemoteBridge::performScroll(Pane& pane, int lines) {
    lines = remoteinput::clampScrollLines(lines);
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane);
    if (lines == 0 || !view) return;
    const auto [mouseOn, alternate] = view->withTerminalState([&] {
        const ansiloom::Terminal& terminal = view->getTerminal();
        return std::pair(terminal.modes.mouseMode != ansiloom::MouseMode::off, terminal.isCurrentBufferAlternate());
    });
    if (mouseOn) {
        const QSizeF frame = view->optimalFrameSize();
        const remoteinput::WheelReport report = remoteinput::wheelReport(
            lines, view->requestedCols(), view->requestedRows(), frame.width(), frame.height());
        view->withTerminalState([&] {
            ansiloom::Terminal& terminal = view->getTerminal();
            const int flags = terminal.encodeButton(report.button, false, false, false, false);
            terminal.sendEvents(flags, report.col, report.row, report.pixelX, report.pixelY, report.count);
        });
        return;
    }
    if (!alternate) return;
    const remoteinput::KeyStroke arrow =
        remoteinput::mapping(lines > 0 ? remotekit::RemoteSpecialKey::up : remotekit::RemoteSpecialKey::down);
    for (int i = 0; i < std::abs(lines); ++i) feedKey(*view, arrow.keyCode, 0, arrow.qtKey, Qt::NoModifier, "");
}

}  // namespace tarnwick
