// The editor with a host: display and storage forms, typing, documents and
// their undo and scroll, raw source mode, the inline picker exchange.

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QScrollBar>

#include "EditorFixture.h"
#include "Quillset/Style/MarkdownASTStyler.h"

namespace quillset::test {
namespace {

// The storage form: a link can hold a name and an id with a bar between them. Tests that map a1 to
// Gamma see [[Gamma]] instead, 9 characters for 12, so display offsets after that link run 3
// behind the storage ones.
const QString links = QStringLiteral("See [[Alpha|a1]] and [[Beta]].");

// The stored name Alpha is stale, and the id a1 decides what is shown. The caret is put before the
// full stop, at 26 of 27 characters. The write then carries Gamma into storage, although the
// keystroke touched neither link.
TEST(MarkdownEditor, ShowsTheDisplayFormAndWritesStorageOnceAfterTheKeystroke) {
    Host host(links, {{"a1", "Gamma"}});
    EXPECT_EQ(host.display(), QStringLiteral("See [[Gamma]] and [[Beta]]."));
    EXPECT_TRUE(host.coordinator().didInitialFormatting);
    EXPECT_EQ(host.editor->scrollView()->clipY(), -host.editor->scrollView()->topContentInset);
    host.select(host.display().size() - 1);
    QTest::keyClick(host.view(), '!');
    EXPECT_TRUE(host.writes.empty());  // deferred to the next turn
    // Read after the keystroke but before the drain, so the comparison below covers the deferred
    // write and the host's render, not the typing itself.
    const int rebuilds = host.editor->rebuildCount();
    Host::drain();
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0], QStringLiteral("See [[Gamma|a1]] and [[Beta]]!."));
    // The host's render with the text it was given does nothing to the view.
    EXPECT_EQ(host.editor->rebuildCount(), rebuilds);
    EXPECT_EQ(host.caret(), host.display().size() - 1);
}

// The caret staying at 3 backs up the count: a rebuild for equal text would be a needless loss of
// the user's place.
TEST(MarkdownEditor, HostTextChangesRebuildAndTheSameTextDoesNot) {
    Host host(QStringLiteral("one two"));
    host.select(3);
    const int rebuilds = host.editor->rebuildCount();
    host.render();
    EXPECT_EQ(host.editor->rebuildCount(), rebuilds);
    EXPECT_EQ(host.caret(), 3);
    host.text = QStringLiteral("[[x|id]] three");
    host.render();
    EXPECT_EQ(host.editor->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(host.display(), QStringLiteral("[[x]] three"));
    // The id is not part of the display text, so it is looked up by the link's display range:
    // [[x]] takes 5 characters from 0.
    EXPECT_EQ(host.coordinator().wikiLinkID({0, 5}), QStringLiteral("id"));
}

// The markers stand at 0-1 and 6-7, the word at 2-5. Four steps left from 10 reach 6, just before
// the closing markers, and the opening pair must come back to full size along with the closing
// one.
TEST(MarkdownEditor, MarkersFollowTheCaret) {
    // Braces are needed here: with round brackets the line would declare a function.
    Host host{QString()};
    host.type(QStringLiteral("**bold** x"));
    EXPECT_EQ(host.text, QStringLiteral("**bold** x"));
    // Drawn at the smallest size Qt renders with the body's own face.
    const double hidden = MarkdownASTStyler::renderedPointSize(host.configuration.markers.hiddenMarkerFontSize);
    EXPECT_NEAR(host.sizeAt(0), hidden, 0.01);
    EXPECT_NEAR(host.sizeAt(7), hidden, 0.01);
    host.key(Qt::Key_Left);
    host.key(Qt::Key_Left);
    host.key(Qt::Key_Left);
    host.key(Qt::Key_Left);  // inside "bold"
    EXPECT_NEAR(host.sizeAt(0), 14, 0.01);
    EXPECT_NEAR(host.sizeAt(7), 14, 0.01);
    // Typed text starts in the body look, even right after the markers.
    host.select(10);
    host.type(QStringLiteral("y"));
    EXPECT_FALSE(textformat::charFormatAt(host.view()->document(), 10).font().bold());
}

TEST(MarkdownEditor, DocumentsKeepTheirUndoAndScroll) {
    QString tall;
    for (int i = 0; i < 80; ++i) tall += QStringLiteral("line %1\n").arg(i);
    Host host(tall);
    host.select(0);
    host.type(QStringLiteral("typed "));
    host.editor->scrollView()->scrollClipTo(200);
    const double offset = host.editor->scrollView()->clipY();
    // An offset clamped to the top would let the later comparison pass without anything having
    // been restored.
    ASSERT_GT(offset, 100);
    const QString typedA = host.text;

    host.documentId = QStringLiteral("B");
    host.text = QStringLiteral("bee");
    host.render();
    EXPECT_EQ(host.display(), QStringLiteral("bee"));
    EXPECT_EQ(host.coordinator().scrollOffsets.at(QStringLiteral("A")), offset);
    host.select(3);
    // Gives B a history of its own, so that finding none at its last opening means it was dropped,
    // not that it was never there.
    host.type(QStringLiteral("s"));

    host.documentId = QStringLiteral("A");
    // A comes back with exactly the text it was left with, which lets its undo steps still apply.
    // B later comes back with other text than "bees", and its steps would no longer fit.
    host.text = typedA;
    host.render();
    EXPECT_EQ(host.editor->scrollView()->clipY(), offset);
    host.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.text, tall);

    // B changed elsewhere while A was shown: it opens with no undo.
    host.documentId = QStringLiteral("B");
    host.text = QStringLiteral("changed");
    host.render();
    EXPECT_FALSE(host.coordinator().undoManager(host.view())->canUndo());
    // A retained set without A drops A's history; "__default__" is never pruned.
    host.coordinator().undoManagers[NativeTextViewCoordinator::defaultUndoKey];
    host.retained = std::set<QString>{};
    host.render();
    EXPECT_FALSE(host.coordinator().undoManagers.count(QStringLiteral("A")));
    EXPECT_TRUE(host.coordinator().undoManagers.count(NativeTextViewCoordinator::defaultUndoKey));
    EXPECT_FALSE(host.coordinator().scrollOffsets.count(QStringLiteral("A")));
}

TEST(MarkdownEditor, RawSourceModeShowsStorageAndClearsUndo) {
    Host host(links, {{"a1", "Gamma"}});
    host.select(0);
    host.type(QStringLiteral("x"));
    // Set by hand, so that the switch to raw source can be seen to clear it. The undo check after
    // it does the same for the history: steps recorded on the display form hold offsets that do
    // not fit the longer storage form.
    host.wikiLinkActive = true;
    ASSERT_TRUE(host.coordinator().undoManager(host.view())->canUndo());
    host.configuration.rawSourceMode = true;
    host.render();
    Host::drain();
    // The names were written back as shown.
    EXPECT_EQ(host.display(), QStringLiteral("xSee [[Gamma|a1]] and [[Beta]]."));
    EXPECT_FALSE(host.coordinator().undoManager(host.view())->canUndo());
    EXPECT_FALSE(host.wikiLinkActive);
    EXPECT_NEAR(host.sizeAt(host.display().indexOf(u'|')), 14, 0.01);  // unstyled
    // Typing writes the shown text as it is.
    host.select(1);
    host.type(QStringLiteral("y"));
    EXPECT_EQ(host.text, QStringLiteral("xySee [[Gamma|a1]] and [[Beta]]."));
}

TEST(MarkdownEditor, ArrowKeysIntoALinkReportThePickerStateAndClicksDoNot) {
    Host host(links, {{"a1", "Gamma"}});
    const int64_t beta = host.display().indexOf(QStringLiteral("[[Beta]]"));
    // Starts between the two opening brackets, from where a single key step enters the link.
    host.select(beta + 1);
    host.key(Qt::Key_Right);  // at beta + 2, inside the brackets
    ASSERT_FALSE(host.selections.empty());
    const std::optional<InlineSelectionState> state = host.selections.back();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, InlineSelectionKind::wikiLink);
    EXPECT_EQ(state->selection.placeholder, QStringLiteral("[[Beta]]"));
    EXPECT_EQ(state->selection.displayRange, (Range{beta, 8}));
    ASSERT_TRUE(state->selection.storageRange);
    // The display range starts at 4 + 9 + 5 = 18, the storage range at 4 + 12 + 5 = 21. Gamma is
    // as long as Alpha, so the offset measured in the original text holds whichever name is
    // stored.
    EXPECT_EQ(*state->selection.storageRange, (Range{links.indexOf(QStringLiteral("[[Beta]]")), 8}));
    EXPECT_TRUE(host.wikiLinkActive);
    // Leaving the link by key is reported too, as an empty state; the click below is compared
    // against that last entry.
    host.key(Qt::Key_End);
    EXPECT_FALSE(host.selections.back());
    EXPECT_FALSE(host.wikiLinkActive);
    // A click there reports nothing.
    const QRectF box = host.coordinator().layoutBridge->boundingRect({beta + 3, 1});
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, box.center().toPoint());
    Host::drain();
    // The click may put the caret on either side of the character hit, so each place between the
    // bracket pairs is accepted.
    EXPECT_EQ(host.caret() >= beta + 2 && host.caret() <= beta + 6, true);
    EXPECT_FALSE(host.selections.back());
    EXPECT_FALSE(host.wikiLinkActive);
}

TEST(MarkdownEditor, APickerTakesTheKeysItWants) {
    bool consume = true;
    // The callback holds consume by reference, so the same picker can take the key first and
    // decline it later.
    Host host(QStringLiteral("[[Beta]]\nsecond line"), {}, [&consume](InlinePreviewKey k) {
        return consume && (k == InlinePreviewKey::moveDown || k == InlinePreviewKey::moveUp);
    });
    host.select(1);
    host.key(Qt::Key_Right);
    ASSERT_TRUE(host.wikiLinkActive);
    host.key(Qt::Key_Down);
    EXPECT_EQ(host.caret(), 2);
    // The caret above stayed at 2 because the picker took the key. The single entry also shows
    // that the Right which entered the link was not recorded as a picker key.
    ASSERT_EQ(host.keys.size(), 1u);
    EXPECT_EQ(host.keys[0], InlinePreviewKey::moveDown);
    consume = false;
    host.key(Qt::Key_Down);
    // Declined, the key does its usual work. The first line's line feed is at 8, so a caret past 8
    // is on the second line.
    EXPECT_GT(host.caret(), 8);
}

TEST(MarkdownEditor, CompositionIsLeftAloneUntilCommitted) {
    Host host(QStringLiteral("ab"));
    host.select(2);
    QInputMethodEvent preedit(QStringLiteral("k"), {});
    QApplication::sendEvent(host.view(), &preedit);
    // Draining first gives a deferred write its chance to run, so the empty list below means that
    // none was queued.
    Host::drain();
    EXPECT_TRUE(host.view()->hasMarkedText());
    EXPECT_TRUE(host.writes.empty());
    // This event has no preedit text, so it ends the composition in the same step as it inserts
    // the committed text, and one write results.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(host.view(), &commit);
    Host::drain();
    EXPECT_FALSE(host.view()->hasMarkedText());
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0], QStringLiteral("abか"));
}

// The returned flag tells whether the key was used up, not whether the text changed: the bullet
// line gives true and stays as it is, while a line with no indent gives false.
TEST(MarkdownEditor, ShiftTabOutdents) {
    struct Case {
        const char* line;
        int64_t caret;
        const char* after;
        bool consumed;
    } cases[] = {
        {"  - item", 5, "- item", true},   {"\t- item", 4, "- item", true},
        {"  • item", 5, "  • item", true},  // level 1 bullet: swallowed, unchanged
        {"\tplain", 3, "plain", true},     {"plain", 2, "plain", false},
    };
    for (const Case& c : cases) {
        Host host(QString::fromUtf8(c.line));
        host.select(c.caret);
        EXPECT_EQ(host.coordinator().handleBacktab(host.view()), c.consumed) << c.line;
        Host::drain();
        EXPECT_EQ(host.text, QString::fromUtf8(c.after)) << c.line;
    }
}

// A Tab the list aid refused at the deepest level left the keystroke's
// edited range pending: no text change came to clear it, so caret moves
// stopped restyling and markers away from the caret stayed shown.
TEST(MarkdownEditor, ARefusedTabKeepsCaretMovesRestyling) {
    // There is no link here, so display and storage agree and text.size() can serve as a caret.
    // That caret is in the second paragraph, away from the bold.
    const QString text = QStringLiteral("**bold** x\n\t\t\t- deep");
    Host host(text);
    // Drawn at the smallest size Qt renders with the body's own face.
    const double hidden = MarkdownASTStyler::renderedPointSize(host.configuration.markers.hiddenMarkerFontSize);
    host.select(3);
    EXPECT_NEAR(host.sizeAt(0), 14, 0.01);
    host.select(text.size());
    EXPECT_NEAR(host.sizeAt(0), hidden, 0.01);
    host.key(Qt::Key_Tab);
    EXPECT_EQ(host.display(), text) << "the deepest level takes no further indent";
    EXPECT_FALSE(host.coordinator().pendingEditedRange.has_value()) << "nothing waits for an edit that never comes";
    host.select(3);
    EXPECT_NEAR(host.sizeAt(0), 14, 0.01) << "the caret inside the bold shows its markers";
    host.select(text.size());
    EXPECT_NEAR(host.sizeAt(0), hidden, 0.01) << "and hides them when it leaves";
}

TEST(MarkdownEditor, FilterRefusesEditsPastTheEndAndQuotesFollowProse) {
    // The text is 9 characters, so {2, 10} would end at 12. The edit is refused whole, not cut
    // down to what fits.
    Host host(QStringLiteral("a `code` "));
    EXPECT_FALSE(host.view()->replaceCharacters({2, 10}, QStringLiteral("x")));
    EXPECT_EQ(host.display(), QStringLiteral("a `code` "));
    // Offset 5 is inside the code span, where a typed quote stays straight. That quote makes the
    // text 10 long, so the next one is typed at the end, in prose, and turns curly.
    host.select(5);
    host.type(QStringLiteral("\""));
    host.select(10);
    host.type(QStringLiteral("\"hi\""));
    EXPECT_EQ(host.display(), QStringLiteral("a `co\"de` \u201Chi\u201D"));
    // Undo passes the filter and takes the typing back in one step.
    host.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.text, QStringLiteral("a `co\"de` "));
}

TEST(MarkdownEditor, SizesAndFonts) {
    Host host(QStringLiteral("a\nb\nc"));
    // With the default height behaviour the editor proposes no size. Once it grows with its
    // content, it takes the offered width and answers with its own height, whatever height was
    // offered.
    EXPECT_FALSE(host.editor->sizeThatFits(QSizeF(300, 100)));
    host.configuration.heightBehavior = MarkdownEditorConfiguration::HeightBehavior::fitsContent;
    host.render();
    const std::optional<QSizeF> size = host.editor->sizeThatFits(QSizeF(300, 100));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), 300);
    EXPECT_EQ(size->height(), host.editor->container()->scrollableContentHeight());
    EXPECT_EQ(host.view()->baseFont.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

// The paragraphs are {0, 3}, {3, 3} and {6, 2}, each with its line feed. An edit from 1 to 5
// touches the first two, an empty range gives the paragraph it stands in, and a place past the end
// falls back to the last.
TEST(MarkdownEditor, ParagraphRangesOfAnEdit) {
    const QString text = QStringLiteral("ab\ncd\nef");
    using C = NativeTextViewCoordinator;
    EXPECT_EQ(C::paragraphRanges(text, {1, 4}), (std::vector<Range>{{0, 3}, {3, 3}}));
    EXPECT_EQ(C::paragraphRanges(text, {4, 0}), (std::vector<Range>{{3, 3}}));
    EXPECT_EQ(C::paragraphRanges(text, {99, 0}), (std::vector<Range>{{6, 2}}));
    EXPECT_TRUE(C::paragraphRanges(QString(), {0, 0}).empty());
    // Fences are counted without overlap: three backticks give one, the run of six gives two.
    EXPECT_EQ(C::fenceCount(QStringLiteral("```a``````")), 3);
}

}  // namespace
}  // namespace quillset::test
