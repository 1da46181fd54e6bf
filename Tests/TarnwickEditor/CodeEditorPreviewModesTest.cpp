// The code editor's preview modes without a page: the mode bar and its
// segments over a stand-in visual view, entering and leaving the visual mode
// through the file or an emergency draft, the document search bar, the
// pane's key rules as a table, the SVG preview, and the native visual view
// over a real file.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <filesystem>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Editor/CodeEditorKeys.h"
#include "Tarnwick/UI/Editor/CodeEditorModeBar.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"
#include "Tarnwick/UI/Editor/CodeEditorSvgPreview.h"
#include "Tarnwick/UI/Editor/FileTreeSidebar.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

namespace tarnwick {
namespace {

using test::ScopedEnv;
using test::TempFolder;

// A visual view the test steers: its text, whether saving works, and the
// search answers (held back when asked, to answer after the pane is gone).
struct FakeFlip : QWidget, MarkdownFlipHosting {
    // The fixture's factory fills text from disk when it builds the view. From then on text stands
    // for what the page holds, so a test can change it without touching the file.
    std::string path, text;
    // dirty goes back to false only through a save while saveWorks is true. With both dirty set
    // and saveWorks false, the pane keeps seeing unsaved changes after it has asked for a save,
    // which is how the tests stage a refused close.
    bool dirty = false, saveWorks = true, cleared = false;
    int saves = 0;
    // When set, findInDoc parks its callback in held together with the count worked out at that
    // moment, instead of answering at once. A test can then deliver the answer whenever it likes.
    bool holdAnswers = false;
    std::function<void()> held;
    // Zero-based index of the match in focus. The search bar's label is one higher, so 0 out of 3
    // reads "1 of 3".
    int current = 0;
    // A real child widget, so that focus can sit inside the view and key presses travel the same
    // way as from a page.
    QLineEdit* editor = new QLineEdit(this);

    explicit FakeFlip(std::string p) : path(std::move(p)) {}
    bool hasUnsavedChanges() const override { return dirty; }
    std::string flipDocContent() const override { return text; }
    std::optional<std::string> flipDocPath() const override { return path; }
    QWidget* focusView() override { return editor; }
    // Failed attempts are counted as well, so saves tells how often the pane asked and not how
    // often it worked.
    void saveNowFromUser() override {
        ++saves;
        if (saveWorks) dirty = false;
    }
    void shutdown() override {}
    bool runFlipCloseSavePrompt() override { return true; }
    void retheme() override {}
    // Each search resumes one byte after the last hit, so overlapping matches count too. In "cat
    // cat dog cat" the query "cat" is found at 0, 4 and 12, giving 3. An empty query counts as 0.
    int occurrences(const std::string& q) const {
        int n = 0;
        for (auto at = text.find(q); !q.empty() && at != std::string::npos; at = text.find(q, at + 1)) ++n;
        return n;
    }
    // A new query starts again at the first match and is kept in lastQuery, because findStep is
    // given only a direction and has to count again from it.
    void findInDoc(const std::string& q, std::function<void(int)> done) override {
        cleared = false;
        current = 0;
        lastQuery = q;
        const int n = occurrences(q);
        if (holdAnswers)
            held = [done, n] { done(n); };
        else
            done(n);
    }
    void findStep(int step, std::function<void(int, int)> done) override {
        const int n = occurrences(lastQuery);
        // Wraps at both ends. C++ keeps the sign of a remainder, so n is added before the second
        // one: with 3 matches, a step of -1 from index 0 gives (-1 + 3) % 3 = 2, the last match.
        // The test for n > 0 keeps the remainder from dividing by zero.
        if (n > 0) current = ((current + step) % n + n) % n;
        done(current, n);
    }
    void findClear() override { cleared = true; }
    std::string lastQuery;
};

// Fixture that runs a pane with its two outside dependencies replaced: the timer before the visual
// view is presented, and the factory that builds that view. The order of the members matters. The
// folders and the environment variable are set up before the pane is built, and since members are
// destroyed in reverse, the pane goes before the folders it works in.
class PreviewModes : public ::testing::Test {
protected:
    TempFolder data, root;
    // Takes its path from data, so it has to be declared after it, and before pane so that the
    // pane is constructed with the variable in place.
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    std::unique_ptr<CodeEditorPaneView> pane = std::make_unique<CodeEditorPaneView>(root.path());
    // Follows the view made last and turns null by itself once that view is deleted, so a test can
    // ask whether it still exists.
    QPointer<FakeFlip> flip;
    std::vector<std::function<void()>> timers;
    bool nextSaveWorks = true;

    void SetUp() override {
        // The delay is ignored and the callback is only stored. Nothing is presented until a test
        // calls elapse, which makes the wait visible without real time passing.
        pane->startFlipTimer = [this](int, std::function<void()> fire) { timers.push_back(std::move(fire)); };
        pane->makeFlipView = [this](const std::string& path) {
            flip = new FakeFlip(path);
            // Cuts the root and its slash off the path and reads the file at the moment the view
            // is made. The view therefore shows what had reached the disk by then, and a test can
            // tell from it whether page edits were saved first.
            flip->text = root.read(path.substr(root.path().size() + 1));
            flip->saveWorks = nextSaveWorks;
            return static_cast<MarkdownFlipHosting*>(flip.data());
        };
    }
    // The short wait before presenting, run now.
    void elapse() {
        // The list is moved out before the callbacks run. One that starts another timer then adds
        // to the emptied member and not to the vector being walked, and it waits for the next
        // elapse.
        auto pending = std::move(timers);
        timers.clear();
        for (auto& fire : pending) fire();
    }
    // The file has to exist before the pane is given its path. The wait is run here as well, so a
    // Markdown document is already in the visual mode when this returns.
    void open(const std::string& name, const std::string& text = "# t\n") {
        pane->openFile(root.write(name, text), true, false);
        elapse();
    }
    CodeEditorModeBar& bar() { return *pane->modeBar(); }
    CodeEditorSearchBar& search() { return *pane->searchBar(); }
};

TEST_F(PreviewModes, MarkdownFilesOpenInVisualModeAndTheBarFollows) {
    // The extension is matched whatever its case, so UP.MD counts as Markdown, while .mdx does
    // not. A hidden bar is entered as height 0.
    struct Case {
        const char* name;
        bool visual;
        int barHeight;
    } cases[] = {{"notes.md", true, 38}, {"guide.markdown", true, 38}, {"UP.MD", true, 38},
                 {"page.mdx", false, 0}, {"pic.svg", false, 0},        {"code.py", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.name);
        EXPECT_EQ(pane->markdownFlipShowing(), c.visual);
        EXPECT_EQ(bar().isHidden() ? 0 : bar().height(), c.barHeight);
        EXPECT_EQ(bar().selectedSegment(), c.visual ? CodeEditorModeBar::visual : CodeEditorModeBar::source);
        EXPECT_EQ(bar().searchEnabled(), c.visual);
    }
}

TEST_F(PreviewModes, SourceIsRememberedAndARefusedCloseKeepsVisual) {
    open("a.md");
    open("b.md");
    // flip now points to the view made for b.md, the document opened last, so the refused save
    // below concerns that one.
    ASSERT_TRUE(pane->markdownFlipShowing());
    // Edits that cannot be saved: Source is refused, Visual stays selected.
    flip->dirty = true;
    flip->saveWorks = false;
    bar().pressSegment(CodeEditorModeBar::source);
    EXPECT_TRUE(pane->markdownFlipShowing());
    EXPECT_EQ(bar().selectedSegment(), CodeEditorModeBar::visual);
    EXPECT_TRUE(pane->hasUnsavedChanges());
    // Once the save works Source leaves, and b.md stays in source when it comes back.
    flip->saveWorks = true;
    bar().pressSegment(CodeEditorModeBar::source);
    EXPECT_FALSE(pane->markdownFlipShowing());
    EXPECT_EQ(bar().selectedSegment(), CodeEditorModeBar::source);
    EXPECT_TRUE(pane->activeDoc()->markdownTextMode);
    // a.md was never switched to source, so it comes back in the visual mode. The choice belongs
    // to the document and not to the pane.
    pane->activateDoc(pane->openDocs().front()->id);
    elapse();
    EXPECT_TRUE(pane->markdownFlipShowing());
    pane->activateDoc(pane->openDocs().back()->id);
    elapse();
    EXPECT_FALSE(pane->markdownFlipShowing());
    // The bar stays for a Markdown document in source mode, since it is the way back to the visual
    // one.
    EXPECT_EQ(bar().height(), 38);
}

TEST_F(PreviewModes, VisualSavesThePageEditsFirstAndAConflictStaysInSource) {
    open("a.md", "old\n");
    bar().pressSegment(CodeEditorModeBar::source);
    ASSERT_FALSE(pane->markdownFlipShowing());
    // Stands for typing in the source page: the pane learns the new text while the disk still
    // holds "old\n".
    pane->fileChanged(pane->activeDoc()->id, "typed\n");
    bar().pressSegment(CodeEditorModeBar::visual);
    EXPECT_FALSE(pane->markdownFlipShowing()) << "opens only after the wait";
    elapse();
    ASSERT_TRUE(pane->markdownFlipShowing());
    EXPECT_EQ(root.read("a.md"), "typed\n");
    // The fake view reads its text from disk when it is built, so finding "typed\n" here proves
    // that the save came before the view was created.
    EXPECT_EQ(flip->text, "typed\n");

    // Another program writes the file while the page holds edits.
    bar().pressSegment(CodeEditorModeBar::source);
    pane->fileChanged(pane->activeDoc()->id, "mine\n");
    // The disk now differs from what the pane last wrote there. Saving "mine\n" would destroy the
    // other program's text, so the switch has to stop and leave the file as it is.
    root.write("a.md", "theirs\n");
    bar().pressSegment(CodeEditorModeBar::visual);
    elapse();
    EXPECT_FALSE(pane->markdownFlipShowing());
    EXPECT_EQ(bar().selectedSegment(), CodeEditorModeBar::source);
    EXPECT_EQ(root.read("a.md"), "theirs\n");
}

TEST_F(PreviewModes, TabChangeWithUnsavableVisualEditsKeepsAnEmergencyDraft) {
    open("other.py", "x\n");
    open("a.md");
    ASSERT_TRUE(pane->markdownFlipShowing());
    flip->text = "visual text";
    flip->dirty = true;
    flip->saveWorks = false;
    // The front document is other.py, opened first. Unlike a press on Source, a tab change goes
    // through even though the save fails, so the text has to survive somewhere else.
    pane->activateDoc(pane->openDocs().front()->id);
    EXPECT_FALSE(pane->markdownFlipShowing());
    // Holds whether the pane has deleted the view, which makes the pointer null, or has only
    // hidden it.
    EXPECT_FALSE(flip && flip->isVisible());
    EXPECT_EQ(*pane->activePath(), root / "other.py");
    bool found = false;
    // The draft's id is not known to the test, so the folder is searched and each file's stem is
    // tried as an id. Entries without a sidecar, or with a reason other than "emergency", are
    // passed over.
    for (const auto& entry : std::filesystem::directory_iterator(MarkdownDrafts::folder())) {
        const std::string id = entry.path().stem().string();
        const auto sidecar = MarkdownDrafts::loadSidecar(id);
        if (!sidecar || sidecar->reason != "emergency") continue;
        found = true;
        EXPECT_EQ(MarkdownDrafts::loadContent(id), "visual text");
        EXPECT_EQ(sidecar->originalPath, root / "a.md");
    }
    EXPECT_TRUE(found);
}

TEST_F(PreviewModes, SearchCountsStepsAndHides) {
    open("a.md", "cat cat dog cat\n");
    pane->toggleDocSearchAction();
    ASSERT_TRUE(search().shown());
    EXPECT_EQ(search().height(), 38);
    // The steps build on each other, so their order matters. Three matches give 1, 2, 3, then wrap
    // to 1, and a step back from there lands on 3. A query without matches gets a message, while
    // an empty one leaves the label blank.
    struct Step {
        const char* typed;  // null: a step instead
        int step;
        const char* label;
    } steps[] = {{"cat", 0, "1 of 3"},
                 {nullptr, 1, "2 of 3"},
                 {nullptr, 1, "3 of 3"},
                 {nullptr, 1, "1 of 3"},
                 {nullptr, -1, "3 of 3"},
                 {"cow", 0, "No matches"},
                 {"", 0, ""}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed ? s.typed : std::to_string(s.step));
        if (s.typed)
            search().field()->setText(QString::fromUtf8(s.typed));
        else
            search().pressStep(s.step);
        EXPECT_EQ(search().countText().toStdString(), s.label);
    }
    // Return and Shift+Return in the field step; Escape hides and clears.
    search().field()->setText(QStringLiteral("cat"));
    // Setting the field to "cat" started a fresh search at match 1, so Return moves to 2 and
    // Shift+Return goes back to 1.
    QTest::keyClick(search().field(), Qt::Key_Return);
    EXPECT_EQ(search().countText().toStdString(), "2 of 3");
    QTest::keyClick(search().field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(search().countText().toStdString(), "1 of 3");
    QTest::keyClick(search().field(), Qt::Key_Escape);
    EXPECT_FALSE(search().shown());
    EXPECT_TRUE(search().query().isEmpty());
    EXPECT_TRUE(search().countText().isEmpty());
    EXPECT_TRUE(flip->cleared);
    // Leaving the visual mode hides an open bar; without it the toggle does nothing.
    pane->toggleDocSearchAction();
    bar().pressSegment(CodeEditorModeBar::source);
    EXPECT_FALSE(search().shown());
    pane->toggleDocSearchAction();
    EXPECT_FALSE(search().shown());
}

TEST_F(PreviewModes, ASearchAnswerAfterThePaneIsGoneDoesNothing) {
    open("a.md", "cat\n");
    flip->holdAnswers = true;
    pane->toggleDocSearchAction();
    search().field()->setText(QStringLiteral("cat"));
    // Makes sure an answer is really pending. Without this the rest of the test would prove
    // nothing.
    ASSERT_TRUE(flip->held);
    auto answer = flip->held;
    // The view outlives the pane here, as a web page's answer can.
    flip->setParent(nullptr);
    // With its parent removed the view is no longer deleted along with the pane, so the test takes
    // ownership and frees it at the end.
    std::unique_ptr<FakeFlip> keep(flip.data());
    pane.reset();
    // The callback now runs with the pane and its search bar destroyed. There is no value to
    // compare: the test passes if the call returns without touching them.
    answer();
}

TEST(CodeEditorKeyRules, DecideInOrder) {
    using R = CodeEditorKeyRule;
    // The chord shared by most rows. Rows that add Alt or Meta, or drop Shift, show that the
    // modifiers have to match exactly.
    const auto cs = Qt::ControlModifier | Qt::ShiftModifier;
    // Each row is one key press with its circumstances: whether the visual mode is showing and
    // whether the focus is inside the pane. Save is the one rule here that applies with the focus
    // elsewhere. The same key can change its rule with the modifiers: in the visual mode Ctrl+B
    // goes to the visual editor and Ctrl+Shift+B to the file tree.
    struct Case {
        Qt::KeyboardModifiers mods;
        bool caps;
        int key;
        bool visual, inPane;
        R rule;
    } cases[] = {
        {cs, false, Qt::Key_S, false, false, R::save},     // focus elsewhere in the window
        {cs, true, Qt::Key_S, false, true, R::menuFirst},  // Caps Lock: not the chord alone
        {cs | Qt::AltModifier, false, Qt::Key_S, false, true, R::menuFirst},
        {cs, false, Qt::Key_X, true, true, R::visualEditor},
        {cs, false, Qt::Key_X, false, true, R::menuFirst},
        {Qt::ControlModifier, false, Qt::Key_B, true, true, R::visualEditor},
        {Qt::ControlModifier | Qt::MetaModifier, false, Qt::Key_B, true, true, R::views},
        {Qt::ControlModifier, false, Qt::Key_X, true, true, R::views},  // x only with Shift
        {Qt::ControlModifier, false, Qt::Key_B, true, false, R::views},
        {cs, false, Qt::Key_B, true, true, R::fileTree},
        {cs, false, Qt::Key_B, false, false, R::views},
        {cs, false, Qt::Key_F, true, true, R::docSearch},
        {cs, false, Qt::Key_F, false, true, R::menuFirst},
        {cs, false, Qt::Key_F, true, false, R::views},
        {Qt::NoModifier, false, Qt::Key_S, true, true, R::views},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mods) << " caps " << c.caps << " key " << c.key << " visual "
                                        << c.visual << " inPane " << c.inPane);
        EXPECT_EQ(codeEditorKeyRule({c.mods, c.caps, c.key, c.visual, c.inPane}), c.rule);
    }
}

TEST_F(PreviewModes, PaneKeysComeBeforeTheWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(pane.get());
    // Lives on the stack although the layout makes it a child of the window. It is declared later,
    // so it is destroyed first and leaves the window's list of children before the window deletes
    // what remains there.
    QLineEdit outside;
    layout->addWidget(&outside);
    // The fixture owns the pane: taken out of the window before it goes.
    struct Unparent {
        QWidget* pane;
        // Declared after the window, so this runs before the window's destructor, also when an
        // ASSERT ends the test early. Otherwise the window would delete the pane as its child and
        // the fixture's unique_ptr would delete it a second time.
        ~Unparent() { pane->setParent(nullptr); }
    } unparent{pane.get()};
    window.resize(800, 600);
    window.show();
    open("a.md");
    ASSERT_TRUE(pane->markdownFlipShowing());
    // Qt reports a focus widget only for the active window, so the window is activated before
    // focus is set and checked.
    QApplication::setActiveWindow(&window);
    flip->focusView()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), flip->focusView());
    const auto cs = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, cs);
    EXPECT_TRUE(search().shown());
    EXPECT_EQ(QApplication::focusWidget(), search().field());
    // Focus is in the search field by now, which still lies inside the pane, so the file tree
    // chord is taken there too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, cs);
    EXPECT_TRUE(pane->sidebarHidden());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, cs);
    EXPECT_FALSE(pane->sidebarHidden());
    // Save is taken from outside the pane too; the file tree toggle is not.
    flip->dirty = true;
    outside.setFocus();
    QTest::keyClick(&outside, Qt::Key_S, cs);
    EXPECT_EQ(flip->saves, 1);
    QTest::keyClick(&outside, Qt::Key_B, cs);
    EXPECT_FALSE(pane->sidebarHidden());
}

TEST_F(PreviewModes, SvgPreviewShowsTheImageAndAnotherTabReturnsToThePage) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20'/></svg>";
    // A broken image still switches the preview on. Only the pixmap stays empty, so image tells
    // the two outcomes apart.
    struct Case {
        const char* name;
        std::string text;
        bool image;
    } cases[] = {{"pic.svg", svg, true}, {"PIC.SVG", svg, true}, {"bad.svg", "<svg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.name, c.text);
        pane->togglePreview();
        EXPECT_TRUE(pane->svgPreviewShowing());
        EXPECT_FALSE(pane->imageView()->isHidden());
        EXPECT_EQ(!pane->imageView()->pixmap().isNull(), c.image);
        pane->togglePreview();
        EXPECT_FALSE(pane->svgPreviewShowing());
        EXPECT_TRUE(pane->imageView()->isHidden());
    }
    // bad.svg, the last of the loop, is still active. Its preview is opened and left open, so that
    // the move to the first tab has to close it.
    pane->togglePreview();
    EXPECT_TRUE(pane->svgPreviewShowing());
    pane->activateDoc(pane->openDocs().front()->id);
    EXPECT_FALSE(pane->svgPreviewShowing());
    EXPECT_TRUE(pane->imageView()->isHidden());
    open("a.py");
    pane->togglePreview();
    EXPECT_FALSE(pane->svgPreviewShowing()) << "no preview for other documents";
}

TEST(CodeEditorSvgPreview, RendersScaledDownAndNamesOnlySafeRetryFiles) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'></svg>";
    const auto image = CodeEditorSvgPreview::render(svg, "ID-1", QSize(100, 100));
    ASSERT_TRUE(image);
    // The 400 by 200 image is fitted into the box with its 2:1 shape kept, so the width of 100
    // decides and the height becomes 50. In the larger box below it keeps its own size and is not
    // enlarged.
    EXPECT_EQ(image->size(), QSize(100, 50));
    EXPECT_EQ(CodeEditorSvgPreview::render(svg, "ID-1", QSize(1000, 1000))->size(), QSize(400, 200));
    EXPECT_FALSE(CodeEditorSvgPreview::render("not svg", "ID-2", QSize(100, 100)));
    // The id becomes part of a file name, so one that could lead out of the folder gives no path,
    // and neither does an empty one.
    EXPECT_FALSE(CodeEditorSvgPreview::retryPath("../x"));
    EXPECT_FALSE(CodeEditorSvgPreview::retryPath(""));
    const auto path = CodeEditorSvgPreview::retryPath("ID-2");
    ASSERT_TRUE(path);
    EXPECT_NE(path->find("/tw-svg-preview-ID-2.svg"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
