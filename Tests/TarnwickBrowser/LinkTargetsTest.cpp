// Where a document's link opens, for every setting and tab.
#include <vector>

#include "Tarnwick/Core/Browser/LinkTargets.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A pane index counts all panes of the tab, documents included: in {agents, doc, browser} the
// reused pane is 2. The walk takes the first browser no agent owns; if that one has no view, it
// doesn't look further.
TEST(LinkTargets, ReuseTheUsersBrowserOfTheTabElseOpenBesideElseOutside) {
    const LinkFacts on{.web = true, .kindSetting = true, .builtinBrowser = true, .inWindow = true};
    const LinkTabPane doc{}, browser{.browser = true, .hasView = true},
        agents{.browser = true, .agentOwned = true, .hasView = true}, viewless{.browser = true};
    // Changes a copy of the facts, so a case differs from the all-true set in one flag only.
    auto with = [on](auto change) {
        LinkFacts f = on;
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        LinkFacts facts;
        std::vector<LinkTabPane> tab;
        LinkDecision expected;
    };
    // An empty expected decision is the default one, which is the outside target. Those tabs all
    // hold a reusable browser, so only the changed flag can explain the result.
    const Case cases[] = {
        {"no browser in the tab: a new one beside", on, {doc}, {LinkTarget::beside}},
        {"the tab's browser is reused", on, {doc, browser}, {LinkTarget::reuse, 1}},
        {"the first of two in layout order", on, {browser, doc, browser}, {LinkTarget::reuse, 0}},
        {"an agent's browser is passed over", on, {agents, doc, browser}, {LinkTarget::reuse, 2}},
        {"only an agent's browser: a new one", on, {doc, agents}, {LinkTarget::beside}},
        {"the first browser without a view stops the walk", on, {viewless, browser}, {LinkTarget::beside}},
        {"the kind's setting off: outside", with([](LinkFacts& f) { f.kindSetting = false; }), {doc, browser}, {}},
        {"the built-in browser off: outside", with([](LinkFacts& f) { f.builtinBrowser = false; }), {browser}, {}},
        {"a pane without a window: outside", with([](LinkFacts& f) { f.inWindow = false; }), {browser}, {}},
        {"a mail or file link: outside", with([](LinkFacts& f) { f.web = false; }), {browser}, {}},
    };
    // The pane is compared for the other targets too, where it must keep its default value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkDecision d = linkTarget(c.facts, c.tab);
        EXPECT_EQ(d.target, c.expected.target);
        EXPECT_EQ(d.pane, c.expected.pane);
    }
}

}  // namespace
}  // namespace tarnwick
