// Quick Look and pasted images on the assisted view, offscreen: what
// Ctrl+Shift+L at a cell shows and logs, the background search and its
// stale results, and the image branch of pasting with its placeholders.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <algorithm>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/QuickLookPanel.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

#include <gtest/gtest.h>

namespace tarnwick {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        TWDebugLog::setCaptureForTesting([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { TWDebugLog::setCaptureForTesting(nullptr); }
    int count(std::string_view needle) const {
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }
};

struct ViewFixture {
    SuggestingTerminalView view;
    std::vector<std::uint8_t> sent;
    ViewFixture() {
        view.resize(800, 300);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.callbacks().onUserInput = [this](std::span<const std::uint8_t> data) {
            sent.insert(sent.end(), data.begin(), data.end());
        };
    }
    void show(const std::string& screen) {
        bool parsed = false;
        view.feed(bytesOf("\x1b[H\x1b[2J" + screen), [&] { parsed = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return parsed; }, 5000));
    }
    QPointF cell(int col, int row) const { return {(col + 0.5) * view.cellWidth(), (row + 0.5) * view.cellHeight()}; }
    std::string sentText() const { return {sent.begin(), sent.end()}; }
};

QByteArray pngBytes() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void putOnClipboard(QMimeData* data) { QApplication::clipboard()->setMimeData(data); }

struct RuntimeDir {
    test::TempFolder folder;
    std::string old;
    RuntimeDir() {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) old = v;
        ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    }
    ~RuntimeDir() {
        if (old.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    }
    std::string paste() const { return folder.path() + "/tarnwick/paste"; }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(paste(), ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST(QuickLookViewTest, PanelOpensBesideThePointerOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize panel(640, 480);
    const struct {
        QPoint pointer, topLeft;
    } cases[] = {
        {{100, 100}, {116, 116}},   // below right
        {{1500, 100}, {844, 116}},  // flipped left at the right edge
        {{100, 900}, {116, 404}},   // flipped up at the bottom
        {{1500, 900}, {844, 404}},  // both
        {{800, 520}, {816, 24}},    // low middle: flipped up
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuickLookPanel::placedNear(c.pointer, panel, screen), c.topLeft)
            << c.pointer.x() << "," << c.pointer.y();
    // A panel larger than the screen starts at its corner.
    EXPECT_EQ(QuickLookPanel::placedNear({50, 50}, QSize(2000, 1200), screen), QPoint(0, 0));
    // A screen that does not start at the origin.
    EXPECT_EQ(QuickLookPanel::placedNear({1700, 40}, panel, QRect(1600, 30, 1000, 800)), QPoint(1716, 56));
}

TEST(QuickLookViewTest, GestureOrderAndSearch) {
    test::TempFolder root;
    root.write("notes.txt", "hello from notes\n");
    root.mkdir("sub");
    root.write("sub/inner/deep.txt", "deep text\n");
    root.write("sub/a/first.txt", "first\n");
    root.write("sub/b/second.txt", "second\n");
    ::mkfifo((root / "pipe.txt").c_str(), 0600);
    LogCapture log;
    ViewFixture f;
    f.view.setPaneCwd(root.path());
    f.show(
        "notes.txt  sub\r\n"
        "see deep.txt\r\n"
        "https://example.com/x).\r\n"
        "pipe.txt\r\n"
        "plainword\r\n"
        "first.txt second.txt\r\n");
    auto* panel = QuickLookPanel::shared();

    EXPECT_EQ(f.view.feature<PreviewFeature>().quickLookFileURL(f.cell(2, 0)), root / "notes.txt");
    EXPECT_EQ(f.view.feature<PreviewFeature>().quickLookFileURL(f.cell(12, 0)), std::nullopt)
        << "a folder is no preview";
    EXPECT_EQ(log.count("resolve source=all result=miss"), 1);

    EXPECT_TRUE(f.view.quickLook(f.cell(2, 0)));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->mode(), QuickLookPanel::Mode::text);
    EXPECT_EQ(panel->shownText(), QStringLiteral("hello from notes\n"));

    // Found only below the folder: the search runs in the background.
    f.view.quickLook(f.cell(6, 1));
    EXPECT_EQ(log.count("fallback suppressed=lookup reason=file-search-async"), 1);
    EXPECT_EQ(log.count("search state=started candidates="), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("search state=found") == 1; }, 5000));
    EXPECT_EQ(panel->shownPath(), root / "sub/inner/deep.txt");

    // A web address goes to the look-up, trimmed of prose around it.
    EXPECT_EQ(f.view.feature<PreviewFeature>().quickLookWebURL(f.cell(3, 2)), "https://example.com/x");
    f.view.quickLook(f.cell(3, 2));
    EXPECT_EQ(log.count("resolve source=point result=web-url action=system-lookup"), 1);

    // A FIFO named on screen: the gesture returns, and the window never
    // opens it (that would block until a writer came).
    f.view.quickLook(f.cell(2, 3));
    f.view.feature<PreviewFeature>().presentQuickLook(root / "pipe.txt");
    EXPECT_EQ(panel->mode(), QuickLookPanel::Mode::info);
    EXPECT_EQ(panel->shownPath(), root / "pipe.txt");

    // Nothing file-like: the look-up.
    const int lookUps = log.count("fallback action=system-lookup");
    f.view.quickLook(f.cell(2, 4));
    EXPECT_EQ(log.count("fallback action=system-lookup"), lookUps + 1);

    // Two searches in a row: only the newer may show its file.
    QTest::qWait(300);  // the FIFO's own search, if any, is over
    const int found = log.count("search state=found");
    f.view.feature<PreviewFeature>().startAsyncQuickLookSearch({"first.txt"});
    f.view.feature<PreviewFeature>().startAsyncQuickLookSearch({"second.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("search state=found") == found + 1; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(log.count("search state=found"), found + 1) << "the older result was dropped";
    EXPECT_EQ(panel->shownPath(), root / "sub/b/second.txt");
    panel->close();
}

TEST(QuickLookViewTest, SelectionNamingAFolderOnly) {
    test::TempFolder root;
    root.mkdir("sub");
    ViewFixture f;
    f.view.setPaneCwd(root.path());
    f.show("sub\r\n");
    f.view.selectAll();
    EXPECT_EQ(f.view.feature<PreviewFeature>().quickLookFileURL(f.cell(2, 5)), std::nullopt);
}

TEST(QuickLookViewTest, APointFarAlongTheRowNamesTheCellDrawnThere) {
    // The grid's cells are fractional points wide: a caret rounded to whole
    // points drifts by a cell or more towards the end of a row.
    test::TempFolder root;
    root.write("notes.txt", "notes\n");
    ViewFixture f;
    f.view.resize(1400, 300);
    f.view.setPaneCwd(root.path());
    f.view.setFont([] {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12.7);
        return font;
    }());
    f.show(std::string(100, ' ') + "notes.txt\r\n");
    const auto drawn = f.view.cellDimension();
    ASSERT_TRUE(drawn);
    EXPECT_DOUBLE_EQ(f.view.cellWidth(), drawn->width());
    for (int col : {100, 104, 108}) {
        const QPointF at((col + 0.5) * drawn->width(), 0.5 * drawn->height());
        EXPECT_EQ(f.view.feature<PreviewFeature>().quickLookFileURL(at), root / "notes.txt") << col;
    }
}

TEST(QuickLookViewTest, ImagePasteForAShell) {
    RuntimeDir runtime;
    ViewFixture f;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), pngBytes());
    putOnClipboard(data);
    f.view.paste();
    f.view.paste();
    auto files = runtime.files();
    ASSERT_EQ(files.size(), 2u) << "two pastes in one second make two files";
    // Paste order: the second paste's name is the first's with "-2" added.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_EQ(f.sentText(), runtime.paste() + "/" + files[0] + " " + runtime.paste() + "/" + files[1] + " ");
    struct stat st {};
    ASSERT_EQ(::stat((runtime.paste() + "/" + files[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(runtime.paste().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // File URLs are typed, quoted where the shell needs it; a line feed in
    // the name types nothing.
    struct Case {
        std::string path;
        std::string typed;
    };
    const Case cases[] = {
        {"/tmp/a b.png", "'/tmp/a b.png' "},
        {"/tmp/it's.png", "'/tmp/it'\\''s.png' "},
        {"/tmp/x`id`.txt", "'/tmp/x`id`.txt' "},
        {"/tmp/a\nb.png", ""},
    };
    for (const auto& c : cases) {
        f.sent.clear();
        auto* urls = new QMimeData;
        urls->setUrls({QUrl::fromLocalFile(QString::fromStdString(c.path))});
        urls->removeFormat(QStringLiteral("text/plain"));
        putOnClipboard(urls);
        f.view.paste();
        EXPECT_EQ(f.sentText(), c.typed) << c.path;
    }
    EXPECT_EQ(runtime.files().size(), 2u);
}

TEST(QuickLookViewTest, ClaudeGetsControlVAndThePlaceholderItsFile) {
    RuntimeDir runtime;
    ViewFixture f;
    f.view.callbacks().foregroundAgentKind = [] { return std::optional<AgentKind>(AgentKind::claude); };
    f.view.feature<PreviewFeature>().foregroundProcessGroupForTesting = [] { return 4242; };
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), pngBytes());
    putOnClipboard(data);
    f.view.paste();
    EXPECT_EQ(f.sentText(), "\x16");
    auto files = runtime.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("attach-", 0), 0u);

    f.show("> [Image #1] what is this?\r\n[Image #0]\r\n");
    const std::string bound = runtime.paste() + "/attach-4242-1.png";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(bound); }, 3000));
    const auto target = f.view.feature<PreviewFeature>().pastedImageTarget(f.cell(5, 0));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->label, "[Image #1]");
    EXPECT_EQ(target->path, bound);
    EXPECT_EQ(f.view.feature<PreviewFeature>().pastedImageTarget(f.cell(3, 1)), std::nullopt);

    // The file gone: the label alone.
    std::filesystem::remove(bound);
    const auto gone = f.view.feature<PreviewFeature>().pastedImageTarget(f.cell(5, 0));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->path, std::nullopt);

    // Codex in front: the placeholder has no file of ours.
    f.view.callbacks().foregroundAgentKind = [] { return std::optional<AgentKind>(AgentKind::codex); };
    const auto codex = f.view.feature<PreviewFeature>().pastedImageTarget(f.cell(5, 0));
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->path, std::nullopt);
}

}  // namespace tarnwick
