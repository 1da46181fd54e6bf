// A host rewrite session driven by a fake: its mode from the first edit, the
// binding left alone until it ends, an undo during it winning, a document
// switch writing nothing, the panel pinned; and the spelling suppression test.

#include <gtest/gtest.h>

#include <QScrollBar>

#include "EditorFixture.h"

namespace quillset::test {
namespace {

using WTMode = NativeTextViewCoordinator::WTMode;

// What a platform session does to the text view: begin, edit it directly, end.
struct FakeSession {
    // Borrowed, so the Host is declared before the session and outlives it.
    Host& host;
    void begin(Range selection) {
        host.view()->setSelectedRange(selection);
        Host::drain();
        // Comes after the drain, so the coordinator meets a selection that has already settled.
        host.coordinator().textViewWritingToolsWillBegin(host.view());
    }
    void edit(Range range, const QString& replacement) {
        // Changes the view without key events. The drain that follows gives deferred work its
        // chance, so a write to the binding that came too early would show in host.writes.
        host.view()->replaceCharacters(range, replacement);
        Host::drain();
    }
    void end() {
        host.coordinator().textViewWritingToolsDidEnd(host.view());
        Host::drain();
    }
};

// No single ratio explains the table: 9 characters against 12 selected (75%) still count as
// proofreading, while 60 against 100 (60%) are a rewrite. With nothing selected, even one inserted
// character is a rewrite.
TEST(WritingToolsSession, ModeFromTheFirstEdit) {
    const struct {
        int selection;
        int inserted;
        WTMode mode;
    } cases[] = {
        {100, 5, WTMode::proofread}, {100, 80, WTMode::rewrite}, {100, 60, WTMode::rewrite},
        {12, 9, WTMode::proofread},  {12, 10, WTMode::rewrite},  {0, 1, WTMode::rewrite},
    };
    for (const auto& c : cases) {
        Host host(QString(120, u'a'));
        FakeSession session{host};
        session.begin({0, c.selection});
        // The replaced range is empty, so the size of the change is c.inserted alone.
        session.edit({0, 0}, QString(c.inserted, u'b'));
        EXPECT_EQ(host.coordinator().wtDetectedMode, c.mode) << c.selection << "/" << c.inserted;
        session.end();
    }
}

TEST(WritingToolsSession, TheBindingIsWrittenOnceAtTheEnd) {
    const QString text = QString(100, u'a') + QStringLiteral(" [[Page|p1]]");
    Host host(text, {{"p1", "Page"}});
    FakeSession session{host};
    session.begin({0, 100});
    // One-for-one replacements at 0, 10, 20, 30 and 40 keep the length, so later positions hold
    // and the link after the selection is not touched.
    for (int i = 0; i < 5; ++i) session.edit({i * 10, 1}, QStringLiteral("X"));
    EXPECT_EQ(host.coordinator().wtDetectedMode, WTMode::proofread);
    // Each edit was drained, so an empty log means that no write happened, not that one is still
    // waiting.
    EXPECT_TRUE(host.writes.empty());
    EXPECT_EQ(host.text, text);
    session.end();
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_TRUE(host.text.endsWith(QStringLiteral(" [[Page|p1]]")));  // storage form, identifier kept
    EXPECT_EQ(host.text.count(u'X'), 5);
    // An end without a begin does nothing.
    session.end();
    EXPECT_EQ(host.writes.size(), 1u);
}

TEST(WritingToolsSession, AnUndoDuringTheSessionWins) {
    Host host(QStringLiteral("one two three"));
    host.select(13);
    host.type(QStringLiteral(" four"));
    FakeSession session{host};
    // The 13 original characters and the 5 typed ones: the session covers the whole text.
    session.begin({0, 18});
    host.key(Qt::Key_Z, Qt::ControlModifier);  // takes " four" back
    // Taken between the undo and the last session edit; both the view and the binding have to come
    // back to exactly this text.
    const QString afterUndo = host.display();
    session.edit({0, 3}, QStringLiteral("ONE"));  // the session's final text differs
    session.end();
    EXPECT_EQ(host.text, afterUndo);
    EXPECT_EQ(host.display(), afterUndo);
}

TEST(WritingToolsSession, ADocumentSwitchWritesNothingBack) {
    Host host(QStringLiteral("first document text"));
    FakeSession session{host};
    session.begin({0, 5});
    session.edit({0, 5}, QStringLiteral("FIRST"));
    // Identifier and text change before a single render, so the editor sees another document
    // rather than an edit of the first.
    host.documentId = QStringLiteral("B");
    host.text = QStringLiteral("second");
    host.render();
    Host::drain();
    // Counted once the switch has settled, so that only a write made by end() can alter the
    // number.
    const size_t writes = host.writes.size();
    session.end();
    EXPECT_EQ(host.writes.size(), writes);
    EXPECT_EQ(host.text, QStringLiteral("second"));
}

TEST(WritingToolsSession, ThePanelStaysWhereItWasCaptured) {
    // The empty lines make the page much taller than the 300-pixel view, which leaves room to
    // scroll by 100.
    Host host(QString(50, u'\n') + QStringLiteral("end"));
    // A tool window parented to the editor's window, which the coordinator is expected to pick up
    // as the session's panel.
    QWidget panel(host.editor->scrollView()->window(), Qt::Tool);
    panel.move(40, 50);
    panel.show();
    FakeSession session{host};
    session.begin({0, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.coordinator().wtChildWindow != nullptr; }));
    const QPoint origin = panel.pos();
    EXPECT_EQ(host.coordinator().wtChildWindow, &panel);
    // Moves the panel off its captured place, so the check after the scroll passes only if it has
    // been put back.
    panel.move(origin + QPoint(0, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.editor->scrollView()->verticalScrollBar()->maximum() > 100; }));
    const double before = host.editor->scrollView()->clipY();
    host.editor->scrollView()->scrollClipTo(before + 100);
    // Without a real scroll the panel check below would say nothing about scrolling.
    ASSERT_NE(host.editor->scrollView()->clipY(), before);
    EXPECT_EQ(panel.pos(), origin);
    session.end();
}

TEST(SpellingSuppression, LinksWikiLinksAndEmbedsOnly) {
    Host host{QString()};
    const QString text = QStringLiteral("teh [[Some Pgae]] and [teh](http://x.y/teh) ![[pic]] teh");
    const struct {
        const char* word;
        int occurrence;
        bool suppressed;
    } cases[] = {{"teh", 0, false}, {"Pgae", 0, true}, {"teh", 1, true},
                 {"teh", 2, true},  {"pic", 0, true},  {"teh", 3, false}};
    for (const auto& c : cases) {
        qsizetype at = -1;
        // Starting one past the last hit steps through the occurrences; the initial -1 makes the
        // first search begin at 0. For "teh", number 1 is the link's label and number 2 lies in
        // its address.
        for (int i = 0; i <= c.occurrence; ++i) at = text.indexOf(QString::fromUtf8(c.word), at + 1);
        ASSERT_GE(at, 0);
        EXPECT_EQ(host.coordinator().isInsideSpellcheckSuppressedToken({at, int64_t(strlen(c.word))}, text),
                  c.suppressed)
            << c.word << " #" << c.occurrence;
    }
    // Touching a token's end, or an empty range, is not inside.
    const int64_t linkEnd = text.indexOf(u']') + 2;
    // The first closing bracket is at 15, so linkEnd is 17, the space just after the wiki link.
    // The empty range on the next line does lie within the link, at 6, and is refused for its
    // length.
    EXPECT_FALSE(host.coordinator().isInsideSpellcheckSuppressedToken({linkEnd, 1}, text));
    EXPECT_FALSE(host.coordinator().isInsideSpellcheckSuppressedToken({6, 0}, text));
}

}  // namespace
}  // namespace quillset::test
