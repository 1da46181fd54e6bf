// The markdown pane against a small fake page: its TWEditor writes markdown
// its own way ("* " bullets become "- ", setext headings "# ", "__b__"
// "**b**"), records every call in window.__calls and answers find with
// scripted values. Page messages are fed to the pane's entry points.
#include "Tarnwick/UI/Markdown/MarkdownPaneView.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMenu>
#include <QWebEnginePage>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace tarnwick {
namespace {

using test::ScopedEnv;
using test::TempFolder;

// The script may run before the host object exists, so announce() retries every 10 ms until it can
// post its ready message. getContent() folds trailing newlines into exactly one. A file that ends
// in one newline and holds none of the three rewritten forms therefore comes back unchanged, as
// "one\n\ntwo\n" does, and that is how a test picks whether roundTripDiffers() holds.
const char* fakePage = R"HTML(<!doctype html><html><body><script>
window.__calls = [];
var content = "";
function norm(s) {
  return s.replace(/^\* /gm, "- ").replace(/^(.+)\n=+$/gm, "# $1").replace(/__(\w+)__/g, "**$1**");
}
window.__step = [2, 3];
window.TWEditor = {
  setTheme: function (o) { __calls.push("setTheme " + JSON.stringify(o)); },
  setZoom: function (z) { __calls.push("setZoom " + z); },
  setContent: function (t) { __calls.push("setContent"); content = t; },
  getContent: function () { return norm(content).replace(/\n*$/, "\n"); },
  normalizeBlocks: function (j) { __calls.push("normalizeBlocks"); return JSON.stringify(JSON.parse(j).map(norm)); },
  insertText: function (t) { __calls.push("insertText " + t); },
  attachmentSaved: function (o) { __calls.push("attachmentSaved " + o.id + " " + o.url); },
  findInDoc: function (q) { return q === "none" ? "x" : 3; },
  findStep: function (s) { return window.__step; },
  findClear: function () { __calls.push("findClear"); }
};
function announce() {
  if (window.twEditorHost) window.twEditorHost.postMessage({type: "ready"}); else setTimeout(announce, 10);
}
announce();
</script></body></html>)HTML";

// Pumps the event loop instead of sleeping, because page replies and timers arrive as events on
// this thread. On success the condition runs at least twice, once to leave the loop and once for
// the result, so it must be repeatable and stay true once met. The last check also counts a
// condition met in the final pass before the deadline.
bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs for the full time whatever happens. It serves checks that something did not occur, which
// waitFor() can't give because it returns at the first success.
void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Turns the asynchronous runJavaScript() into a blocking call. The script must end in a string of
// JSON, so callers use JSON.stringify or finish with 'null'. With no answer in 15 seconds the
// result is JSON null; text that is not JSON gives a discarded value, because parsing is told not
// to throw.
nlohmann::json evalJSON(MarkdownPaneView& view, const QString& script) {
    std::optional<QString> out;
    view.host().webView()->page()->runJavaScript(script, [&](const QVariant& v) { out = v.toString(); });
    waitFor([&] { return out.has_value(); });
    return nlohmann::json::parse(out.value_or("null").toStdString(), nullptr, false);
}

// Takes a copy of the page's log as it stands now. The log is not cleared between calls, so counts
// run from the page's load: a test that waits for a second identical call has to look for 2.
std::vector<std::string> calls(MarkdownPaneView& view) {
    return evalJSON(view, QStringLiteral("JSON.stringify(__calls)")).get<std::vector<std::string>>();
}

// Matches by prefix, so a caller can leave off the part that varies. The space after the id in
// "attachmentSaved b " keeps a longer id from matching.
int count(const std::vector<std::string>& list, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&](const auto& c) { return c.starts_with(prefix); }));
}

// Members are built in the order they are declared, so the folders have to stand before env, whose
// initialiser reads their paths. Drafts and settings then land in folders that belong to one test.
struct PaneFixture : testing::Test {
    TempFolder data, config, files;
    ScopedEnv env{{{"XDG_DATA_HOME", data.path()}, {"XDG_CONFIG_HOME", config.path()}}};

    PaneFixture() {
        // The language is shared by the whole process, and titles and banner texts are compared in
        // English below, so it is set anew for each test.
        L10n::shared().apply(std::string("en"), false);
        // The loader is a shared hook that has to be in place before a pane is built. It gives the
        // pane the inline page, with a base URL that still carries the page name the pane asked
        // for.
        MarkdownPaneView::pageLoader() = [](EditorWebHost& host, const QString& page) {
            host.webView()->page()->setHtml(QString::fromUtf8(fakePage),
                                            QUrl(QStringLiteral("tw-editor://local/editor/") + page));
        };
    }
    // The hook outlives the fixture, so it is cleared here; otherwise a pane built by a later test
    // outside this fixture would still get the fake page.
    ~PaneFixture() override { MarkdownPaneView::pageLoader() = nullptr; }

    // A pane whose page has answered the round trip (and normalisation when
    // it asked for one).
    std::unique_ptr<MarkdownPaneView> open(const std::optional<std::string>& path,
                                           const std::optional<std::string>& draft = std::nullopt) {
        auto view = std::make_unique<MarkdownPaneView>(path, draft, MarkdownVisualEngine::crepe);
        view->resize(400, 300);
        // Both conditions are awaited so that no test edits or saves before the document has its
        // transformForWrite hook.
        EXPECT_TRUE(waitFor([&] { return view->ready() && static_cast<bool>(view->document().transformForWrite); }));
        // The result of this wait is ignored, since a pane may rightly stay unarmed. The file of
        // 1668 blocks further down is about 17 KB, below the size bound, so opening it uses up the
        // 5 seconds and goes on without a splicer.
        if (view->roundTripDiffers() && view->document().content().size() < 100000)
            waitFor([&] { return view->splicerArmed(); }, 5000);
        return view;
    }

    // Passes a missing id through as "no sidecar", so a test can hand over draftID() directly. A
    // missing id and a missing sidecar look the same here.
    std::optional<MarkdownDrafts::Sidecar> sidecar(const std::optional<std::string>& id) {
        return id ? MarkdownDrafts::loadSidecar(*id) : std::nullopt;
    }
};

// The page rewrites the list, the title and the bold paragraph, but leaves the last paragraph
// alone. An edit to that paragraph must therefore leave the bytes of the other three blocks as
// they are in the file.
const std::string notes = "* a\n* b\n\nTitle\n=====\n\n__b__\n\nplain last paragraph\n";

TEST_F(PaneFixture, SaveKeepsUntouchedBlocksAndTheBackupFollowsTheLastEdit) {
    const std::string path = files.write("notes.md", notes);
    auto view = open(path);
    EXPECT_EQ(view->displayTitle(), "notes.md");
    ASSERT_TRUE(view->roundTripDiffers());
    ASSERT_TRUE(view->splicerArmed());
    EXPECT_FALSE(view->document().dirty()) << "the page's form is the clean baseline";

    // This is what the page would send after "zz" is typed at the end: its own form of all blocks
    // plus the edit. The save further down has to map the first three blocks back to the file's
    // spelling, "- a" to "* a" for instance, and take just the last one from here.
    const std::string paged = "- a\n- b\n\n# Title\n\n**b**\n\nplain last paragraphzz\n";
    view->contentChanged(paged);
    EXPECT_TRUE(view->document().dirty());
    EXPECT_EQ(view->displayTitle(), "notes.md \u2022");
    // The recovery copy holds the file as read, once.
    ASSERT_TRUE(view->recoveryCopyID());
    EXPECT_EQ(MarkdownDrafts::loadContent(*view->recoveryCopyID()), notes);
    EXPECT_EQ(sidecar(view->recoveryCopyID())->reason, "original");
    EXPECT_EQ(view->extraMenuItems().size(), 3) << "attaching a file, then the copy's two";

    // Typing on postpones the backup; one second after the last edit it lands.
    spin(600);
    view->contentChanged(paged + "more\n");
    // By the end of this wait 1200 ms have passed since the first edit but 600 since the second. A
    // one-second timer that was not restarted would have fired by now, so a missing draft shows
    // the restart.
    spin(600);
    EXPECT_FALSE(view->draftID()) << "the first timer was replaced";
    ASSERT_TRUE(waitFor([&] { return view->draftID().has_value(); }, 2000));
    EXPECT_EQ(sidecar(view->draftID())->reason, "hotexit");
    EXPECT_EQ(sidecar(view->draftID())->originalPath, path);
    const std::string draft = *view->draftID();

    // Takes "more" back out, so that the saved file can differ from the original by "zz" alone.
    view->contentChanged(paged);
    view->saveNowFromUser();
    EXPECT_EQ(files.read("notes.md"), "* a\n* b\n\nTitle\n=====\n\n__b__\n\nplain last paragraphzz\n");
    EXPECT_FALSE(view->document().dirty());
    EXPECT_FALSE(view->draftID());
    EXPECT_FALSE(MarkdownDrafts::loadContent(draft)) << "the hotexit draft goes with the save";
    EXPECT_TRUE(MarkdownDrafts::loadContent(*view->recoveryCopyID())) << "the recovery copy stays";
}

TEST_F(PaneFixture, EditingBackToTheCleanTextDropsTheDraft) {
    const std::string path = files.write("n.md", "one\n\ntwo\n");
    auto view = open(path);
    // Neither of the two paragraphs is in a form the page rewrites, so there is nothing to splice
    // back and no original to keep.
    EXPECT_FALSE(view->roundTripDiffers());
    EXPECT_FALSE(view->splicerArmed());
    view->contentChanged("one\n\ntwo!\n");
    // Writes the draft at once; the id is there on the next line with no wait for the one-second
    // backup.
    view->flush();  // a quit
    ASSERT_TRUE(view->draftID());
    const std::string draft = *view->draftID();
    EXPECT_FALSE(view->recoveryCopyID()) << "the page writes the file as it is";
    // Reopened with the draft: dirty with the draft's text.
    auto again = open(path, draft);
    EXPECT_TRUE(again->document().dirty());
    EXPECT_EQ(again->document().content(), "one\n\ntwo!\n");
    // The pane opened with the draft's text, yet the clean baseline is still the file on disk.
    // Sending the file's text back makes the pane clean, and its draft is deleted at that moment,
    // without a save.
    again->contentChanged("one\n\ntwo\n");
    EXPECT_FALSE(again->draftID());
    EXPECT_FALSE(MarkdownDrafts::loadContent(draft));
}

TEST_F(PaneFixture, NoSplicerAboveFiveThousandRuns) {
    std::string big;
    for (int i = 0; i < 1668; ++i) big += "__p" + std::to_string(i) + "__\n\n";
    const std::string path = files.write("big.md", big);
    auto view = open(path);
    ASSERT_TRUE(view->roundTripDiffers());
    // Leaves time for a late request. The zero count below then shows that the page was not asked
    // to normalise at all, rather than that its answer was slow.
    spin(300);
    EXPECT_FALSE(view->splicerArmed());
    EXPECT_EQ(count(calls(*view), "normalizeBlocks"), 0);
    // The edit makes the pane dirty so that there is something to save. With no splicer the page's
    // form is written for the whole file; the nine characters compared are "**p0**", two newlines
    // and the first star of the next block.
    view->contentChanged(view->document().content() + "x\n");
    view->saveNowFromUser();
    EXPECT_EQ(files.read("big.md").substr(0, 9), "**p0**\n\n*") << "the page's own form";
}

TEST_F(PaneFixture, ChangesOnDiskReloadACleanPaneAndWaitForAComposition) {
    const std::string path = files.write("d.md", "one\n");
    auto view = open(path);
    files.write("d.md", "two\n");
    // Nothing tells the pane about the write; it notices the change by itself, and being clean it
    // takes the new text without asking.
    ASSERT_TRUE(waitFor([&] { return view->document().content() == "two\n"; }));
    EXPECT_FALSE(view->bannerShown());

    // While an input method is composing, a reload would replace the text under it, so the pane
    // just notes that one is due. Ending the composition applies it inside the same call, which is
    // why the check after it needs no wait.
    view->compositionChanged(true);
    files.write("d.md", "three\n");
    ASSERT_TRUE(waitFor([&] { return view->pendingExternalReload(); }));
    EXPECT_EQ(view->document().content(), "two\n");
    view->compositionChanged(false);
    EXPECT_EQ(view->document().content(), "three\n");

    // A dirty pane must not reload by itself. It keeps "mine" and leaves the choice to the banner,
    // whose buttons are addressed by their position in the title list, so 0 is "Load External
    // Changes".
    view->contentChanged("mine\n");
    files.write("d.md", "four\n");
    ASSERT_TRUE(waitFor([&] { return view->bannerShown(); }));
    EXPECT_EQ(view->bannerText().toStdString(), "This file was changed on disk");
    EXPECT_EQ(view->bannerButtonTitles(),
              (QStringList{"Load External Changes", QString::fromUtf8("Save As\u2026"), "Overwrite"}));
    EXPECT_EQ(view->document().content(), "mine\n");
    view->bannerButtonHit(7);  // no such button
    EXPECT_EQ(view->document().content(), "mine\n");
    view->bannerButtonHit(0);
    EXPECT_EQ(view->document().content(), "four\n");
    EXPECT_FALSE(view->bannerShown());
}

TEST_F(PaneFixture, SaveOnCloseOfAFileChangedOnDiskCancels) {
    const std::string path = files.write("c.md", "one\n");
    auto view = open(path);
    view->contentChanged("mine\n");
    view->document().cancelWatchers();  // the conflict is found by the save itself
    files.write("c.md", "theirs\n");
    // Answer 0 stands for Save. The save meets the foreign text, leaves the file alone and raises
    // the banner, and the close has to be cancelled or the edit would be lost with the pane.
    view->closePromptAnswer = [] { return 0; };
    EXPECT_EQ(view->runCloseSavePrompt(), MarkdownPaneView::CloseDecision::cancel);
    EXPECT_TRUE(view->bannerShown());
    EXPECT_EQ(files.read("c.md"), "theirs\n");
}

TEST_F(PaneFixture, DraftPanesKeepTheirIdAndDontSaveDropsTheDraft) {
    auto view = open(std::nullopt);
    ASSERT_TRUE(view->draftID());
    const std::string id = *view->draftID();
    // Comparing the id with its own upper-case form shows that it holds no lower-case letters.
    EXPECT_EQ(QString::fromStdString(id).toUpper().toStdString(), id);
    EXPECT_EQ(view->displayTitle(), "Untitled");
    view->flush();
    EXPECT_FALSE(MarkdownDrafts::loadContent(id)) << "an empty draft leaves nothing behind";
    EXPECT_FALSE(sidecar(id));
    EXPECT_EQ(view->draftID(), id) << "but the pane keeps the id its saved leaf names";

    auto typed = open(std::nullopt);
    const std::string typedID = *typed->draftID();
    typed->contentChanged("draft text\n");
    EXPECT_EQ(typed->displayTitle(), "Untitled \u2022");
    typed->flush();
    EXPECT_EQ(typed->draftID(), typedID);
    EXPECT_EQ(sidecar(typedID)->reason, "untitled");
    // Answer 1 stands for Don't Save. The pane may close, but the stored draft is still there
    // after the prompt; it goes with the flush() that follows.
    typed->closePromptAnswer = [] { return 1; };
    EXPECT_EQ(typed->runCloseSavePrompt(), MarkdownPaneView::CloseDecision::proceed);
    typed->contentChanged("more\n");
    // 1300 ms outlast the one-second backup delay, so a backup still scheduled after the prompt
    // would have replaced "draft text" with "more".
    spin(1300);
    EXPECT_EQ(MarkdownDrafts::loadContent(typedID), "draft text\n") << "no backup after Don't Save";
    typed->flush();
    EXPECT_FALSE(MarkdownDrafts::loadContent(typedID));
    EXPECT_EQ(typed->draftID(), typedID);
}

TEST_F(PaneFixture, SaveAsNameForADraftIsTheSameInEveryLanguage) {
    L10n::shared().apply(std::string("de"), false);
    auto view = open(std::nullopt);
    view->contentChanged("x\n");
    std::string suggested;
    const std::string target = files / "saved.md";
    // Stands in for the file dialog: it notes the suggested name and returns a fixed target, so
    // that the save can finish without a user.
    view->chooseSavePath = [&](const std::string& name) -> std::optional<std::string> {
        suggested = name;
        return target;
    };
    // The id has to be read before the save, because a draft saved to a file gives it up.
    const std::string id = *view->draftID();
    view->saveNowFromUser();
    L10n::shared().apply(std::string("en"), false);
    EXPECT_EQ(suggested, "\u7121\u984C.md");
    EXPECT_EQ(files.read("saved.md"), "x\n");
    EXPECT_FALSE(view->draftID());
    EXPECT_FALSE(MarkdownDrafts::loadContent(id));
}

TEST_F(PaneFixture, PastedAttachmentsAreBoundedAndAnsweredById) {
    const std::string path = files.write("p.md", "one\n");
    auto view = open(path);
    // 33554432 bytes are 32 × 1024 × 1024, the largest size that is stored; the next call is one
    // byte over. Both use the same name, so the size check on image.png also shows that the larger
    // one did not replace it.
    view->savePastedAttachment("a", "image.png", std::vector<std::uint8_t>(33554432, 1));
    view->savePastedAttachment("b", "image.png", std::vector<std::uint8_t>(33554433, 1));
    view->savePastedAttachment("c", "", {});
    auto draft = open(std::nullopt);
    draft->savePastedAttachment("d", "image.png", {1, 2});
    // The page waits for an answer to each id, so the refused paste has to be answered as well.
    // The answers are matched by id and not by their order.
    ASSERT_TRUE(waitFor([&] { return count(calls(*view), "attachmentSaved") == 3; }));
    const auto seen = calls(*view);
    EXPECT_EQ(count(seen, "attachmentSaved a assets/image.png"), 1);
    EXPECT_EQ(count(seen, "attachmentSaved b "), 1);
    EXPECT_EQ(count(seen, "attachmentSaved c "), 1);
    EXPECT_EQ(files.read("assets/image.png").size(), 33554432u);
    ASSERT_TRUE(waitFor([&] { return count(calls(*draft), "attachmentSaved d ") == 1; }));

    // A picked file in a draft is linked where it lies, uncopied.
    const std::string picked = files.write("pics/my photo.png", "png");
    draft->insertAttachment("image", picked);
    ASSERT_TRUE(waitFor([&] { return count(calls(*draft), "insertText ![my photo](") == 1; }));
}

// Looks at the menu's own entries and not into submenus, and needs the exact title. A missing
// entry gives nullptr, which callers check before they trigger it.
QAction* menuAction(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

// "Copy as Markdown" copies the page's selection as markdown, or without one
// the document's source; "Attach File…" and the page's own button pick a
// file through the pane and insert it as a pick from the page would.
TEST_F(PaneFixture, TheMenuCopiesMarkdownAndPicksAttachments) {
    const std::string source = "# Title\n\nsome *text* __here__\n";
    const std::string path = files.write("doc.md", source);
    const std::string photo = files.write("pics/photo.png", "png");
    auto view = open(path);
    EditorWebView* web = view->host().webView();
    // The menu is built but not shown, so its closing has to be reported by hand through
    // menuClosed(). The clipboard is emptied first, or text from an earlier copy could pass for
    // the result of this one.
    const auto copyFromMenu = [&] {
        std::unique_ptr<QMenu> menu(web->buildContextMenu());
        QAction* copy = menuAction(menu.get(), "Copy as Markdown");
        EXPECT_TRUE(copy);
        QApplication::clipboard()->clear();
        if (copy) copy->trigger();
        web->menuClosed();
        return QApplication::clipboard()->text().toStdString();
    };
    EXPECT_EQ(copyFromMenu(), source) << "no selection: the source, not the page's form of it";
    // Goes through the page's own message channel, so the snapshot arrives some time after the
    // script returns and has to be waited for.
    evalJSON(*view, QStringLiteral("twEditorHost.postMessage({type: 'selectionSnapshot', md: '*text*', "
                                   "plain: 'text'}); 'null'"));
    ASSERT_TRUE(waitFor([&] { return web->snapshotMarkdown.has_value(); }));
    EXPECT_EQ(copyFromMenu(), "*text*");
    EXPECT_EQ(copyFromMenu(), source) << "a selection is offered once";

    std::vector<std::string> kinds;
    view->choosePickedFile = [&](const std::string& kind) -> std::optional<std::string> {
        kinds.push_back(kind);
        return photo;
    };
    std::unique_ptr<QMenu> menu(web->buildContextMenu());
    QAction* attach = menuAction(menu.get(), "Attach File…");
    ASSERT_TRUE(attach);
    attach->trigger();
    // The kind decides the markup, not the file type: "file" links the picture by its full name.
    // The pick with kind "image" below gives image syntax without the extension, and since
    // photo.png is taken by then, the second copy becomes photo-2.png.
    ASSERT_TRUE(waitFor([&] { return count(calls(*view), "insertText [photo.png](assets/photo.png)") == 1; }));
    // The page's button asks with the kind the user chose there.
    evalJSON(*view, QStringLiteral("twEditorHost.postMessage({type: 'pickAttachment', kind: 'image'}); 'null'"));
    ASSERT_TRUE(waitFor([&] { return count(calls(*view), "insertText ![photo](assets/photo-2.png)") == 1; }));
    EXPECT_EQ(kinds, (std::vector<std::string>{"file", "image"}));
    EXPECT_EQ(files.read("assets/photo-2.png"), "png");
}

TEST_F(PaneFixture, FindAnswersOfTheWrongShapeCountAsNoMatch) {
    auto view = open(files.write("f.md", "x\n"));
    // Starting empty keeps "not answered yet" apart from an answer of 0, which is the very value
    // expected for the query "none".
    std::optional<int> matches, none;
    std::optional<std::pair<int, int>> step, bad;
    view->findInDoc("x", [&](int n) { matches = n; });
    view->findInDoc("none", [&](int n) { none = n; });
    view->findStep(1, [&](int i, int n) { step = {i, n}; });
    ASSERT_TRUE(waitFor([&] { return matches && none && step; }));
    EXPECT_EQ(*matches, 3);
    EXPECT_EQ(*none, 0);
    EXPECT_EQ(*step, std::make_pair(2, 3));
    // An array with one entry is not an index and a count, so the next step has to report 0 of 0.
    evalJSON(*view, QStringLiteral("JSON.stringify(window.__step = [4])"));
    view->findStep(-1, [&](int i, int n) { bad = {i, n}; });
    ASSERT_TRUE(waitFor([&] { return bad.has_value(); }));
    EXPECT_EQ(*bad, std::make_pair(0, 0));
}

TEST_F(PaneFixture, UnreadableFileAndMatchingDraft) {
    // Neither the file nor the draft exists. The pane falls back to an empty one without a path or
    // a draft id, unlike a new untitled pane, which has an id from the start.
    auto missing = open(files / "gone.md", "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_EQ(missing->displayTitle(), "Untitled");
    EXPECT_FALSE(missing->draftID());
    EXPECT_FALSE(missing->document().path());
    ASSERT_TRUE(waitFor([&] { return missing->bannerShown(); }));
    EXPECT_EQ(missing->bannerText().toStdString(), "File could not be read");
    EXPECT_TRUE(missing->bannerButtonTitles().isEmpty());

    const std::string path = files.write("same.md", "same\n");
    // The draft holds just what the file holds, so there is nothing to recover: the pane opens
    // clean and lets go of the draft.
    MarkdownDrafts::save("0A1B2C3D-4E5F-6789-ABCD-EF0123456789", "same\n", path, "hotexit");
    auto same = open(path, "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_FALSE(same->draftID());
    EXPECT_FALSE(same->document().dirty());
}

TEST(MarkdownEngine, ChoiceAndZoomRules) {
    using S = MarkdownEngineSettings;
    using E = MarkdownVisualEngine;
    struct Case {
        std::optional<std::string> visual, legacy;
        E expected;
    };
    // The visual setting wins where it is present. In the legacy one "false" gives vditor and
    // "true" gives native, while the word "vditor" is not understood there and falls to crepe, the
    // result with no settings too.
    const Case cases[] = {
        {"vditor", "true", E::vditor},          {std::nullopt, "false", E::vditor}, {std::nullopt, "true", E::native},
        {std::nullopt, "vditor", E::crepe},     {"Crepe", std::nullopt, E::crepe},  {"native", std::nullopt, E::native},
        {std::nullopt, std::nullopt, E::crepe},
    };
    for (const auto& c : cases) EXPECT_EQ(S::choose(c.visual, c.legacy), c.expected);
    EXPECT_STREQ(S::page(E::native), "crepe.html");
    EXPECT_STREQ(S::page(E::vditor), "editor.html");
    struct Zoom {
        std::optional<std::string> stored;
        double expected;
    };
    // Values that are missing, unreadable, zero or negative give 1. The others are held between
    // 0.5 and 3, so "7" becomes 3 and "0.2" becomes 0.5.
    const Zoom zooms[] = {{std::nullopt, 1}, {"0", 1}, {"-2", 1}, {"7", 3}, {"0.2", 0.5}, {"1.25", 1.25}, {"x", 1}};
    for (const auto& z : zooms) EXPECT_DOUBLE_EQ(S::zoomFromStored(z.stored), z.expected);
    EXPECT_EQ(S::zoomText(1.25), "1.250");
}

TEST_F(PaneFixture, SmallPinchesChangeNothingAndZoomIsSentAtReady) {
    auto view = open(files.write("z.md", "x\n"));
    view->magnify(0.0005);
    EXPECT_DOUBLE_EQ(view->contentZoom(), 1);
    // Pinch amounts add up on a logarithmic scale: the zoom is multiplied by e to the amount, so
    // log(1.25) takes 1 to 1.25. The 0.0005 before it would have given about 1.0005 and is dropped
    // as too small.
    view->magnify(std::log(1.25));
    EXPECT_NEAR(view->contentZoom(), 1.25, 1e-9);
    // A new pane starts from the zoom the first one set and sends it to its page once, as text
    // with three decimals. Values that come from the page are held to the same upper limit of 3.
    auto again = open(files.write("z2.md", "x\n"));
    EXPECT_EQ(count(calls(*again), "setZoom 1.250"), 1);
    again->zoomFromPage(4.5);
    EXPECT_DOUBLE_EQ(again->contentZoom(), 3);
}

TEST_F(PaneFixture, AThemeChangeReachesAnOpenPane) {
    // Set before the pane opens, so its page is told "dark" once at the start. That call is the
    // first of the two counted at the end.
    ThemeStore::shared().setTheme(themes::velmDark());
    auto view = open(files.write("t.md", "x\n"));
    ThemeStore::shared().setTheme(themes::velmLight());
    EXPECT_TRUE(waitFor([&] { return count(calls(*view), R"(setTheme {"dark":false})") == 1; }));
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(Qt::white));
    ThemeStore::shared().setTheme(themes::velmDark());
    EXPECT_TRUE(waitFor([&] { return count(calls(*view), R"(setTheme {"dark":true})") == 2; }));
    EXPECT_NE(view->palette().color(QPalette::Window), QColor(Qt::white));
}

}  // namespace
}  // namespace tarnwick
