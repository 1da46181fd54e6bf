// The web panes without their library: every web pane says why, and what it
// saves is what it was made from, so nothing of the layout is lost.
#include <gtest/gtest.h>

#include <QLabel>

#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/WebPanes/MissingWebPanes.h"

using namespace tarnwick;
using Leaf = panes::SavedLayout::Pane;

namespace {

Leaf browserLeaf() {
    Leaf l;
    // Only this leaf starts with an id. The test hands saveLeaf a leaf that says "NEW", so "OLD"
    // turning up in the result would mean the body had copied its own id over the caller's.
    l.paneId = "OLD";
    l.cwd = "/srv/site";
    l.browser = true;
    l.browserURL = "http://127.0.0.1:8080/";
    // Two tabs with the second active (index 1), while browserURL names the first: a body that
    // rebuilt one of these fields from another would not compare equal.
    l.browserTabs = std::vector<std::string>{"http://127.0.0.1:8080/", "http://127.0.0.1:8081/"};
    l.browserActive = 1;
    return l;
}

Leaf markdownLeaf() {
    Leaf l;
    l.markdown = true;
    l.markdownPath = "/srv/notes.md";
    l.markdownDraft = "D1";
    return l;
}

Leaf codeLeaf() {
    Leaf l;
    l.code = true;
    l.codeRoot = "/srv/app";
    l.codeOpen = std::vector<std::string>{"/srv/app/a.py"};
    l.codeActivePath = "/srv/app/a.py";
    l.codeDrafts = std::map<std::string, std::string>{{"/srv/app/a.py", "D2"}};
    return l;
}

}  // namespace

TEST(MissingWebPanes, EachPaneSaysWhyAndSavesItsLeafUnchanged) {
    MissingWebPanes web("tarnwick-web.so: cannot open shared object file");
    struct Case {
        const char* kind;
        Leaf leaf;
        // A pointer to member lets the one loop below run all three factories on the same web
        // object.
        std::unique_ptr<PaneBody> (MissingWebPanes::*make)(const Leaf&);
    };
    const Case cases[] = {
        {"browser", browserLeaf(), &MissingWebPanes::makeBrowserPaneBody},
        {"markdown", markdownLeaf(), &MissingWebPanes::makeMarkdownPaneBody},
        {"code", codeLeaf(), &MissingWebPanes::makeCodeEditorPaneBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<PaneBody> body = (web.*c.make)(c.leaf);
        ASSERT_NE(body, nullptr);
        // The body's widget must itself be the label. A label nested in a container would make the
        // cast give null and end the test here.
        auto* label = qobject_cast<QLabel*>(body->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains(QStringLiteral("cannot open shared object file")))
            << label->text().toStdString();
        // The pane's id is the caller's; the rest comes back as it was.
        Leaf saved;
        saved.paneId = "NEW";
        body->saveLeaf(saved);
        Leaf expected = c.leaf;
        expected.paneId = "NEW";
        EXPECT_EQ(saved, expected);
        // Null holds even for the body made from a code leaf, so a caller has to check the result
        // before using it.
        EXPECT_EQ(body->codeEditor(), nullptr);
        body->shutdown();
    }
}

TEST(MissingWebPanes, WhatOnlyTheLibraryCanMakeIsRefused) {
    MissingWebPanes web("gone");
    QWidget parent;
    EXPECT_EQ(web.makeCodeEditor("/srv/app", &parent), nullptr);
    EXPECT_EQ(web.makeAgentBrowserHost([](Pane&) -> AgentCLIPane* { return nullptr; }), nullptr);
    // A refused editor must not leave a partly built child behind, because Qt would keep it until
    // the parent is destroyed.
    EXPECT_TRUE(parent.children().isEmpty());
}
