#pragma once
// The application's client of the notch companion's socket: while the
// companion runs, the application declares its tab (with its drawn icon),
// keeps one card per pane current and, between the companion's
// "thumbs.start" and "thumbs.stop", keeps a picture of every pane on disk.
// A heartbeat every 6 s reconnects; nothing is queued while disconnected.
// The listener must belong to our own user: the cards tell about every pane
// and the companion's commands reach the panes. Main thread.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "Tarnwick/Core/Companion/WidgetProtocol.h"
#include "Tarnwick/UI/Companion/HarborCodexAnswers.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

class TerminalWindowController;

class HarborBridge : public QObject {
    Q_OBJECT
public:
    static constexpr int heartbeatMs = 6000;
    static constexpr int thumbsIntervalMs = 1000;
    // How long a line may wait for the companion to read before the bridge
    // gives up on it: the main thread never waits longer.
    static constexpr int writeWaitMs = 250;
    static constexpr std::size_t readChunkBytes = 4096;
    // An unchanged pane is pictured again after this long.
    static constexpr std::chrono::seconds thumbRefresh{30};
    // Pictures of closed panes older than this go at the first start.
    static constexpr std::chrono::hours orphanAge{72};
    static constexpr const char* defaultAppID = "dev.tarnwick.app";

    static HarborBridge& shared();
    explicit HarborBridge(QObject* parent = nullptr);
    ~HarborBridge() override;

    // Connects and starts the heartbeat (never stopped).
    void start();
    void connectIfPossible();
    void heartbeat();
    // The tab, then the card list.
    void declare();
    // The card list; nothing while disconnected.
    void declareSessions();
    // One line; a failed write disconnects. False when nothing was written.
    bool send(const companion::WidgetMessage& message);
    void disconnect();
    // One "widget.command" from the companion (HarborBridgeCommands.cpp).
    void handle(const companion::WidgetMessage& message);

    // The window leaves the screen at the companion's next "tab.show";
    // nothing while disconnected.
    void stowToNotch(TerminalWindowController& controller);
    // Asks the companion to open the application's tab.
    void openTab();
    // Tells the companion the tab is dismissed, then brings the notch pane
    // back into its window.
    void promoteToWindow();
    // "widget.tabDismissed", with itemId "cards" when going back to them.
    void notifyDismissed(bool backToCards);
    HarborCodexAnswers& codexAnswers();

    void startThumbs();
    void stopThumbs();
    void cleanOrphanThumbs();
    void captureThumbs();

    bool connected() const { return static_cast<bool>(fd_); }
    bool thumbsRunning() const { return thumbsTimer_ != nullptr; }
    int lastDeclaredSessionCount() const { return lastDeclaredSessionCount_; }
    const std::string& sourceEpoch() const { return sourceEpoch_; }
    const std::string& appID() const { return appID_; }
    std::string socketPath() const;
    // "<cache>/tarnwick/harbor-thumbs", made 0700 on first use.
    static std::string thumbsDir();
    // 0xRRGGBB of a colour in sRGB.
    static std::int64_t bgHex(const QColor& color);
    // The message a "widget.state" tab line carries.
    static companion::WidgetTab tabDeclaration();

    // Seams for tests: the socket path (else the companion's), the uid the
    // listener must have (else ours), the cards (else the live panes'),
    // and the clock of the picture rules.
    void setSocketPathForTesting(std::optional<std::string> path) { socketPathOverride_ = std::move(path); }
    void setExpectedPeerUidForTesting(uid_t uid) { expectedUid_ = uid; }
    using CardSource = std::function<std::vector<companion::WidgetSession>()>;
    void setCardSourceForTesting(CardSource source) { cardSource_ = std::move(source); }
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    void setClockForTesting(Clock clock) { clock_ = std::move(clock); }
    void setThumbsDirForTesting(std::optional<std::string> dir) { thumbsDirOverride_ = std::move(dir); }
    // Services of the Codex answers (made on first use); empty members
    // take the application's own.
    void setCodexServicesForTesting(HarborCodexAnswers::Services services) { codexServices_ = std::move(services); }

Q_SIGNALS:
    // After every line sent or command handled; tests wait on it.
    void lineSent(const QString& type);
    void commandHandled(const QString& actionId);
    void thumbsWritten();

private:
    friend class HarborThumbs;
    void readable();
    void consume(std::string_view chunk);
    bool writeAll(const std::string& line);
    std::vector<companion::WidgetSession> cards();
    std::string currentThumbsDir() const;
    void showTab(const companion::WidgetMessage& message);
    void newSession();
    void openSettings();
    void inputText(const companion::WidgetMessage& message);
    std::chrono::system_clock::time_point now() const { return clock_ ? clock_() : std::chrono::system_clock::now(); }

    base::UniqueFd fd_;
    QPointer<QSocketNotifier> reader_;
    companion::WidgetLineSplitter readBuffer_;
    QPointer<QTimer> retryTimer_;
    std::string appID_ = defaultAppID;
    std::string sourceEpoch_;
    QPointer<QTimer> thumbsTimer_;
    int lastDeclaredSessionCount_ = -1;
    bool cleanedThumbs_ = false;
    struct Shot {
        std::string stamp;
        std::chrono::system_clock::time_point at;
    };
    std::map<std::string, Shot> lastShotStamps_;
    bool observerRegistered_ = false;

    std::optional<std::string> socketPathOverride_;
    std::optional<uid_t> expectedUid_;
    CardSource cardSource_;
    Clock clock_;
    std::optional<std::string> thumbsDirOverride_;
    HarborCodexAnswers::Services codexServices_;
    std::unique_ptr<HarborCodexAnswers> codexAnswers_;
};

}  // namespace tarnwick
