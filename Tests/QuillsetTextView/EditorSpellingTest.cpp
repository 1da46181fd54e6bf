// Spelling marks in prose only, the switches as the menu flips them, and the
// placeholder of an empty editor.

#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "Quillset/TextView/PlaceholderLabelView.h"
#include "Quillset/TextView/SpellChecker.h"

namespace quillset::test {
namespace {

// Compares starts only, so a mark of another length at the same place counts too.
bool marked(NativeTextView* view, int64_t loc) {
    for (const Range& r : view->spellingRanges())
        if (r.loc == loc) return true;
    return false;
}

TEST(EditorSpelling, TheFilterKeepsMarksOutOfSource) {
    Host host(QStringLiteral("teh `teh` $teh$ [[teh]] [teh](http://x/teh) teh\n```\nteh\n```\n"));
    NativeTextView* view = host.view();
    // Offsets are searched in the displayed text, because the view's ranges refer to that and not
    // to the host's string.
    const QString text = host.display();
    // In order: prose, inline code, a dollar formula, a wiki link, a link's label, its address,
    // prose again and a fenced block. Only the two in prose keep their mark.
    const struct {
        int occurrence;
        bool kept;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, true}, {7, false}};
    qsizetype at = -1;
    for (const auto& c : cases) {
        at = text.indexOf(QStringLiteral("teh"), at + 1);
        ASSERT_GE(at, 0);
        // Setting the mark by hand tests the filter alone and needs no dictionary.
        view->setSpellingState(1, {at, 3});
        EXPECT_EQ(marked(view, at), c.kept) << "occurrence " << c.occurrence;
    }
    // Clearing is never filtered.
    view->setSpellingState(0, {0, int64_t(text.size())});
    EXPECT_TRUE(view->spellingRanges().empty());
}

TEST(EditorSpelling, ProseIsCheckedAndTheSwitchClearsTheMarks) {
    if (!SpellChecker::shared().isAvailable()) GTEST_SKIP() << "no spelling dictionary installed";
    // Declared before the Host, whose coordinator keeps a callback that writes here, so it is
    // destroyed after it.
    std::vector<MarkdownEditorConfiguration::SpellCheckingPolicy> reported;
    Host host(QStringLiteral("the teh word `teh` [[teh]]\n"));
    host.coordinator().onSpellCheckingPolicyChanged = [&](const auto& p) { reported.push_back(p); };
    NativeTextView* view = host.view();
    host.select(0);
    view->checkSpelling();
    // Of three misspellings only the one in prose, at 4, is marked; those in backticks and in the
    // wiki link are passed over.
    ASSERT_EQ(view->spellingRanges().size(), 1u);
    EXPECT_EQ(view->spellingRanges()[0].loc, 4);
    EXPECT_EQ(view->extraSelections().size(), 1);
    view->toggleSpellingSwitch(NativeTextView::SpellingSwitch::continuous);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0].continuousSpellChecking);
    // Flipping one switch leaves the other at its default.
    EXPECT_TRUE(reported[0].grammarChecking);
    EXPECT_TRUE(view->spellingRanges().empty());
    EXPECT_TRUE(view->extraSelections().isEmpty());
    // The switch stays off for later checks; on again, the marks come back.
    view->checkSpelling();
    EXPECT_TRUE(view->spellingRanges().empty());
    view->toggleSpellingSwitch(NativeTextView::SpellingSwitch::continuous);
    // No checkSpelling() call comes between: switching on runs the check itself.
    EXPECT_EQ(view->spellingRanges().size(), 1u);
    EXPECT_FALSE(SpellChecker::shared().suggestions(u"teh").isEmpty());
}

TEST(EditorPlaceholder, ShownOnlyWhileEmpty) {
    Host host{QString()};
    NativeTextView* view = host.view();
    // Changes only the host's field; the view learns of it from the render.
    host.placeholder = QStringLiteral("Write here");
    host.render();
    ASSERT_TRUE(view->placeholderView);
    EXPECT_FALSE(view->placeholderView->isHidden());
    EXPECT_TRUE(view->placeholderView->testAttribute(Qt::WA_TransparentForMouseEvents));
    host.type(QStringLiteral("a"));
    EXPECT_TRUE(view->placeholderView->isHidden());
    host.key(Qt::Key_Backspace);
    EXPECT_FALSE(view->placeholderView->isHidden());
    host.placeholder.reset();
    host.render();
    // Taking the placeholder away removes its view, whereas typing merely hid it.
    EXPECT_FALSE(view->placeholderView);
}

}  // namespace
}  // namespace quillset::test
