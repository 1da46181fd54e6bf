#pragma once
// The one view of an agent status sprite: a fixed square that shows one
// agent kind's sprite (or the application's own without a kind) in one
// state. Frames are rendered once per kind, state, side, scale and
// appearance into a process-wide cache and shared by every view. Looping
// sprites follow the absolute media clock, so every view of the same sprite
// shows the same frame at the same moment; one-shot sprites play from their
// state's `since`. One process-wide ticker wakes at the next frame boundary
// of any visible animating view and repaints only views whose frame changed;
// hidden views and views out of a window hold no animation.
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

namespace tarnwick {

class AgentDotSpriteView : public QWidget {
    Q_OBJECT
public:
    using Provider = std::function<AgentSpriteState()>;

    // The first state: `initial`, else the provider's, else "logo". The
    // first apply writes no log line.
    AgentDotSpriteView(std::optional<AgentKind> kind, double side, Provider provider = {},
                       std::optional<AgentSpriteState> initial = std::nullopt, QWidget* parent = nullptr);
    ~AgentDotSpriteView() override;

    // Nothing happens for the state already shown; otherwise the sprite is
    // chosen again and the view rebuilt.
    void apply(const AgentSpriteState& next);

    // "kind", "key", "label", "providerKey", "sinceAge", "live", "inWindow",
    // "hidden", "animating", "host", "side".
    nlohmann::json debugInfo() const;

    // Where a view sits, from its ancestors' class names: "tree", "sidebar",
    // "header", "notch" or "?".
    static std::string hostTag(const QWidget* view);
    // The table key shown for a state key: agents show their logo for
    // "idle", "background", "waiting", "inactive" and "ended".
    static std::string displayKey(const std::string& key, bool cloud);
    // One frame as a p × p image (p = side × scale rounded), its device
    // pixel ratio set to `scale`. Null when the image cannot be made.
    static QImage render(const std::vector<std::string>& rows, std::optional<AgentKind> kind, int phase, double side,
                         double scale, bool light);
    struct Rgb {
        double red = 1, green = 1, blue = 1;
    };
    // Gemini's ring colour of a dot: seven hues around the centre, the
    // centre dot its own.
    static Rgb ringHue(int x, int y, int phase);
    // The sprite a view of `kind` shows for `key`: the display key's entry,
    // else the table's "running"; null when neither is there.
    static const DotSprite* spriteFor(std::optional<AgentKind> kind, const std::string& key);
    // "claude|running|14.0|2.0|D".
    static std::string cacheKey(std::optional<AgentKind> kind, const std::string& displayKey, double side, double scale,
                                bool light);

    // A short tag of the creator ("hdr:1a2b3c4d"), for logs and diagnostics.
    std::optional<std::string> debugLabel;

    std::optional<AgentKind> kind() const { return kind_; }
    double side() const { return side_; }
    const Provider& provider() const { return provider_; }
    const AgentSpriteState& state() const { return state_; }
    const DotSprite* sprite() const { return sprite_ ? &*sprite_ : nullptr; }
    bool inWindow() const;
    bool animating() const { return animating_; }
    // The frame index shown, -1 before any frame rendered.
    int shownFrame() const { return shown_; }
    const std::vector<QImage>& frames() const { return frames_; }
    const std::string& framesKey() const { return framesKey_; }
    int rebuildCount() const { return rebuilds_; }

    QSize sizeHint() const override;

    // The ticker's side: move to the frame of media time `now` (repainting
    // when it changed); the next frame boundary after `now`, if animating.
    void advance(double now);
    std::optional<double> nextBoundary(double now) const;
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void syncRegistration();
    double scale() const;
    bool light() const;

    std::optional<AgentKind> kind_;
    double side_;
    Provider provider_;
    AgentSpriteState state_{"", std::nullopt};
    std::optional<DotSprite> sprite_;
    bool registered_ = false;

    std::vector<QImage> frames_;
    std::string framesKey_;
    int shown_ = -1;
    bool animating_ = false;
    // Media time at which a playing one-shot sprite began.
    double onceOrigin_ = 0;
    int rebuilds_ = 0;
};

// The registry of the sprite views shown in a window, the ticker, the
// reduce-motion switch and the test driver's listing. Main thread.
class AgentSpriteSync {
public:
    AgentSpriteSync() = delete;

    // Every registered view with a provider applies its provider's state.
    static void poke();
    // The registered views' `debugInfo`, in registration order.
    static nlohmann::json debugSnapshot();
    static const std::vector<AgentDotSpriteView*>& views();

    // Seconds of CLOCK_MONOTONIC, or the injected clock (nullptr restores).
    static double mediaClock();
    static void setMediaClock(std::function<double()> clock);

    // With reduce motion every view shows its still frame; a change rebuilds
    // every registered view at once.
    static bool reduceMotion();
    static void setReduceMotion(bool on);
    // Reads the desktop's "enable-animations" from the settings portal and
    // follows its changes; without a portal motion stays on.
    static void followDesktopSettings();
    static void portalSettingChanged(const QString& group, const QString& key, const QVariant& value);

    // The ticker: running only while a registered view animates.
    static bool tickerActive();
    static int ticks();
    // One ticker pass now (the timer calls it; tests with an injected clock
    // call it directly).
    static void tick();
    // Called after each ticker pass (the sprite tool prints a line there).
    static void setTickObserver(std::function<void()> observer);

    // The view's side of the registry and the ticker.
    static void enter(AgentDotSpriteView* view);
    static void leave(AgentDotSpriteView* view);
    static void schedule();
};

// Follows the portal's SettingChanged signal for the sync.
class AgentSpritePortal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The portal's value of "enable-animations", when it answers.
    std::optional<bool> start();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

}  // namespace tarnwick
