/*
 * Puts one placeholder body behind all three kinds of web pane. The factories each pass their leaf
 * to made(), which pairs it with the stored reason; the body shows that reason in a label and
 * writes its copy of the leaf back on save.
 */
#include "Tarnwick/UI/WebPanes/MissingWebPanes.h"

#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/PaneBody.h"

namespace tarnwick {

namespace {

class MissingWebPaneBody final : public PaneBody {
public:
    MissingWebPaneBody(const panes::SavedLayout::Pane& leaf, const std::string& why)
        : leaf_(leaf), label_(QString::fromStdString(L10n::shared().format("pane.webPanesMissing", {why}))) {
        label_.setAlignment(Qt::AlignCenter);
        label_.setWordWrap(true);
        label_.setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QWidget* widget() override { return &label_; }
    QWidget* focusView() override { return &label_; }
    std::string title() const override { return leaf_.name.value_or(std::string()); }
    void shutdown() override {}
    // The caller names the pane; the rest is the leaf as it came.
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override {
        // The next assignment replaces the whole leaf, so the caller's id is taken out first and
        // put back after it. If the caller passes id B and the stored leaf has id A, the result is
        // the stored leaf under id B.
        const auto id = leaf.paneId;
        leaf = leaf_;
        leaf.paneId = id;
    }

private:
    // A copy, so it outlives the layout that was read.
    panes::SavedLayout::Pane leaf_;
    // Held by value: the pointer from widget() and focusView() is good only while this body lives.
    PlainLabel label_;
};

}  // namespace

std::unique_ptr<PaneBody> MissingWebPanes::makeBrowserPaneBody(const panes::SavedLayout::Pane& leaf) {
    return made(leaf);
}

std::unique_ptr<PaneBody> MissingWebPanes::makeCodeEditorPaneBody(const panes::SavedLayout::Pane& leaf) {
    return made(leaf);
}

std::unique_ptr<PaneBody> MissingWebPanes::makeMarkdownPaneBody(const panes::SavedLayout::Pane& leaf) {
    return made(leaf);
}

std::unique_ptr<AgentBrowserHost> MissingWebPanes::makeAgentBrowserHost(std::function<AgentCLIPane*(Pane&)>) {
    return nullptr;
}

std::unique_ptr<PaneBody> MissingWebPanes::made(const panes::SavedLayout::Pane& leaf) const {
    return std::make_unique<MissingWebPaneBody>(leaf, why_);
}

}  // namespace tarnwick
