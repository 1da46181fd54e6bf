#pragma once
// The saved-conversation archive on a terminal view: the find commands and
// chords reach it first, and the test driver asks it. The archive is made on
// first use. Main thread.

#include <optional>

#include <QPointer>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ConversationArchive.h"

namespace tarnwick {

class TerminalFeatureHost;

class ArchiveFeature : public TerminalFeature, private ConversationArchive::Host {
public:
    explicit ArchiveFeature(TerminalFeatureHost& host);
    ~ArchiveFeature() override;

    // The archive, made when `create` and not there yet.
    ConversationArchive* archive(bool create);
    // The archive's diagnostics, or {"open": false}.
    nlohmann::json diagnostics();
    // Closes the archive, or gives the terminal the keyboard when none shows.
    void close();
    // Find, Find Next, Find Previous by the menu's tags 1, 2, 3: the archive
    // takes them while it shows, and a plain Find opens it when Claude runs
    // full-screen in the pane; else the terminal's own find.
    void performFindPanelAction(int tag);

    // True for the find chords (Ctrl+Shift+F, Ctrl+Shift+G, Ctrl+Shift+Alt+G):
    // the view keeps them from the window's menu and runs them itself.
    static bool isFindChord(const QKeyEvent& event);
    // A find chord runs `performFindPanelAction`.
    bool onKeyAfterComposition(QKeyEvent& event) override;
    bool onKeepsShortcut(const QKeyEvent& event) override { return isFindChord(event); }
    // The menus' Find, Find Next and Find Previous.
    bool onMenuAction(std::string_view selector, int tag) override;

private:
    QWidget* view() override;
    std::optional<ConversationArchive::Source> conversationSource() override;
    void focusTerminal() override;

    TerminalFeatureHost& host_;
    QPointer<ConversationArchive> archive_;
};

}  // namespace tarnwick
