// The notch companion bridge against a fake companion listening on a unix
// socket in a temporary folder: the lines it is sent, the commands it sends
// (cut anywhere, with bad lines between), the peer check and the
// disconnections. Offscreen; every wait is on a condition.
#include "Tarnwick/UI/Companion/HarborBridge.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/ViewAgentReads.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using tarnwick::base::UniqueFd;

constexpr int waitMs = 10000;

class FakeCompanion {
public:
    explicit FakeCompanion(std::string path) : path_(std::move(path)) {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
    }
    const std::string& path() const { return path_; }

    bool accept() {
        return QTest::qWaitFor(
            [&] {
                peer_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                return static_cast<bool>(peer_);
            },
            waitMs);
    }
    // The next line, raw (with its line feed), or nothing within the wait.
    std::optional<std::string> line() {
        (void)QTest::qWaitFor([&] { return pump() || buffer_.find('\n') != std::string::npos; }, waitMs);
        const auto feed = buffer_.find('\n');
        if (feed == std::string::npos) return std::nullopt;
        std::string out = buffer_.substr(0, feed + 1);
        buffer_.erase(0, feed + 1);
        return out;
    }
    json message() {
        auto raw = line();
        if (!raw) return nullptr;
        EXPECT_EQ(raw->find('\n'), raw->size() - 1) << "one line feed, at the end";
        return json::parse(*raw, nullptr, false);
    }
    // Waits while the bridge reads; stops when the bridge has gone.
    void write(std::string_view bytes) {
        (void)QTest::qWaitFor(
            [&] {
                const ssize_t n = ::send(peer_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
                return bytes.empty() || (n < 0 && errno != EAGAIN);
            },
            waitMs);
    }
    void hangUp() { peer_.reset(); }
    // True once the bridge closed its end.
    bool closed() { return pump(); }

private:
    // Reads what is there; true at end of stream.
    bool pump() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(peer_.get(), chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            return n == 0;
        }
    }
    std::string path_;
    UniqueFd listener_, peer_;
    std::string buffer_;
};

struct Fixture {
    test::TempFolder folder;
    FakeCompanion companion{folder.path() + "/bridge.sock"};
    HarborBridge bridge;
    std::vector<std::string> log;

    Fixture() {
        bridge.setSocketPathForTesting(companion.path());
        bridge.setThumbsDirForTesting(folder.path() + "/thumbs");
        bridge.setCardSourceForTesting(
            [] { return std::vector{companion::WidgetSession{.id = "P1", .title = "zsh"}}; });
        TWDebugLog::setCaptureForTesting([this](std::string_view line) { log.emplace_back(line); });
    }
    ~Fixture() { TWDebugLog::setCaptureForTesting(nullptr); }
    bool logged(std::string_view text) const {
        return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }
    void connect() {
        bridge.connectIfPossible();
        ASSERT_TRUE(companion.accept());
        ASSERT_TRUE(bridge.connected());
    }
};

TEST(HarborBridge, DeclaresTabThenCardsAndRepeatsThemEveryHeartbeat) {
    Fixture f;
    f.connect();
    const json tab = f.companion.message();
    EXPECT_EQ(tab["type"], "widget.state");
    EXPECT_EQ(tab["v"], 1);
    EXPECT_EQ(tab["name"], "tarnwick");
    EXPECT_FALSE(tab.contains("sessions"));
    EXPECT_EQ(tab["tab"]["title"], "tarnwick");
    EXPECT_EQ(tab["tab"]["symbol"], "terminal");
    EXPECT_EQ(tab["tab"]["width"], 900);
    EXPECT_EQ(tab["tab"]["height"], 560);
    const QImage icon = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(tab["tab"]["icon"])), "PNG");
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(31, 31)), 0);
    // The cursor line of the prompt, at y 12.5 of the 20-unit design grid.
    EXPECT_EQ(qAlpha(icon.pixel(20, 20)), 255);

    const json cards = f.companion.message();
    EXPECT_EQ(cards["type"], "widget.state");
    EXPECT_FALSE(cards.contains("tab"));
    EXPECT_EQ(cards["sessions"], json::parse(R"([{"id":"P1","title":"zsh"}])"));
    EXPECT_EQ(f.bridge.lastDeclaredSessionCount(), 1);
    EXPECT_TRUE(f.logged("HarborBridge: declare sessions=1"));

    f.bridge.heartbeat();
    EXPECT_EQ(f.companion.message()["type"], "widget.hello");
    EXPECT_TRUE(f.companion.message().contains("tab"));
    EXPECT_TRUE(f.companion.message().contains("sessions"));
}

TEST(HarborBridge, CommandsCutAnywhereCountOnceAndBadLinesAreDropped) {
    Fixture f;
    f.connect();
    std::vector<QString> handled;
    QObject::connect(&f.bridge, &HarborBridge::commandHandled, [&](const QString& a) { handled.push_back(a); });
    const std::string start = R"({"v":1,"type":"widget.command","app":"h","actionId":"thumbs.start"})"
                              "\n";
    f.companion.write(start.substr(0, 10));
    f.companion.write(start.substr(10, 30));
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled.empty()) << "half a line waits";
    f.companion.write(start.substr(40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.size() == 1; }, waitMs));
    EXPECT_TRUE(f.bridge.thumbsRunning());

    f.companion.write(
        "not json\n\n"
        R"({"v":1,"type":"widget.command","app":"h","actionId":"thumbs.stop","ear":{"text":"x"}})"
        "\n"
        R"({"v":1,"type":"widget.other","app":"h","actionId":"thumbs.stop"})"
        "\n"
        R"({"v":"1","type":"widget.command","app":"h","actionId":"thumbs.stop"})"
        "\n"
        R"({"v":1,"type":"widget.command","app":"h","actionId":"tab.hide"})"
        "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.size() == 2; }, waitMs));
    EXPECT_EQ(handled.back(), "tab.hide");
    EXPECT_TRUE(f.bridge.thumbsRunning()) << "no stop line was valid";
    EXPECT_TRUE(f.logged("HarborBridge: command action=tab.hide item=- rect=[]"));

    f.companion.write(R"({"v":1,"type":"widget.command","app":"h","actionId":"thumbs.stop","rect":[1,2.5,3,4]})"
                      "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bridge.thumbsRunning(); }, waitMs));
    EXPECT_TRUE(f.logged("rect=[1, 2.5, 3, 4]"));
    EXPECT_TRUE(f.bridge.connected());
}

TEST(HarborBridge, ClosingEitherWayDisconnectsAndStopsPictures) {
    Fixture f;
    f.connect();
    f.bridge.startThumbs();
    f.companion.hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bridge.connected(); }, waitMs));
    EXPECT_FALSE(f.bridge.thumbsRunning());
    EXPECT_EQ(f.bridge.send({.type = "widget.hello", .app = "a"}), false) << "nothing is queued";

    // A heartbeat reconnects to a companion that listens again.
    f.bridge.heartbeat();
    ASSERT_TRUE(f.companion.accept());
    EXPECT_TRUE(f.bridge.connected());

    // An unterminated line past the bound is not this protocol.
    const std::string flood(companion::WidgetLineSplitter::maxLineBytes / 8, 'x');
    // Twice the bound: more than the socket buffers can hold, so the bridge
    // has read past the bound by the time the last write went through.
    for (int i = 0; i < 16 && f.bridge.connected(); ++i) f.companion.write(flood);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.bridge.connected(); }, waitMs));
    EXPECT_TRUE(f.logged("bytes, disconnecting"));
}

TEST(HarborBridge, AnotherUsersListenerGetsNothing) {
    Fixture f;
    f.bridge.setExpectedPeerUidForTesting(::getuid() + 1);
    f.bridge.connectIfPossible();
    ASSERT_TRUE(f.companion.accept());
    EXPECT_FALSE(f.bridge.connected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.companion.closed(); }, waitMs));
    EXPECT_FALSE(f.companion.line()) << "not one line";
    EXPECT_TRUE(f.logged("HarborBridge: peer uid " + std::to_string(::getuid()) + " refused"));
}

TEST(HarborBridge, MissingSocketIsLoggedAndNothingElseHappens) {
    Fixture f;
    f.bridge.setSocketPathForTesting(f.folder.path() + "/absent.sock");
    f.bridge.connectIfPossible();
    EXPECT_FALSE(f.bridge.connected());
    EXPECT_TRUE(f.logged("HarborBridge: socket 不在"));
}

// The commands that need no window, and the replies they send: a Codex
// answer's one result line, nothing for text that is no answer or for typed
// text naming no pane, the cards again after every "tab.show", and the
// tab dismissed with and without the way back to the cards.
TEST(HarborBridge, CommandRepliesOnTheWire) {
    Fixture f;
    f.bridge.setCodexServicesForTesting({.candidates = [] { return std::vector<CodexStateBridge::Candidate>{}; }});
    f.connect();
    (void)f.companion.message();
    (void)f.companion.message();
    const auto command = [&](json fields) {
        fields["v"] = 1;
        fields["type"] = "widget.command";
        fields["app"] = "harborlight";
        f.companion.write(fields.dump() + "\n");
    };
    const json answer = {
        {"requestId", "q1"}, {"threadId", "T9"}, {"question", "?"}, {"options", json::array()}, {"answer", "yes"}};
    command({{"actionId", "codex.question.answer"}, {"text", answer.dump()}});
    const json result = f.companion.message();
    EXPECT_EQ(result["type"], "codex.question.result");
    EXPECT_EQ(result["app"], f.bridge.appID());
    EXPECT_EQ(json::parse(result["text"].get<std::string>()),
              json({{"requestId", "q1"}, {"accepted", false}, {"error", HarborCodexAnswers::noPaneError}}));

    // None of these answers: the next line is the cards of the "tab.show".
    command({{"actionId", "codex.question.answer"}, {"text", "{\"requestId\":\"q2\"}"}});
    command({{"actionId", "codex.question.answer"}});
    command({{"actionId", "input.text"}, {"itemId", "nope"}, {"text", "echo hi"}});
    command({{"actionId", "input.text"}, {"text", "echo hi"}});
    command({{"actionId", "input.text"}, {"itemId", "nope"}, {"text", ""}});
    command({{"actionId", "tab.show"}, {"itemId", "nope"}, {"rect", {200, 0, 640}}});
    json cards = f.companion.message();
    EXPECT_EQ(cards["type"], "widget.state");
    EXPECT_TRUE(cards.contains("sessions"));
    EXPECT_TRUE(f.logged("HarborBridge: command action=tab.show item=nope rect=[200, 0, 640]"));
    EXPECT_FALSE(f.logged("EmbeddedPresenter.show")) << "three numbers show nothing";

    // No window at all and no application to make one: nothing shown.
    command({{"actionId", "tab.show"}, {"rect", {200, 0, 640, 360}}});
    cards = f.companion.message();
    EXPECT_TRUE(cards.contains("sessions"));
    EXPECT_TRUE(f.logged("EmbeddedPresenter.show: controller なし"));

    f.bridge.promoteToWindow();
    json dismissed = f.companion.message();
    EXPECT_EQ(dismissed["type"], "widget.tabDismissed");
    EXPECT_FALSE(dismissed.contains("itemId"));
    f.bridge.notifyDismissed(true);
    dismissed = f.companion.message();
    EXPECT_EQ(dismissed["type"], "widget.tabDismissed");
    EXPECT_EQ(dismissed["itemId"], "cards");
    f.bridge.openTab();
    EXPECT_EQ(f.companion.message()["type"], "widget.openTab");
}

TEST(HarborBridge, BackgroundColourAsAnInteger) {
    EXPECT_EQ(HarborBridge::bgHex(QColor(0x1e, 0x1e, 0x2e)), 0x1E1E2E);
    EXPECT_EQ(HarborBridge::bgHex(QColor::fromRgbF(1, 0.5, 0)), 0xFF8000);
    EXPECT_EQ(HarborBridge::bgHex(QColor::fromHsv(0, 0, 0)), 0);
}

// The picture rules with a real window, on a clock the test steps: each pass
// either writes the pane's picture or leaves it, decided before it returns.
struct Pictures {
    using Clock = std::chrono::system_clock;
    test::TempFolder folder;
    AppDelegate delegate{*qApp, {QStringLiteral("tarnwick")}};
    HarborBridge bridge;
    Clock::time_point now = Clock::now();
    TerminalWindowController::Pane* pane = nullptr;
    std::string dir = folder.path() + "/thumbs";

    Pictures() : shell(qgetenv("SHELL")) {
        // A shell that prints its prompt once and nothing after.
        qputenv("SHELL", "/bin/sh");
        bridge.setThumbsDirForTesting(dir);
        bridge.setClockForTesting([this] { return now; });
        delegate.newWindow();
        pane = delegate.controllers().front()->sessions().front()->panes.front().get();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return TerminalPaneBody::viewOf(*pane)->lastOutputAt() != Clock::time_point{}; }, waitMs));
    }
    ~Pictures() {
        delegate.prepareToQuit();
        qputenv("SHELL", shell);
    }
    std::string file() const { return dir + "/" + pane->dragID() + ".png"; }
    // Whether one pass wrote a picture.
    bool pass() {
        QSignalSpy written(&bridge, &HarborBridge::thumbsWritten);
        bridge.captureThumbs();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return written.count() == 1;
    }
    // The screen cleared, then `text` as the pane's output, filling `rows`
    // rows with the cursor's.
    void show(const std::string& text, int rows) {
        TerminalPaneBody::viewOf(*pane)->feed(std::string("\x1b[2J\x1b[H") + text);
        // A pass leaves a busy parser's pane for later: the parser must be done too.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return thumbnailContentRows(*TerminalPaneBody::viewOf(*pane)) == rows &&
                       !TerminalPaneBody::viewOf(*pane)->isParserBusy();
            },
            waitMs));
        // What the output hooks note for output from the shell.
        TerminalPaneBody::viewOf(*pane)->setLastOutputAt(Clock::now());
    }
    QByteArray shell;
};

TEST(HarborBridgePictures, AnUnchangedPaneIsPicturedAgainAfterThirtySeconds) {
    Pictures f;
    f.show("one\r\n", 2);
    ASSERT_TRUE(f.pass()) << "the first pass pictures the pane";
    const struct {
        int afterSeconds;
        bool pictured;
    } steps[] = {{1, false}, {28, false}, {1, true}, {29, false}, {1, true}};
    int elapsed = 0;
    for (const auto& step : steps) {
        f.now += std::chrono::seconds(step.afterSeconds);
        elapsed += step.afterSeconds;
        EXPECT_EQ(f.pass(), step.pictured) << elapsed << " s after the first picture";
    }
    // New output is pictured at the next pass.
    f.show("one\r\ntwo\r\n", 3);
    f.now += std::chrono::seconds(1);
    EXPECT_TRUE(f.pass());
    // A picture removed behind the bridge's back is taken again.
    ASSERT_EQ(::unlink(f.file().c_str()), 0);
    EXPECT_TRUE(f.pass());
}

TEST(HarborBridgePictures, APaneLentOutIsNotPictured) {
    Pictures f;
    f.pane->terminal()->lendView("pane.shownInNotch");
    EXPECT_FALSE(f.pass());
    struct stat st {};
    EXPECT_NE(::stat(f.file().c_str(), &st), 0);
    f.pane->terminal()->returnView();
    EXPECT_TRUE(f.pass());
    EXPECT_EQ(::stat(f.file().c_str(), &st), 0);
}

TEST(HarborBridgePictures, TheContentBandIsDrawnAtTheTopOnTheWindowBackground) {
    Pictures f;
    // A pane background unlike the window's shows where the band ends.
    TerminalPaneBody::viewOf(*f.pane)->setNativeBackgroundColor(QColor(0x33, 0x66, 0x99));
    f.show("one\r\ntwo\r\nthree\r\n", 4);
    ASSERT_TRUE(f.pass());
    QImage picture(QString::fromStdString(f.file()));
    ASSERT_FALSE(picture.isNull());
    const auto cell = TerminalPaneBody::viewOf(*f.pane)->cellDimension();
    ASSERT_TRUE(cell);
    EXPECT_EQ(picture.size(), TerminalPaneBody::viewOf(*f.pane)->size());
    const int band = static_cast<int>(cell->height() * 4);
    const int x = picture.width() - 2;
    EXPECT_EQ(picture.pixelColor(x, band - 2).rgb(), QColor(0x33, 0x66, 0x99).rgb()) << "inside the band";
    EXPECT_EQ(picture.pixelColor(x, band + 2).rgb(), CanvasView::background.rgb()) << "below the band";
    EXPECT_EQ(picture.pixelColor(x, picture.height() - 1).rgb(), CanvasView::background.rgb());
}

TEST(HarborBridgePictures, OldPicturesOfClosedPanesGoAtTheFirstStart) {
    Pictures f;
    const auto age = [&](const std::string& name, std::chrono::hours hours) {
        const std::string path = f.folder.write("thumbs/" + name, "png");
        const auto seconds = Pictures::Clock::to_time_t(f.now - hours);
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    };
    const std::string old = age("closed-old.png", std::chrono::hours(73));
    const std::string young = age("closed-young.png", std::chrono::hours(71));
    const std::string own = age(f.pane->dragID() + ".png", std::chrono::hours(100));
    const std::string other = age("notes.txt", std::chrono::hours(100));
    f.bridge.startThumbs();
    f.bridge.stopThumbs();
    const auto exists = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    };
    EXPECT_FALSE(exists(old));
    EXPECT_TRUE(exists(young));
    EXPECT_TRUE(exists(own)) << "a live pane's picture stays";
    EXPECT_TRUE(exists(other)) << "only pictures go";
    // Later starts in the same run leave older files alone.
    const std::string later = age("closed-later.png", std::chrono::hours(80));
    f.bridge.startThumbs();
    f.bridge.stopThumbs();
    EXPECT_TRUE(exists(later));
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace
}  // namespace tarnwick
