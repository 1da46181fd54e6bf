// The saved-conversation archive over a pane, offscreen, with a fake pane and
// a reader that holds each read until the test lets it go: which Find opens
// it, the find bar opening once text arrives, find steps on the archive text,
// unavailable transcripts, late text after a close or a session change, and
// refresh. The view's own path (no Claude: the terminal's find bar) runs over
// bash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Ansiloom/View/TerminalFindBar.h"
#include "BashHarness.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ArchiveFeature.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ConversationArchive.h"

namespace tarnwick {
namespace {

using Rendered = ClaudeConversationSnapshot::Rendered;
using Source = ConversationArchive::Source;

// An upper bound only: the waits return as soon as their condition holds, so the length is paid
// just by a run that fails.
constexpr int settleMs = 30000;

// A successful read: text set, failure empty. failed() below builds the opposite half, so no test
// fills in both.
Rendered textOf(std::string text) { return {std::move(text), std::nullopt}; }

// Reads wait on the pool until the test releases them: the n-th reply goes
// to the n-th read asked for.
class HeldReads {
public:
    // A reply may be stored before its read has asked. It stays at its place in the list, so the
    // order of release() calls alone decides which ticket gets it.
    void release(Rendered rendered) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(rendered));
        changed_.notify_all();
    }
    // Runs on a pool thread. The ticket is taken under the lock, so two reads never share one: the
    // first gets 0 and waits for one reply, the second gets 1 and waits for two. The source is
    // ignored, so replies are matched by order and not by session.
    Rendered take(const Source&) {
        std::unique_lock lock(mutex_);
        const std::size_t ticket = asked_++;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets release() in. The condition is tested before
        // sleeping, so a reply stored earlier is not missed.
        changed_.wait(lock, [&] { return replies_.size() > ticket || all_; });
        // The reply is copied and left in the list, because removing it would shift the index of
        // later tickets. A read let go by releaseAll() without a reply of its own gets empty text.
        return replies_.size() > ticket ? replies_[ticket] : textOf("");
    }
    // Permanent: once set, later reads no longer wait for a reply either.
    void releaseAll() {
        std::lock_guard lock(mutex_);
        all_ = true;
        changed_.notify_all();
    }
    // Counts reads that have reached take(), not ones still queued on the pool. A test that
    // depends on the order of two reads has to poll this between starting them.
    std::size_t askedCount() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Rendered> replies_;
    std::size_t asked_ = 0;
    bool all_ = false;
};

// A pane reduced to what the archive asks of its host: a widget to cover, the current session, and
// a place to return focus to. Tests change `source` directly, even while a read is out, to play a
// session change or Claude leaving.
class FakePane final : public ConversationArchive::Host {
public:
    FakePane() {
        widget.resize(800, 600);
        widget.show();
    }
    QWidget* view() override { return &widget; }
    std::optional<Source> conversationSource() override { return source; }
    // Counted instead of moving real focus, so a test can tell one return from none or two.
    void focusTerminal() override { ++focusReturns; }

    QWidget widget;
    // The part before the first dash is eight characters long, which is the label the status line
    // is expected to show.
    std::optional<Source> source = Source{"3f9c2a71-0b4e-4d5a-9e21-7c6b5a4d3e2f", "/tmp/session-a.jsonl"};
    int focusReturns = 0;
};

Rendered failed(ClaudeConversationSnapshot::ReadError error) {
    return {std::nullopt, ClaudeConversationSnapshot::Failure{error, "detail"}};
}

QString hint() { return L10n::shared().text("conversation.archiveHint"); }

class ConversationArchiveTest : public ::testing::Test {
protected:
    // The reader holds its own copy of the shared pointer, so a read still running on the pool
    // keeps the HeldReads it waits on alive.
    ConversationArchiveTest()
        : archive(
              pane, [reads = reads](const Source& s) { return reads->take(s); }, nullptr),
          settled(&archive, &ConversationArchive::loadSettled) {}
    // Runs before the members are destroyed, so the archive and the pane still exist while the
    // last reads finish.
    ~ConversationArchiveTest() override {
        // Reads still held would keep the pool busy past the test.
        reads->releaseAll();
        // Has to follow releaseAll(): waiting first would block for good on a read that no one
        // answers any more.
        QThreadPool::globalInstance()->waitForDone();
    }

    // Lets the next read finish and waits until the archive has dealt with it.
    void answer(Rendered rendered) {
        // Taken before the release, so a load that settles quickly still counts as new. The tests
        // call this for dropped reads too, which relies on loadSettled being emitted for them as
        // well.
        const auto before = settled.count();
        reads->release(std::move(rendered));
        // A failed ASSERT here leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled.count() > before; }, settleMs));
    }
    nlohmann::json diagnostics() const { return archive.conversationArchiveDiagnostics(); }

    // Declared ahead of `archive`, whose initializer copies it: members are built in the order
    // they are declared, whatever the constructor lists.
    std::shared_ptr<HeldReads> reads = std::make_shared<HeldReads>();
    FakePane pane;
    ConversationArchive archive;
    // Last, because it connects to `archive`; it is also destroyed first, while the archive is
    // still there.
    QSignalSpy settled;
};

// Each row runs against the same archive, so whatever a case changes is put back at the end of the
// loop body.
TEST_F(ConversationArchiveTest, OnlyAPlainFindWithAClaudeSessionOpensIt) {
    struct Case {
        const char* name;
        std::optional<int> tag;
        bool session;
        bool opens;
    };
    const Case cases[] = {
        {"find with a session", 1, true, true},
        {"no sender is a plain find", std::nullopt, true, true},
        {"no Claude on the alternate screen", 1, false, false},
        {"find next", 2, true, false},
        {"find previous", 3, true, false},
        {"any other tag", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.session) pane.source.reset();
        EXPECT_EQ(archive.performFind(c.tag), c.opens);
        EXPECT_EQ(archive.conversationView() != nullptr, c.opens);
        if (c.opens) {
            EXPECT_EQ(archive.conversationView()->geometry(), pane.widget.rect());
            // Still false because the read is held. Answering it before the next case matters:
            // replies go by ticket, and a read left waiting would take the text meant for a later
            // one.
            EXPECT_EQ(diagnostics()["loaded"], false);
            answer(textOf("x"));
        } else {
            EXPECT_EQ(diagnostics(), (nlohmann::json{{"open", false}}));
        }
        // Called for the cases that opened nothing too, so closing a closed archive has to be
        // harmless.
        archive.closeConversationArchive();
        pane.source = Source{"3f9c2a71-0b4e-4d5a-9e21-7c6b5a4d3e2f", "/tmp/session-a.jsonl"};
    }
}

TEST_F(ConversationArchiveTest, TextArrivesWithItsFindBarAndFindStepsActOnIt) {
    ASSERT_TRUE(archive.performFind(1));
    ClaudeConversationView* view = archive.conversationView();
    // The hint stands alone while loading; the session label is put in front of it only once text
    // has arrived.
    EXPECT_EQ(view->statusText(), hint());
    // A second Find while loading only asks for the find bar once text is there.
    EXPECT_TRUE(archive.performFind(1));
    // Nothing to search yet, so the request is remembered and the bar appears with the text.
    EXPECT_TRUE(view->findBar()->isHidden());
    // "cat" occurs twice, at characters 16 and 34 of this text. Two matches are the fewest that
    // let a step forward, a wrap to the start and a wrap to the end be told apart.
    answer(textOf("\u276f User\nfind the cat\n\n\u25cf Claude\nthe cat is here"));
    const auto d = diagnostics();
    EXPECT_EQ(d["loaded"], true);
    EXPECT_EQ(d["text"], "\u276f User\nfind the cat\n\n\u25cf Claude\nthe cat is here");
    EXPECT_EQ(d["findVisible"], true);
    EXPECT_EQ(view->statusText(), QStringLiteral("3f9c2a71 \u00b7 ") + hint());
    EXPECT_EQ(view->textView()->textCursor().position(), 0);

    // Typing searches from the start; Find Next and Previous step and wrap.
    view->findBar()->searchField()->setText(QStringLiteral("cat"));
    const int first = view->textView()->textCursor().selectionStart();
    EXPECT_EQ(diagnostics()["selectedText"], "cat");
    EXPECT_TRUE(archive.performFind(2));
    const int second = view->textView()->textCursor().selectionStart();
    EXPECT_GT(second, first);
    // From the last match the search wraps to the first; the Find Previous after it wraps the
    // other way, from the first to the last.
    EXPECT_TRUE(archive.performFind(2));
    EXPECT_EQ(view->textView()->textCursor().selectionStart(), first);
    EXPECT_TRUE(archive.performFind(3));
    EXPECT_EQ(view->textView()->textCursor().selectionStart(), second);
    // The second Find during loading and the later steps started no further read.
    EXPECT_EQ(reads->askedCount(), 1u);
}

TEST_F(ConversationArchiveTest, SessionLabelIsAtMostEightCharacters) {
    struct Case {
        const char* id;
        const char* label;
    };
    // One id longer than the limit is cut to eight characters; one shorter is used whole, without
    // padding.
    for (const Case& c : {Case{"3f9c2a71-0b4e-4d5a", "3f9c2a71"}, Case{"abc", "abc"}}) {
        SCOPED_TRACE(c.id);
        pane.source = Source{c.id, "/tmp/s.jsonl"};
        ASSERT_TRUE(archive.performFind(1));
        answer(textOf("t"));
        EXPECT_EQ(archive.conversationView()->statusText(), QString::fromLatin1(c.label) + " \u00b7 " + hint());
        archive.closeConversationArchive();
    }
}

TEST_F(ConversationArchiveTest, AnUnreadableTranscriptSaysSoAndStaysOpen) {
    using ClaudeConversationSnapshot::ReadError;
    const QString unavailable = L10n::shared().text("conversation.unavailable");
    // The kind of error makes no difference to the user: each gives the same status text, and the
    // find bar stays away because there is nothing to search.
    for (ReadError error : {ReadError::tooLarge, ReadError::invalidRecord, ReadError::json, ReadError::file}) {
        SCOPED_TRACE(ClaudeConversationSnapshot::readErrorName(error));
        ASSERT_TRUE(archive.performFind(1));
        answer(failed(error));
        ASSERT_NE(archive.conversationView(), nullptr);
        EXPECT_EQ(archive.conversationView()->statusText(), unavailable);
        EXPECT_EQ(diagnostics()["loaded"], false);
        EXPECT_EQ(diagnostics()["findVisible"], false);
        archive.closeConversationArchive();
    }
    // A reload that fails keeps the text shown before.
    ASSERT_TRUE(archive.performFind(1));
    answer(textOf("kept"));
    archive.conversationView()->refreshButton()->click();
    answer(failed(ReadError::tooLarge));
    EXPECT_EQ(diagnostics()["text"], "kept");
    // `loaded` tells how the latest read went, not whether text is on screen: here "kept" is still
    // shown while it is false.
    EXPECT_EQ(diagnostics()["loaded"], false);
    EXPECT_EQ(archive.conversationView()->statusText(), unavailable);
}

TEST_F(ConversationArchiveTest, LateTextIsDroppedAfterACloseOrASessionChange) {
    // Closed while the read is out: the text never shows, the terminal has focus.
    ASSERT_TRUE(archive.performFind(1));
    // A QPointer, since closing may delete the view at once or later. The check below accepts
    // either, as long as it is no longer visible.
    QPointer<ClaudeConversationView> first = archive.conversationView();
    archive.closeConversationArchive();
    EXPECT_EQ(pane.focusReturns, 1);
    EXPECT_EQ(diagnostics(), (nlohmann::json{{"open", false}}));
    answer(textOf("late"));
    EXPECT_EQ(archive.conversationView(), nullptr);
    EXPECT_TRUE(!first || first->isHidden());

    // Reopened: the first read's text cannot land in the second archive.
    ASSERT_TRUE(archive.performFind(1));
    // The second read must hold its ticket before the third is started. Otherwise two pool threads
    // could ask in either order, and the reply meant for the closed archive might reach the open
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads->askedCount() == 2; }, settleMs));
    archive.closeConversationArchive();
    ASSERT_TRUE(archive.performFind(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads->askedCount() == 3; }, settleMs));
    // Goes to the second read, whose archive is closed; the open archive must still be waiting
    // after it has settled.
    answer(textOf("from the closed one"));
    EXPECT_EQ(diagnostics()["loaded"], false);
    answer(textOf("current"));
    EXPECT_EQ(diagnostics()["text"], "current");
    archive.closeConversationArchive();

    // Another session by the time the text comes: closed, nothing shown.
    ASSERT_TRUE(archive.performFind(1));
    // Changed after the read began, so the source has to be compared again when the text arrives,
    // not only when the archive opens.
    pane.source = Source{"9a8b7c6d-0000-4000-8000-000000000000", "/tmp/session-b.jsonl"};
    answer(textOf("foreign"));
    EXPECT_EQ(diagnostics(), (nlohmann::json{{"open", false}}));
}

TEST_F(ConversationArchiveTest, RefreshReloadsTheSameSessionAndClosesOnANewOne) {
    ASSERT_TRUE(archive.performFind(1));
    answer(textOf("one"));
    ClaudeConversationView* view = archive.conversationView();
    // The find bar closed by the user stays closed over the reloaded text.
    QTest::keyClick(view->findBar()->searchField(), Qt::Key_Escape);
    // Escape in the find field closes just the bar; the archive under it stays, unlike Escape in
    // the text.
    EXPECT_EQ(diagnostics()["findVisible"], false);
    ASSERT_NE(archive.conversationView(), nullptr);
    view->refreshButton()->click();
    answer(textOf("one\ntwo"));
    EXPECT_EQ(diagnostics()["text"], "one\ntwo");
    EXPECT_EQ(diagnostics()["findVisible"], false);
    EXPECT_EQ(reads->askedCount(), 2u);

    // The first pass finds the archive still open. The second opens a new one and leaves its read
    // unanswered, so refresh is also tried while loading; the fixture's destructor lets that read
    // go.
    for (const char* name : {"new session", "Claude gone"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(archive.performFind(1));
        if (std::string(name) == "new session")
            pane.source = Source{"9a8b7c6d-0000-4000-8000-000000000000", "/tmp/session-b.jsonl"};
        else
            pane.source.reset();
        archive.conversationView()->refreshButton()->click();
        // Checked with no wait in between: refresh compares the session at the click and closes
        // before returning.
        EXPECT_EQ(diagnostics(), (nlohmann::json{{"open", false}}));
        pane.source = Source{"3f9c2a71-0b4e-4d5a-9e21-7c6b5a4d3e2f", "/tmp/session-a.jsonl"};
    }
}

TEST_F(ConversationArchiveTest, EscapeAndCloseAndTheViewsSize) {
    struct Case {
        const char* name;
        std::function<void(ClaudeConversationView&)> act;
    };
    const Case cases[] = {
        {"Escape in the text", [](ClaudeConversationView& v) { QTest::keyClick(v.textView(), Qt::Key_Escape); }},
        {"Escape on the archive", [](ClaudeConversationView& v) { QTest::keyClick(&v, Qt::Key_Escape); }},
        {"Close button", [](ClaudeConversationView& v) { v.closeButton()->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count runs on across the cases, so each compares with its own starting value and
        // expects exactly one return of focus.
        const int focusBefore = pane.focusReturns;
        ASSERT_TRUE(archive.performFind(1));
        answer(textOf("t"));
        // Resized while the archive is open: it has to follow the pane, not keep the size it
        // opened with.
        pane.widget.resize(640, 300);
        EXPECT_EQ(archive.conversationView()->geometry(), QRect(0, 0, 640, 300));
        c.act(*archive.conversationView());
        // Polled, so the check holds whether the close happens inside the key or click handler or
        // through the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return archive.conversationView() == nullptr; }, settleMs));
        EXPECT_EQ(diagnostics(), (nlohmann::json{{"open", false}}));
        EXPECT_EQ(pane.focusReturns, focusBefore + 1);
        pane.widget.resize(800, 600);
    }
}

// No Claude in the pane: Find and its chord open the terminal's own find bar.
TEST(ConversationArchiveViewTest, APlainShellKeepsTheTerminalsFindBar) {
    BashHarness h;
    SuggestingTerminalView& view = *h.view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screenHas("tw$"); }, 15000));
    // The pane reports Claude in the foreground while bash sits at its prompt. That report alone
    // must not open the archive.
    view.callbacks().foregroundAgentKind = [] { return std::optional<AgentKind>(AgentKind::claude); };
    view.feature<ArchiveFeature>().performFindPanelAction(ClaudeConversationView::showFindInterface);
    ASSERT_NE(view.findBar(), nullptr);
    EXPECT_FALSE(view.findBar()->isHidden());
    EXPECT_EQ(view.feature<ArchiveFeature>().diagnostics(), (nlohmann::json{{"open", false}}));
    // Hidden again before each further way in, or the visibility check after it would pass on the
    // bar left from the step before.
    view.hideFindBar();
    QKeyEvent chord(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("F"));
    view.testFeedKey(&chord);
    EXPECT_FALSE(view.findBar()->isHidden());
    EXPECT_EQ(view.feature<ArchiveFeature>().diagnostics(), (nlohmann::json{{"open", false}}));
    // The menus reach it by name, as their responder chain looks it up.
    view.hideFindBar();
    // Looked up by name at run time, so renaming the method or changing its int parameter still
    // compiles and shows only as a false return here.
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "performFindPanelAction", Q_ARG(int, 1)));
    EXPECT_FALSE(view.findBar()->isHidden());
}

}  // namespace
}  // namespace tarnwick
