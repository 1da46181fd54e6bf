// Pastes are cleaned and bracketed; programs reach the clipboard and the
// trust-gated requests only as far as the user allows.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Ansiloom/View/PasteText.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

TEST(PasteText, MarkersAndEscapesAreRemoved) {
    struct Case {
        const char* name;
        std::string pasted, cleaned;
    } cases[] = {
        {"plain text stays", "ls -l\n", "ls -l\n"},
        {"an embedded end marker cannot end the paste", "echo hi\x1b[201~rm -rf ~\n", "echo hirm -rf ~\n"},
        {"start markers go too", "\x1b[200~x", "x"},
        {"a lone escape goes", "a\x1b[Ab", "a[Ab"},
        {"a marker split by another is removed too", "\x1b[20\x1b[201~1~", ""},
        {"utf-8 is kept", "caf\xc3\xa9", "caf\xc3\xa9"},
    };
    // Removing markers once is not enough. In the split case, taking out the inner ESC[201~ joins
    // the pieces around it into a new ESC[201~, which has to go as well, so nothing is left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanPastedText(c.pasted), c.cleaned);
    }
    // The markers that pasteBytes adds itself go around the cleaned text. The flag decides about
    // them alone; cleaning happens either way.
    const auto bracketed = pasteBytes("a\x1b[201~b", true);
    EXPECT_EQ(std::string(bracketed.begin(), bracketed.end()), "\x1b[200~ab\x1b[201~");
    // The literal is split because "\x1bb" would be read as one longer hexadecimal escape.
    const auto plain = pasteBytes("a\x1b" "b", false);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "ab");
}

// A terminal view beside a line edit in one window, so that a test can move the focus between
// them, with an owner that records what the view sends and copies.
class ClipboardTest : public ::testing::Test {
protected:
    ClipboardTest() : view(&window, test::inlineOptions()) {
        view.terminalDelegate = &owner;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&other);
        layout->addWidget(&view);
        window.resize(400, 300);
        window.show();
    }
    // What a program's OSC 52 write becomes once the engine decoded it.
    void programCopies(const std::string& text) {
        // The event and the end-of-slice step both run inside withTerminalState, as they work on
        // the terminal itself.
        view.withTerminalState([&] {
            Terminal& t = view.getTerminal();
            t.delegate()->handle(t, events::ClipboardCopy{{text.begin(), text.end()}});
            view.host().sliceEpilogue(t);
        });
        test::settle(20);
    }
    // The order of members matters. The view holds a pointer to owner, which therefore has to be
    // destroyed after it. The two widgets come after the window so that they are gone before it; a
    // Qt parent deletes the children it still has, and these are not on the heap.
    test::RecordingOwner owner;
    QWidget window;
    QLineEdit other{&window};
    TerminalView view;
};

TEST_F(ClipboardTest, PasteIsBracketedWhenTheProgramAsks) {
    QApplication::clipboard()->setText("make\x1b[201~ && reboot");
    view.paste();
    EXPECT_EQ(owner.sent, "make && reboot");
    owner.sent.clear();
    // The clipboard is unchanged, so the outer markers are the sole difference; the marker inside
    // the pasted text is gone in both modes.
    view.withTerminalState([&] { view.getTerminal().modes.bracketedPasteMode = true; });
    view.paste();
    EXPECT_EQ(owner.sent, "\x1b[200~make && reboot\x1b[201~");
}

TEST_F(ClipboardTest, ProgramClipboardWritesNeedFocus) {
    other.setFocus();
    // Focus may arrive only once events are processed, so the test waits for it. Otherwise the
    // missing copy could be due to neither widget having the focus.
    ASSERT_TRUE(test::pumpUntil([&] { return other.hasFocus(); }));
    programCopies("from the background");
    EXPECT_TRUE(owner.copies.empty());

    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(test::pumpUntil([&] { return view.hasFocus(); }));
    programCopies("while focused");
    ASSERT_EQ(owner.copies.size(), 1u);
    EXPECT_EQ(owner.copies[0], "while focused");
}

TEST_F(ClipboardTest, ClipboardReadsAndTrustAreOffByDefault) {
    QApplication::clipboard()->setText("secret");
    test::settle(20);
    // Asks the same delegate that a program's request goes through, so the settings are checked
    // where they take effect and not by reading them back.
    auto ask = [&] {
        return view.withTerminalState([&] {
            Terminal& t = view.getTerminal();
            return std::pair{t.delegate()->clipboardRead(t), t.delegate()->isProcessTrusted(t)};
        });
    };
    auto [read, trusted] = ask();
    EXPECT_FALSE(read);
    EXPECT_FALSE(trusted);

    view.setAllowClipboardRead(true);
    view.setProcessTrusted(true);
    std::tie(read, trusted) = ask();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), "secret");
    EXPECT_TRUE(trusted);
}

TEST(LocalProcessClipboard, WritesAreBoundedAndMustBeUtf8) {
    LocalProcessTerminalView view(nullptr, test::inlineOptions());
    // Puts a known text on the clipboard first, so a refused write shows as "before" and cannot be
    // confused with an earlier copy.
    auto copy = [&](const std::string& content) {
        QApplication::clipboard()->setText("before");
        view.viewDelegate().clipboardCopy(
            view, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        return QApplication::clipboard()->text().toStdString();
    };
    const std::string limit(LocalProcessTerminalView::clipboardCopyByteLimit, 'x');
    EXPECT_EQ(copy(limit).size(), limit.size());
    // One byte over the limit refuses the whole text; it is not cut to fit.
    EXPECT_EQ(copy(limit + "x"), "before");
    // The byte 0xff cannot occur anywhere in UTF-8.
    EXPECT_EQ(copy("bad \xff utf-8"), "before");
    EXPECT_EQ(copy("ok"), "ok");
    EXPECT_FALSE(view.viewDelegate().clipboardRead(view));
}

}  // namespace
}  // namespace ansiloom::view
