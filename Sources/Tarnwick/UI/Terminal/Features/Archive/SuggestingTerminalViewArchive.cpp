/*
 * Ties one archive to one terminal view through a host object that is the view's child and the
 * archive's parent, so both go when the view does. Lookups find the host again by its object name
 * and reach the same archive. Find chords become tags, which are offered to the archive first;
 * what it declines goes to the terminal's own find.
 */
#include "Tarnwick/UI/Terminal/Features/Archive/SuggestingTerminalViewArchive.h"

#include <termios.h>
#include <unistd.h>

#include <QKeyEvent>

#include <nlohmann/json.hpp>

#include "Ansiloom/View/KeyInput.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ConversationArchive.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// Offers a session only when the foreground agent is claude, the alternate buffer shows and the
// pane's terminal has a foreground process group.
class ViewArchiveHost final : public QObject, public ConversationArchive::Host {
public:
    explicit ViewArchiveHost(SuggestingTerminalView& view) : QObject(&view), view_(view) {
        // conversationArchive() looks for this name, so no other direct child of the view may
        // carry it.
        setObjectName(QStringLiteral("conversationArchiveHost"));
        // view_ is bound by now, as the archive's constructor already calls view().
        archive_ = new ConversationArchive(*this, ClaudeConversationSnapshot::read, this);
    }
    ConversationArchive* archive() const { return archive_; }

    QWidget* view() override { return &view_; }
    std::optional<ConversationArchive::Source> conversationSource() override {
        if (!view_.foregroundAgentKind || view_.foregroundAgentKind() != AgentKind::claude) return std::nullopt;
        if (!view_.withTerminalState([&] { return view_.getTerminal().isCurrentBufferAlternate(); }))
            return std::nullopt;
        const int fd = view_.process().childfd();
        // tcgetpgrp returns -1 on failure, the same value used when there is no descriptor, so one
        // test below covers both.
        const pid_t group = fd < 0 ? -1 : ::tcgetpgrp(fd);
        if (group <= 0) return std::nullopt;
        return ClaudeConversationSnapshot::source(group);
    }
    void focusTerminal() override { view_.setFocus(Qt::OtherFocusReason); }

private:
    SuggestingTerminalView& view_;
    ConversationArchive* archive_ = nullptr;
};

}  // namespace

// Without `create` a view that never used the archive stays untouched, which lets diagnostics and
// closing ask freely.
ConversationArchive* conversationArchive(SuggestingTerminalView& view, bool create) {
    if (auto* host =
            view.findChild<ViewArchiveHost*>(QStringLiteral("conversationArchiveHost"), Qt::FindDirectChildrenOnly))
        return host->archive();
    return create ? (new ViewArchiveHost(view))->archive() : nullptr;
}

nlohmann::json conversationArchiveDiagnostics(SuggestingTerminalView& view) {
    auto* archive = conversationArchive(view, false);
    return archive ? archive->conversationArchiveDiagnostics() : nlohmann::json{{"open", false}};
}

void closeConversationArchive(SuggestingTerminalView& view) {
    if (auto* archive = conversationArchive(view, false))
        archive->closeConversationArchive();
    else
        view.setFocus(Qt::OtherFocusReason);
}

namespace {

// Tags start at 1, which leaves 0 free to mean that the key is no find chord.
int findTag(const QKeyEvent& event) {
    using ansiloom::view::ViewShortcut;
    switch (ansiloom::view::viewShortcut(ansiloom::view::KeyRecord::from(event))) {
        case ViewShortcut::find: return ClaudeConversationView::showFindInterface;
        case ViewShortcut::findNext: return ClaudeConversationView::nextMatch;
        case ViewShortcut::findPrevious: return ClaudeConversationView::previousMatch;
        default: return 0;
    }
}

}  // namespace

bool isFindChord(const QKeyEvent& event) { return findTag(event) != 0; }

bool handleFindChord(SuggestingTerminalView& view, const QKeyEvent& event) {
    const int tag = findTag(event);
    if (tag == 0) return false;
    performFindPanelAction(view, tag);
    return true;
}

// Makes the archive object even if it then declines: tag 2 with nothing showing comes back false
// and runs the terminal's find forward. A tag outside 1 to 3 does nothing there.
void performFindPanelAction(SuggestingTerminalView& view, int tag) {
    // While the archive shows, every find command is its own.
    if (conversationArchive(view, true)->performFind(tag)) return;
    switch (tag) {
        case ClaudeConversationView::showFindInterface: view.showFindBar(true); break;
        case ClaudeConversationView::nextMatch: view.performFind(true); break;
        case ClaudeConversationView::previousMatch: view.performFind(false); break;
        default: break;
    }
}

void SuggestingTerminalView::performFindPanelAction(int tag) { tarnwick::performFindPanelAction(*this, tag); }

}  // namespace tarnwick
