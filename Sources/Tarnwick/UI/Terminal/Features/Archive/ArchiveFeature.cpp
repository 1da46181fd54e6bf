#include "Tarnwick/UI/Terminal/Features/Archive/ArchiveFeature.h"

#include <QKeyEvent>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/KeyInput.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"

namespace tarnwick {

namespace {

int findChordTag(const QKeyEvent& event) {
    using ansiloom::view::ViewShortcut;
    // Asked at every key's shortcut override: the key and its modifiers are
    // all it takes, not a whole record with its layout lookup.
    switch (ansiloom::view::viewShortcut(event.key(), event.modifiers())) {
        case ViewShortcut::find: return ClaudeConversationView::showFindInterface;
        case ViewShortcut::findNext: return ClaudeConversationView::nextMatch;
        case ViewShortcut::findPrevious: return ClaudeConversationView::previousMatch;
        default: return 0;
    }
}

}  // namespace

ArchiveFeature::ArchiveFeature(TerminalFeatureHost& host)
    : TerminalFeature(keyAfterComposition | keepsShortcut | menuAction), host_(host) {}

// The archive is a child of the view, which outlives this feature: it must
// not call back into a host that is gone.
ArchiveFeature::~ArchiveFeature() { delete archive_.data(); }

ConversationArchive* ArchiveFeature::archive(bool create) {
    if (!archive_ && create)
        archive_ = new ConversationArchive(*this, ClaudeConversationSnapshot::read, &host_.surface());
    return archive_;
}

nlohmann::json ArchiveFeature::diagnostics() {
    return archive_ ? archive_->conversationArchiveDiagnostics() : nlohmann::json{{"open", false}};
}

void ArchiveFeature::close() {
    if (archive_)
        archive_->closeConversationArchive();
    else
        focusTerminal();
}

bool ArchiveFeature::isFindChord(const QKeyEvent& event) { return findChordTag(event) != 0; }

bool ArchiveFeature::onKeyAfterComposition(QKeyEvent& event) {
    const int tag = findChordTag(event);
    if (tag == 0) return false;
    performFindPanelAction(tag);
    return true;
}

bool ArchiveFeature::onMenuAction(std::string_view selector, int tag) {
    if (selector != "performFindPanelAction:") return false;
    performFindPanelAction(tag);
    return true;
}

void ArchiveFeature::performFindPanelAction(int tag) {
    // While the archive shows, every find command is its own.
    if (archive(true)->performFind(tag)) return;
    switch (tag) {
        case ClaudeConversationView::showFindInterface: host_.showFindBar(); break;
        case ClaudeConversationView::nextMatch: host_.findAgain(true); break;
        case ClaudeConversationView::previousMatch: host_.findAgain(false); break;
        default: break;
    }
}

QWidget* ArchiveFeature::view() { return &host_.surface(); }

std::optional<ConversationArchive::Source> ArchiveFeature::conversationSource() {
    if (host_.foregroundAgent() != AgentKind::claude) return std::nullopt;
    bool alternate = false;
    host_.readGrid([&](ansiloom::Terminal& t) { alternate = t.isCurrentBufferAlternate(); });
    if (!alternate) return std::nullopt;
    const int group = host_.foregroundProcessGroup();
    if (group <= 0) return std::nullopt;
    return ClaudeConversationSnapshot::source(group);
}

void ArchiveFeature::focusTerminal() { host_.surface().setFocus(Qt::OtherFocusReason); }

}  // namespace tarnwick
