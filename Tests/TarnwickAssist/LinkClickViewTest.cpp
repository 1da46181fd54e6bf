// Ctrl+click on the assisted view offscreen: what it opens, with whom, and
// when the click goes on to the terminal. The desktop is a recorder
// registered as the URL handler, so nothing is launched.
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include "Support/TempFolder.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

#include <gtest/gtest.h>

namespace tarnwick {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Presses that reach the view itself: a consumed click stops earlier, at
// the application's event monitor.
struct PressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        presses += event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// http stands for an address no program of the desktop takes: its handler
// has no such method, so the desktop's open fails.
struct Desktop {
    UrlRecorder recorder;
    Desktop() {
        for (const char* scheme : {"file", "https"}) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        QDesktopServices::setUrlHandler("http", &recorder, "noSuchMethod");
    }
    ~Desktop() {
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }
};

// The text shown by the pointer once the click is over (waited for only as
// long as a tip that should not come needs to be seen missing), and none after.
std::string takeToolTip(const std::string& expected) {
    QTest::qWaitFor([] { return QToolTip::isVisible(); }, expected.empty() ? 100 : 5000);
    const std::string text = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    QToolTip::hideText();  // which takes a moment
    QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000);
    return text;
}

}  // namespace

TEST(LinkClickViewTest, CtrlClickOpensFilesAndAddressesOnly) {
    test::TempFolder root;
    const std::string proj = root.mkdir("proj");
    const std::string app = root.write("proj/src/app.ts", "x");
    const std::string script = root.write("proj/run.sh", "#!/bin/sh\n", 0755);
    Desktop desktop;

    SuggestingTerminalView view;
    view.resize(800, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setPaneCwd(proj);
    std::vector<std::pair<std::string, std::optional<int>>> codeCalls;
    std::optional<bool> codeAnswer;
    view.feature<LinksFeature>().onOpenCodeFile = [&](const std::string& path, std::optional<int> line) {
        codeCalls.emplace_back(path, line);
        return *codeAnswer;
    };
    PressCounter reached;
    view.installEventFilter(&reached);
    // A program's output posing as a link: 1 MiB that no desktop opener takes.
    const std::string huge = "https://example.org/" + std::string(1 << 20, 'a');
    const std::string screen =
        "\x1b[H"
        "\xE2\x94\x82 see src/app.ts:42:7 for details \xE2\x94\x82\r\n"
        "run.sh\r\n"
        "\x1b]8;;file://" +
        script +
        "\x1b\\script\x1b]8;;\x1b\\\r\n"
        "https://example.org/x\r\n"
        "nothing here\r\n"
        "http://example.net/y\r\n"
        "\x1b]8;;" +
        huge + "\x1b\\huge\x1b]8;;\x1b\\\r\n";
    bool parsed = false;
    view.feed(bytesOf(screen), [&] { parsed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, 5000));
    const auto cell = [&](int col, int row) {
        const QSizeF size = *view.cellDimension();
        return QPoint(static_cast<int>((col + 0.5) * size.width()), static_cast<int>((row + 0.5) * size.height()));
    };

    struct Case {
        std::string name;
        int col, row;
        Qt::KeyboardModifiers mods;
        std::optional<bool> codeAnswer;
        std::vector<std::pair<std::string, std::optional<int>>> codeCalls;
        std::vector<std::string> opened;
        bool reachesTerminal;
        std::string told{};  // shown by the pointer
    };
    const std::string notOpenable = "Not opened: only web addresses, folders and plain files open from a terminal";
    const std::string appURL = QUrl::fromLocalFile(QString::fromStdString(app)).toString().toStdString();
    const std::vector<Case> cases = {
        {"file taken by the pane", 8, 0, Qt::ControlModifier, true, {{app, 42}}, {}, false},
        {"file the pane declines", 8, 0, Qt::ControlModifier, false, {{app, 42}}, {appURL}, false},
        {"Shift held", 8, 0, Qt::ControlModifier | Qt::ShiftModifier, true, {}, {}, true},
        {"Alt held", 8, 0, Qt::ControlModifier | Qt::AltModifier, true, {}, {}, true},
        {"no Ctrl", 8, 0, Qt::NoModifier, true, {}, {}, true},
        {"executable file", 2, 1, Qt::ControlModifier, true, {}, {}, true, notOpenable},
        {"OSC 8 link to an executable", 2, 2, Qt::ControlModifier, true, {}, {}, true, notOpenable},
        {"web address", 5, 3, Qt::ControlModifier, true, {}, {"https://example.org/x"}, false},
        {"nothing there", 2, 4, Qt::ControlModifier, true, {}, {}, true},
        {"web address the desktop cannot open",
         5,
         5,
         Qt::ControlModifier,
         true,
         {},
         {},
         true,
         "Not opened: the desktop has no program that opens it"},
        // Reported as opened while nothing was: no opener takes 1 MiB.
        {"OSC 8 link of 1 MiB",
         1,
         6,
         Qt::ControlModifier,
         true,
         {},
         {},
         true,
         "Not opened: this link is 1025 KiB long, more than the 64 KiB an address can have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codeAnswer = c.codeAnswer;
        codeCalls.clear();
        desktop.recorder.opened.clear();
        reached.presses = 0;
        QTest::mouseClick(&view, Qt::LeftButton, c.mods, cell(c.col, c.row));
        EXPECT_EQ(codeCalls, c.codeCalls);
        EXPECT_EQ(desktop.recorder.opened, c.opened);
        EXPECT_EQ(reached.presses > 0, c.reachesTerminal);
        EXPECT_EQ(takeToolTip(c.told), c.told);
    }
}

TEST(LinkClickViewTest, MenuItemOpensOnlyWhatAClickWould) {
    test::TempFolder root;
    const std::string notes = root.write("notes.md", "x");
    const std::string script = root.write("run.sh", "#!/bin/sh\n", 0755);
    Desktop desktop;
    SuggestingTerminalView view;
    QAction item;
    struct Case {
        QUrl url;
        std::string told;
    } cases[] = {
        {QUrl::fromLocalFile(QString::fromStdString(notes)), ""},
        {QUrl::fromLocalFile(QString::fromStdString(script)),
         "Not opened: only web addresses, folders and plain files open from a terminal"},
        {QUrl("https://example.org"), ""},
        {QUrl("http://example.net"), "Not opened: the desktop has no program that opens it"},
    };
    for (const auto& c : cases) {
        item.setData(c.url);
        view.feature<LinksFeature>().openLinkFromMenu(&item);
        EXPECT_EQ(takeToolTip(c.told), c.told) << c.url.toString().toStdString();
    }
    item.setData(QString());
    view.feature<LinksFeature>().openLinkFromMenu(&item);
    EXPECT_EQ(desktop.recorder.opened,
              (std::vector<std::string>{QUrl::fromLocalFile(QString::fromStdString(notes)).toString().toStdString(),
                                        "https://example.org"}));
}

}  // namespace tarnwick

#include "LinkClickViewTest.moc"
