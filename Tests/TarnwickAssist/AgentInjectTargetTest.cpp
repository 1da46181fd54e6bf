// The assisted view as the agent injector's target.
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// An agent that turns bracketed paste on in its last write, and then waits
// for input with no output to refresh the pane's probe, still takes a paste.
TEST(ViewInjectTarget, BracketedPasteIsTheTerminalsModeNow) {
    SuggestingTerminalView view;
    ViewInjectTarget target(view);
    EXPECT_FALSE(target.cachedProbe().bracketedPaste);
    view.withTerminalState([&] { view.getTerminal().feed(std::string_view("\x1b[?2004h")); });
    EXPECT_FALSE(view.ptySnapshot().bracketedPaste);
    EXPECT_TRUE(target.cachedProbe().bracketedPaste);
    view.withTerminalState([&] { view.getTerminal().feed(std::string_view("\x1b[?2004l")); });
    EXPECT_FALSE(target.cachedProbe().bracketedPaste);
}

}  // namespace
}  // namespace tarnwick
