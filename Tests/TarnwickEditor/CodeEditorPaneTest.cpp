// The code editor pane without a page or a window: documents, limits and
// refusals, closing, restore with drafts, prompts through a fake alert,
// backups on a fake clock, conflicts and failed saves; the tab labels and
// the split rules as tables.
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"

#include <unistd.h>

#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Editor/CodeTabStrip.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"
#include "Tarnwick/UI/Editor/HairlineSplitView.h"

namespace tarnwick {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(CodeTabStrip, LabelMarksConflictBeforeAndEditsAfter) {
    struct Case {
        bool conflicted, dirty;
        const char* label;
    };
    // The warning sign goes in front for a conflict and the bullet behind for unsaved edits, so
    // both can show at once.
    const Case cases[] = {
        {false, false, "a.py"},
        {false, true, "a.py \u2022"},
        {true, false, "\u26A0 a.py"},
        {true, true, "\u26A0 a.py \u2022"},
    };
    for (const Case& c : cases) {
        // Tab takes dirty ahead of conflicted, the reverse of Case; swapping the two would still
        // compile.
        CodeTabStrip::Tab tab{"ID", "a.py", c.dirty, false, c.conflicted};
        EXPECT_EQ(CodeTabStrip::label(tab).toStdString(), c.label);
    }
}

TEST(CodeSplitRules, TreeAtLeast120EditorAtLeast240) {
    struct Case {
        int proposed, width;
        bool visible, toggling;
        int expected;
    };
    // The upper bound is the width less 240, so 800 gives 560. At a width of 300 that bound is 60,
    // below the tree's own minimum, and the minimum of 120 wins. While the pane toggles the tree
    // or the tree is hidden, the proposal passes through unchanged, even when negative.
    const Case cases[] = {
        {200, 800, true, false, 200},   // free
        {-300, 800, true, false, 120},  // dragged far left stops at 120
        {700, 800, true, false, 560},   // leaves 240 to the editor
        {300, 300, true, false, 120},   // narrower than 360: still 120
        {-300, 800, true, true, -300},  // the pane moves it itself
        {700, 800, false, false, 700},  // hidden tree: no rules
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeSplitRules::constrain(c.proposed, c.width, c.visible, c.toggling), c.expected)
            << c.proposed << " in " << c.width;
    // A tree squeezed below 120 keeps the last width of at least 120.
    EXPECT_EQ(CodeSplitRules::remembered(230, 100, true, false), 230);
    EXPECT_EQ(CodeSplitRules::remembered(230, 180, true, false), 180);
    // A width seen while toggling is only a stage on the way, so it must not replace the
    // remembered one.
    EXPECT_EQ(CodeSplitRules::remembered(230, 180, true, true), 230);
    EXPECT_EQ(CodeSplitRules::shownPosition(800, 200), 200);
    // The remembered 200 doesn't fit beside an editor of 240 in 300, so the tree is shown at its
    // minimum of 120.
    EXPECT_EQ(CodeSplitRules::shownPosition(300, 200), 120);
}

class CodePane : public ::testing::Test {
protected:
    TempFolder data, root;
    // Points the data folder at a temporary one so that drafts don't land in the user's own. The
    // order of these members matters: env needs data, and the pane comes after both, so it is also
    // destroyed while they still exist.
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    std::unique_ptr<CodeEditorPaneView> pane = std::make_unique<CodeEditorPaneView>(root.path());
    std::vector<std::pair<std::string, std::string>> alerts;
    // Button indexes for the coming prompts, used from the front: 0 saves, 1 doesn't save, 2
    // cancels.
    std::vector<int> answers;
    int stateChanges = 0;

    void SetUp() override {
        pane->onStateChange = [this] { ++stateChanges; };
        pane->alert = [this](const QString& message, const QString&) {
            alerts.emplace_back(message.toStdString(), "");
            // With no answer queued the prompt is cancelled, so an unexpected one discards nothing
            // and still shows up in alerts.
            const int a = answers.empty() ? 2 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return a;
        };
    }
    std::string name(const std::string& path) const { return path.substr(path.find_last_of('/') + 1); }
    std::vector<std::string> openNames() const {
        std::vector<std::string> names;
        for (const auto& p : pane->openPaths()) names.push_back(name(p));
        return names;
    }
    // Needs an active document; with none open this would dereference null.
    CodeDocument& active() { return *pane->activeDoc(); }
    // Hands over the whole new text, as the page does after an edit; it replaces the content and
    // doesn't append.
    void type(const std::string& text) { pane->fileChanged(active().id, text); }
};

TEST_F(CodePane, OpenEditTitleAndSymlinkReuse) {
    const std::string a = root.write("a.py", "print(1)\n");
    pane->openFile(a, true, false);
    EXPECT_EQ(openNames(), std::vector<std::string>{"a.py"});
    EXPECT_EQ(pane->displayTitle(), "a.py");
    EXPECT_FALSE(pane->hasUnsavedChanges());
    type("print(2)\n");
    EXPECT_EQ(pane->displayTitle(), "a.py \u2022");
    EXPECT_TRUE(pane->hasUnsavedChanges());
    // A link to the open file activates its tab.
    root.write("b.py", "");
    // Makes b.py the active tab first, so that the return to a.py can only come from opening the
    // link.
    pane->openFile(root / "b.py", true, false);
    ASSERT_EQ(::symlink(a.c_str(), (root / "link.py").c_str()), 0);
    pane->openFile(root / "link.py", true, false);
    EXPECT_EQ(openNames(), (std::vector<std::string>{"a.py", "b.py"}));
    EXPECT_EQ(name(*pane->activePath()), "a.py");
}

TEST_F(CodePane, LimitsAndRefusalsLeaveTheOpenSet) {
    struct Case {
        const char* file;
        std::string content;
        const char* banner;  // nothing: opens
        bool image;
    };
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    // The first file is one byte over 2 MiB. In latin1.txt the byte 0xE9 would have to be followed
    // by continuation bytes, but a line break comes next. The bytes of pic.png aren't valid UTF-8
    // either, yet it opens, because an image is not held to the text check.
    const Case cases[] = {
        {"big.txt", std::string(2 * 1024 * 1024 + 1, 'x'), "File is too large for the editor (max 2 MB)", false},
        {"latin1.txt", "caf\xe9\n", "File could not be read as UTF-8", false},
        {"pic.png", png, nullptr, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a banner left by the previous refusal can't pass for this
        // one's.
        pane->hideBanner();
        const auto before = pane->openPaths();
        pane->openFile(root.write(c.file, c.content), true, false);
        if (c.banner) {
            EXPECT_EQ(pane->openPaths(), before) << c.file;
            EXPECT_EQ(pane->bannerText().toStdString(), c.banner);
        } else {
            EXPECT_FALSE(pane->bannerShown()) << c.file;
            EXPECT_EQ(pane->activeDoc()->isImage, c.image);
        }
    }
    // Starts from the number already open, which is 1 because of pic.png, so the loop ends at
    // exactly 16.
    for (int i = pane->openPaths().size(); i < CodeEditorPaneView::maxOpenDocs; ++i)
        pane->openFile(root.write("f" + std::to_string(i) + ".txt", "x"), false, false);
    const auto sixteen = pane->openPaths();
    ASSERT_EQ(sixteen.size(), 16u);
    pane->openFile(root.write("seventeen.txt", "x"), true, false);
    EXPECT_EQ(pane->openPaths(), sixteen);
    EXPECT_EQ(pane->bannerText().toStdString(), "Too many open files (max 16) \u2014 close a tab first");
    // The look for an already open path has to come before the limit check, or a full pane could
    // no longer switch tabs this way.
    pane->openFile(sixteen[3], true, false);
    EXPECT_EQ(*pane->activePath(), sixteen[3]) << "an open one still activates";
}

TEST_F(CodePane, TheByteLimitCountsTheEditedTexts) {
    const std::string mib(1024 * 1024, 'x');
    for (int i = 0; i < 8; ++i) pane->openFile(root.write("m" + std::to_string(i), mib), true, false);
    // Edited up to 16 MiB in all: one more byte does not fit.
    type(mib + mib);
    // The active tab, the eighth, was edited just before; this doubles the other seven, making 8
    // times 2 MiB. On disk the files add up to only 8 MiB, so a count of file sizes would have let
    // the next one in.
    for (int i = 0; i < 7; ++i) pane->fileChanged(pane->openDocs()[i]->id, mib + mib);
    pane->openFile(root.write("one", "y"), true, false);
    // Eight tabs are well below the limit of 16, so the refusal comes from the bytes and not from
    // the count.
    EXPECT_EQ(pane->openPaths().size(), 8u);
    EXPECT_EQ(pane->bannerText().toStdString(), "Open files exceed the memory limit \u2014 close a tab first");
}

TEST_F(CodePane, ClosingActivatesTheLastTabAndTheRootNamesAnEmptyPane) {
    for (const char* f : {"a", "b", "c"}) pane->openFile(root.write(f, f), false, false);
    pane->activateDoc(pane->openDocs()[0]->id);
    EXPECT_TRUE(pane->closeActiveTabFromUser());
    // The last tab takes over, not b, the neighbour of the closed one.
    EXPECT_EQ(name(*pane->activePath()), "c");
    EXPECT_TRUE(pane->closeActiveTabFromUser());
    EXPECT_TRUE(pane->closeActiveTabFromUser());
    EXPECT_FALSE(pane->activePath());
    EXPECT_EQ(pane->displayTitle(), name(root.path()));
    // With no tab left there is nothing to close, and false tells the caller so.
    EXPECT_FALSE(pane->closeActiveTabFromUser());
    EXPECT_TRUE(alerts.empty()) << "clean tabs close without asking";
}

TEST_F(CodePane, RestoreBringsBackDraftsAndOrphans) {
    // The drafts are in place before the restore and are found by id. The file gone.txt is
    // deliberately not written, and the third draft holds the same text as its file.
    MarkdownDrafts::save("DDDDDDD1", "edited", root / "kept.txt", "hotexit");
    MarkdownDrafts::save("DDDDDDD2", "lost text", root / "gone.txt", "hotexit");
    MarkdownDrafts::save("DDDDDDD3", "same", root / "same.txt", "hotexit");
    root.write("kept.txt", "disk");
    root.write("same.txt", "same");
    // The entry with neither a file nor a draft is dropped, so four entries give three tabs. The
    // wanted active path isn't among them.
    pane->restoreOpenFiles({{root / "kept.txt", "DDDDDDD1"},
                            {root / "gone.txt", "DDDDDDD2"},
                            {root / "clean-gone.txt", std::nullopt},
                            {root / "same.txt", "DDDDDDD3"}},
                           root / "closed-meanwhile.txt");
    ASSERT_EQ(openNames(), (std::vector<std::string>{"kept.txt", "gone.txt", "same.txt"}));
    const auto& docs = pane->openDocs();
    EXPECT_TRUE(docs[0]->hasUnsavedChanges());
    EXPECT_EQ(docs[0]->document->content(), "edited");
    EXPECT_EQ(docs[0]->draftID, "DDDDDDD1");
    EXPECT_TRUE(docs[1]->orphaned);
    EXPECT_EQ(docs[1]->document->content(), "lost text");
    EXPECT_FALSE(docs[2]->draftID) << "a draft equal to the file is not attached";
    EXPECT_EQ(name(*pane->activePath()), "kept.txt") << "an active path no longer open: the first";
    // The file same.txt is missing from the map because its draft was not attached.
    EXPECT_EQ(pane->draftsByPath(), (std::map<std::string, std::string>{{docs[0]->intendedPath, "DDDDDDD1"},
                                                                        {docs[1]->intendedPath, "DDDDDDD2"}}));
    // The banner belongs to the document, so it appears when the orphan is activated and goes
    // again with the next tab.
    pane->activateDoc(docs[1]->id);
    EXPECT_EQ(pane->bannerText().toStdString(),
              "The original file no longer exists on disk \u2014 content restored from the unsaved draft");
    pane->activateDoc(docs[2]->id);
    EXPECT_FALSE(pane->bannerShown());
}

TEST_F(CodePane, PromptsDontSaveThenCancelKeepsThePane) {
    pane->openFile(root.write("a", "a"), true, false);
    type("a2");
    pane->openFile(root.write("b", "b"), true, false);
    type("b2");
    // Tabs are asked in order: don't save for a, then cancel for b. The cancel stops the whole
    // close.
    answers = {1, 2};
    EXPECT_EQ(pane->runCloseSavePrompt(), CloseDecision::cancel);
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first, "\u201Ca\u201D has unsaved changes.");
    // The answer for a outlives the cancelled run, which is why the second run below asks only
    // about b.
    EXPECT_TRUE(pane->openDocs()[0]->discardOnClose);
    // Save answers for b; a is not asked again.
    alerts.clear();
    answers = {0};
    EXPECT_EQ(pane->runCloseSavePrompt(), CloseDecision::proceed);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(root.read("b"), "b2");
    // The edit to a was given up, so proceeding leaves its file as it was.
    EXPECT_EQ(root.read("a"), "a");
    // A cancelled tab close keeps the tab.
    pane->activateDoc(pane->openDocs()[1]->id);
    // b was just saved, so it needs a new edit before closing asks again.
    type("b3");
    answers = {2};
    // True although the tab stays: the result says that there was a tab to deal with, not that it
    // closed.
    EXPECT_TRUE(pane->closeActiveTabFromUser());
    EXPECT_EQ(pane->openPaths().size(), 2u);
}

TEST_F(CodePane, BackupWaitsForTypingToStop) {
    std::vector<std::function<void()>> armed;
    // Catches the timer's callback so the test can fire it by hand, without waiting out the
    // second.
    pane->startBackupTimer = [&](int ms, std::function<void()> fire) {
        EXPECT_EQ(ms, 1000);
        armed.assign(1, std::move(fire));  // a new arming replaces the pending one
    };
    pane->openFile(root.write("a.txt", "a"), true, false);
    // Opening the file may have reported changes of its own, so counting starts afresh here.
    stateChanges = 0;
    for (const char* text : {"a1", "a12", "a123"}) type(text);
    ASSERT_EQ(armed.size(), 1u);
    // The first edit turns the document dirty and reports once; the two that follow leave it dirty
    // and report nothing.
    EXPECT_EQ(stateChanges, 1) << "only the dirty flip so far";
    armed.front()();
    const auto id = active().draftID;
    ASSERT_TRUE(id);
    EXPECT_EQ(MarkdownDrafts::loadContent(*id), "a123");
    EXPECT_EQ(MarkdownDrafts::loadSidecar(*id)->reason, "hotexit");
    EXPECT_EQ(stateChanges, 2) << "a new draft id is saved with the layout";
    // The second backup writes to the draft id the document already has, so the layout has nothing
    // new to store and the count stays at 2.
    type("a1234");
    armed.front()();
    EXPECT_EQ(stateChanges, 2);
    EXPECT_EQ(MarkdownDrafts::loadContent(*id), "a1234");
}

TEST_F(CodePane, ExternalChangeReloadsCleanAndFlagsEditedDocuments) {
    pane->openFile(root.write("clean", "one"), false, false);
    pane->openFile(root.write("edited", "one"), true, false);
    type("mine");
    root.write("clean", "two");
    root.write("edited", "theirs");
    // Called directly in place of a file watcher, so the test doesn't depend on when one would
    // notice the write.
    pane->externalChanged(*pane->openDocs()[0]);
    pane->externalChanged(active());
    EXPECT_EQ(pane->openDocs()[0]->document->content(), "two");
    EXPECT_FALSE(pane->openDocs()[0]->conflicted);
    EXPECT_TRUE(active().conflicted);
    // The edited text is kept and only flagged; loading the file here would throw the user's edit
    // away.
    EXPECT_EQ(active().document->content(), "mine");
    EXPECT_EQ(pane->bannerText().toStdString(), "This file was changed on disk");
    EXPECT_EQ(pane->bannerButtonTitles(),
              (std::vector<QString>{"Load External Changes", "Save As\u2026", "Overwrite"}));
    // The index follows the order of the titles above. Overwriting writes the pane's text over the
    // outside change and so ends the conflict.
    pane->pressBannerButton(2);  // Overwrite
    EXPECT_EQ(root.read("edited"), "mine");
    EXPECT_FALSE(active().conflicted);
    EXPECT_FALSE(pane->bannerShown());
}

// The page tells of an input method's composition: a change on disk meanwhile
// waits with the banner and reloads once the composition has ended.
TEST_F(CodePane, TheEditorPageHoldsAReloadBackWhileAnInputMethodComposes) {
    // Unlike the other tests this one needs the real page, because the composing state is reported
    // by its script.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->isReady(); }, 30000)) << "the code page loads";
    pane->openFile(root.write("notes.txt", "one"), true, false);
    // Sends a made-up composition event into the page. The script runs asynchronously, so each
    // call is followed by a wait for composing() to change.
    const auto dispatch = [&](const char* type) {
        pane->host().webView()->page()->runJavaScript(
            QStringLiteral("document.dispatchEvent(new CompositionEvent('%1', {bubbles: true}))").arg(type));
    };
    dispatch("compositionstart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->composing(); }, 10000));
    root.write("notes.txt", "two");
    pane->externalChanged(active());
    // The change is remembered and not applied: the document keeps the old text while the file
    // already holds the new one.
    EXPECT_TRUE(active().pendingExternalReload);
    EXPECT_EQ(active().document->content(), "one");
    EXPECT_TRUE(pane->bannerShown());
    dispatch("compositionend");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->composing(); }, 10000));
    // Checked without another wait, so the held reload must be finished by the time composing() is
    // seen to be false.
    EXPECT_FALSE(active().pendingExternalReload);
    EXPECT_EQ(active().document->content(), "two");
}

TEST_F(CodePane, FailedSaveKeepsTheTextInAnEmergencyDraft) {
    pane->openFile(root.write("a", "a"), true, false);
    type("unsaved");
    // The failure is handed in directly, so the file itself stays writable and the later save can
    // succeed.
    pane->saveFinished(active(), {SaveOutcome::Kind::failed, "Permission denied"});
    ASSERT_TRUE(active().draftID);
    EXPECT_EQ(MarkdownDrafts::loadContent(*active().draftID), "unsaved");
    // The reason sets this draft apart from the ordinary backups, which are stored as hotexit.
    EXPECT_EQ(MarkdownDrafts::loadSidecar(*active().draftID)->reason, "emergency");
    EXPECT_EQ(pane->bannerText().toStdString(), "Could not save \u2014 your content is kept in a recovery draft");
    // A later save that works removes the draft and the banner.
    const std::string draft = *active().draftID;
    pane->saveRequested(active().id, "unsaved");
    EXPECT_FALSE(active().draftID);
    EXPECT_FALSE(MarkdownDrafts::loadContent(draft));
    EXPECT_FALSE(pane->bannerShown());
    EXPECT_EQ(root.read("a"), "unsaved");
}

TEST_F(CodePane, FlushWritesHotExitDraftsAndDropsDontSave) {
    pane->openFile(root.write("a", "a"), true, false);
    type("a edited");
    pane->openFile(root.write("b", "b"), true, false);
    type("b edited");
    // Marks b as answered with don't save and gives it a draft from an earlier backup, so the
    // flush has something to remove.
    pane->openDocs()[1]->discardOnClose = true;
    pane->openDocs()[1]->draftID = "0000000D";
    MarkdownDrafts::save("0000000D", "b edited", std::nullopt, "hotexit");
    pane->flush();
    ASSERT_TRUE(pane->openDocs()[0]->draftID);
    EXPECT_EQ(MarkdownDrafts::loadContent(*pane->openDocs()[0]->draftID), "a edited");
    // Both the link and the stored text must go; a draft left behind could bring back text the
    // user chose to drop.
    EXPECT_FALSE(pane->openDocs()[1]->draftID);
    EXPECT_FALSE(MarkdownDrafts::loadContent("0000000D"));
}

TEST_F(CodePane, AThemeChangeReachesAnOpenPane) {
    // The theme store is shared by the whole process, so the test sets its own starting theme and
    // doesn't rely on what ran before.
    ThemeStore::shared().setTheme(themes::velmDark());
    const QColor dark = pane->palette().color(QPalette::Window);
    ThemeStore::shared().setTheme(themes::velmLight());
    EXPECT_EQ(pane->palette().color(QPalette::Window), QColor(245, 245, 247));
    // Switching back shows that the pane follows each change and not just the first; it also
    // leaves the shared store on the dark theme.
    ThemeStore::shared().setTheme(themes::velmDark());
    EXPECT_EQ(pane->palette().color(QPalette::Window), dark);
}

}  // namespace
}  // namespace tarnwick
