#pragma once
// The web panes when their library cannot be loaded: each pane says why in
// place of its page, and saves back the state it was made from unchanged, so
// a later launch that has the library gets the pane back. Everything else
// does nothing.

#include <string>

#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

class MissingWebPanes final : public WebPanes {
public:
    explicit MissingWebPanes(std::string why) : why_(std::move(why)) {}

    std::unique_ptr<PaneBody> makeBrowserPaneBody(const panes::SavedLayout::Pane& leaf) override;
    std::unique_ptr<PaneBody> makeCodeEditorPaneBody(const panes::SavedLayout::Pane& leaf) override;
    std::unique_ptr<PaneBody> makeMarkdownPaneBody(const panes::SavedLayout::Pane& leaf) override;
    CodeEditor* makeCodeEditor(const std::string&, QWidget*) override { return nullptr; }
    void wireBrowserCallbacks(Pane&) override {}
    Pane* openBrowserPane(TabHost&, Pane&, std::optional<std::string>, std::optional<std::string>, bool,
                          bool) override {
        return nullptr;
    }
    void focusBrowserURLField(Pane&) override {}
    void openPreviewBrowser(TabHost&, Pane&, std::uint16_t) override {}
    void openDocumentLink(Pane*, const QUrl&) override {}
    void suspendBrowsersForDrag() override {}
    void resumeBrowsersAfterDrag() override {}
    std::unique_ptr<AgentBrowserHost> makeAgentBrowserHost(std::function<AgentCLIPane*(Pane&)>) override;
    void registerDriverCommands(TestDriver&) override {}

private:
    std::unique_ptr<PaneBody> made(const panes::SavedLayout::Pane& leaf) const;
    std::string why_;
};

}  // namespace tarnwick
