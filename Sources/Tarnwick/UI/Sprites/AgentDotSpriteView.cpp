/*
 * Draws small agent animations on a grid of 7 by 7 dots and turns them all with one shared timer.
 * A state's key picks a sprite, rebuild() takes its rendered frames from a cache and works out
 * which one is due, and painting only copies that image. Views visible in a window sit in one
 * registry; each tick advances them, then arms the timer for the earliest next frame change, or
 * stops it when nothing moves. Frames follow from the clock, not from counted ticks, so a late
 * tick skips frames instead of slowing the animation.
 */
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include <QCache>
#include <QColorSpace>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Suggest/LocalAgentNL.h"
#include "Tarnwick/UI/Sprites/AgentIconSprites.h"

namespace tarnwick {

namespace {

// --- Frame cache

// Rendered frames of one sprite in frame order.
struct FrameEntry {
    std::vector<QImage> frames;
};

// Bounded by image bytes, not count; a dropped entry is simply drawn again.
constexpr qsizetype frameCacheBytes = 8 * 1024 * 1024;

// The limit is in the unit of the cost given to insert(), which rebuild() counts in image bytes.
// The least recently used entries go first.
QCache<QString, FrameEntry>& frameCache() {
    static QCache<QString, FrameEntry> cache(frameCacheBytes);
    return cache;
}

std::string kindName(std::optional<AgentKind> kind) {
    return kind ? std::string(agentKindName(*kind)) : std::string("cloud");
}

// The shortest text that reads back to the same double, with a digit after
// the point: 14 → "14.0", 2.5 → "2.5".
std::string shortestDecimal(double value) {
    // to_chars writes no terminating zero, so the string is built from the range it returns.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0.0";
    std::string text(buffer, end);
    // The "n" catches "inf" and "nan", the "e" an exponent; neither gets a ".0".
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

double roundHalfAway(double v) { return std::round(v); }

// Shades an agent colour for a light background.
double lightComponent(double v) { return roundHalfAway(v * 255 * 0.65) / 255; }

// The switch has no default, so a compiler can point out a kind added later; the last return
// covers a value outside the enumerators.
const std::map<std::string, DotSprite>& tableFor(std::optional<AgentKind> kind) {
    if (!kind) return TarnwickSprite::table();
    switch (*kind) {
        case AgentKind::claude: return AgentIconSprites::claude();
        case AgentKind::codex: return AgentIconSprites::codex();
        case AgentKind::gemini: return AgentIconSprites::gemini();
    }
    return AgentIconSprites::claude();
}

// --- The registry and the ticker

struct SyncState {
    // Not owned: a registered view takes itself out in its destructor.
    std::vector<AgentDotSpriteView*> views;
    // Empty while the monotonic clock is in use.
    std::function<double()> clock;
    bool reduceMotion = false;
    // Null until ticker() is first called, which tickerActive() and schedule() rely on to ask
    // without making one.
    QTimer* timer = nullptr;
    int ticks = 0;
    std::function<void()> tickObserver;
    AgentSpritePortal* portal = nullptr;
    bool observesPresentation = false;
};

SyncState& sync() {
    static SyncState state;
    return state;
}

// Single-shot, because the wait differs from tick to tick and schedule() sets it anew. Qt's coarse
// timers may be off by five percent, which would show as uneven frames.
QTimer& ticker() {
    SyncState& s = sync();
    if (!s.timer) {
        s.timer = new QTimer();
        s.timer->setSingleShot(true);
        s.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(s.timer, &QTimer::timeout, [] { AgentSpriteSync::tick(); });
    }
    return *s.timer;
}

// Setting the system date does not move this clock, so running animations do not jump with it.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Wall clock time, so the result is negative when `since` lies ahead of now; rebuild() clamps that
// to 0.
double secondsSince(const AgentSpriteState::Time& since) {
    return std::chrono::duration<double>(std::chrono::system_clock::now() - since).count();
}

}  // namespace

// --- The view

AgentDotSpriteView::AgentDotSpriteView(std::optional<AgentKind> kind, double side, Provider provider,
                                       std::optional<AgentSpriteState> initial, QWidget* parent)
    : QWidget(parent), kind_(kind), side_(side), provider_(std::move(provider)) {
    // Rounded up so a fractional side is not clipped: 17.5 makes a widget of 18 by 18.
    const int whole = static_cast<int>(std::ceil(side_));
    setFixedSize(whole, whole);
    setAttribute(Qt::WA_TranslucentBackground);
    // A given state wins over the provider, which is then first asked when the view enters the
    // registry or is poked.
    if (initial)
        apply(*initial);
    else if (provider_)
        apply(provider_());
    else
        apply(AgentSpriteState("logo"));
}

// The registry holds raw pointers; a view that stayed in it would be called by the next tick after
// its memory is gone.
AgentDotSpriteView::~AgentDotSpriteView() {
    if (registered_) AgentSpriteSync::leave(this);
}

QSize AgentDotSpriteView::sizeHint() const {
    const int whole = static_cast<int>(std::ceil(side_));
    return {whole, whole};
}

// For an agent, five resting states share the logo picture and so also one cache entry. Without a
// kind each key is looked up as it stands.
std::string AgentDotSpriteView::displayKey(const std::string& key, bool cloud) {
    if (cloud) return key;
    if (key == "idle" || key == "background" || key == "waiting" || key == "inactive" || key == "ended") return "logo";
    return key;
}

void AgentDotSpriteView::apply(const AgentSpriteState& next) {
    // A poke that brings the same state costs no rebuild. The sprite test lets a view without one
    // through, such as on its first call.
    if (next == state_ && sprite_) return;
    // Only a change of key is logged, not a new start time, and not the first state, which follows
    // an empty key.
    if (!state_.key.empty() && state_.key != next.key) {
        std::string line = "sprite[" + kindName(kind_) + "] " + state_.key + " \u2192 " + next.key + " " +
                           (provider_ ? "live" : "value") + " host=" + hostTag(this) +
                           " win=" + (inWindow() ? "true" : "false");
        if (debugLabel) line += " label=" + *debugLabel;
        TWDebugLog::log(line);
    }
    // Stored before the lookup and rebuild(), which both read it.
    state_ = next;
    if (const DotSprite* chosen = spriteFor(kind_, state_.key))
        sprite_ = *chosen;
    else
        sprite_.reset();
    rebuild();
}

// A key the table lacks falls back to "running"; null when that is missing too. The pointer leads
// into the table, and apply() copies what it finds.
const DotSprite* AgentDotSpriteView::spriteFor(std::optional<AgentKind> kind, const std::string& key) {
    const auto& table = tableFor(kind);
    auto it = table.find(displayKey(key, !kind));
    if (it == table.end()) it = table.find("running");
    return it == table.end() ? nullptr : &it->second;
}

// A view without a parent is its own window() and counts as outside, as does one whose top-level
// widget has no native window yet.
bool AgentDotSpriteView::inWindow() const {
    const QWidget* top = window();
    return top != this && top->windowHandle() != nullptr;
}

// Outside a window there is no screen to ask, so 2 is assumed until the rebuild on entering one
// reads the real ratio.
double AgentDotSpriteView::scale() const {
    if (!inWindow()) return 2;
    return window()->windowHandle()->devicePixelRatio();
}

bool AgentDotSpriteView::light() const { return palette().color(QPalette::Window).lightnessF() > 0.5; }

// Names whatever changes the pixels, for example "cloud|running|14.0|2.0|D". A new input to
// render() must be added here, or views would be handed each other's frames.
std::string AgentDotSpriteView::cacheKey(std::optional<AgentKind> kind, const std::string& displayKey, double side,
                                         double scale, bool light) {
    return kindName(kind) + "|" + displayKey + "|" + shortestDecimal(side) + "|" + shortestDecimal(scale) + "|" +
           (light ? "L" : "D");
}

void AgentDotSpriteView::rebuild() {
    ++rebuilds_;
    // With no sprite the old frames stay up, and advance() and nextBoundary() treat the view as
    // still.
    if (!sprite_) return;
    const double s = scale();
    const bool isLight = light();
    const std::string key = cacheKey(kind_, displayKey(state_.key, !kind_), side_, s, isLight);
    const QString cacheName = QString::fromStdString(key);
    std::vector<QImage> images;
    // Copying the list is cheap, since QImage shares its pixels, and it keeps the frames alive
    // when the cache drops the entry.
    if (FrameEntry* entry = frameCache().object(cacheName)) {
        images = entry->frames;
    } else {
        for (std::size_t i = 0; i < sprite_->frames.size(); ++i) {
            // The hue phase grows with the frame number, so a colour ring turns while the sprite
            // plays; render() uses it for gemini alone.
            QImage image = render(sprite_->frames[i], kind_, sprite_->hueStep * static_cast<int>(i), side_, s, isLight);
            if (!image.isNull()) images.push_back(image);
        }
        qsizetype cost = 0;
        for (const QImage& image : images) cost += image.bytesPerLine() * image.height();
        // The cache owns the entry and deletes it at once if its cost exceeds the whole limit, so
        // the code below reads `images`, not the entry.
        frameCache().insert(cacheName, new FrameEntry{images}, cost);
    }
    if (images.empty()) return;  // keeps what it showed
    frames_ = std::move(images);
    framesKey_ = key;

    // A state with no start time, or one that lies in the future, counts as starting now.
    double elapsed = 0;
    if (state_.since) elapsed = std::max(0.0, secondsSince(*state_.since));
    if (!std::isfinite(elapsed)) elapsed = 0;
    const bool hidden = !inWindow() || !isVisible();
    const double media = AgentSpriteSync::mediaClock();
    const int n = static_cast<int>(frames_.size());
    // 12 frames at 6 a second last 2 seconds. A rate of 0 gives 0, so such a one-shot never starts
    // moving.
    const double duration = sprite_->fps > 0 ? n / sprite_->fps : 0;
    const bool reduce = AgentSpriteSync::reduceMotion();
    // A one-shot that began longer ago than it lasts is not played again, so showing an old state
    // does not repeat its animation.
    animating_ = !reduce && n != 1 && !hidden && (sprite_->loops || elapsed < duration);
    // Moves the start from wall clock to media clock: at media time 100 with an age of 0.5 it is
    // 99.5, and at 100.25 advance() finds 0.75 elapsed.
    onceOrigin_ = media - elapsed;
    int index = 0;
    // With reduced motion the sprite's chosen still frame stands for the whole animation, held
    // within the frames there are.
    if (reduce)
        index = std::min(n - 1, std::max(0, sprite_->still));
    else if (sprite_->loops)
        index = AgentSpriteClock::loopFrame(*sprite_, media);
    else
        index = AgentSpriteClock::onceFrame(*sprite_, elapsed);
    shown_ = std::clamp(index, 0, n - 1);
    update();
    // This view's next frame change may now come before the one the timer waits for, or may be
    // gone.
    AgentSpriteSync::schedule();
}

// Called on each tick for every registered view, whoever's frame is due; it repaints only when its
// own index changed.
void AgentDotSpriteView::advance(double now) {
    if (!animating_ || !sprite_ || frames_.empty()) return;
    const int n = static_cast<int>(frames_.size());
    int index = 0;
    if (sprite_->loops) {
        index = AgentSpriteClock::loopFrame(*sprite_, now);
    } else {
        const double elapsed = now - onceOrigin_;
        index = AgentSpriteClock::onceFrame(*sprite_, elapsed);
        // The last index is still applied below; from then on nextBoundary() asks for no more
        // ticks.
        if (!(elapsed < n / sprite_->fps)) animating_ = false;  // played out: holds its last frame
    }
    index = std::clamp(index, 0, n - 1);
    if (index == shown_) return;
    shown_ = index;
    update();
}

// The media time of the next frame change after `now`. At 4 frames a second from 0, 1.3 gives
// floor(5.2) + 1 = 6, so 1.5, while 1.5 itself gives 1.75. Loops count from the clock's zero,
// which keeps equal sprites in step; one-shots count from their own start.
std::optional<double> AgentDotSpriteView::nextBoundary(double now) const {
    if (!animating_ || !sprite_ || !(sprite_->fps > 0) || !std::isfinite(now)) return std::nullopt;
    const double fps = sprite_->fps;
    const double origin = sprite_->loops ? 0 : onceOrigin_;
    return origin + (std::floor((now - origin) * fps) + 1) / fps;
}

// The image carries its device pixel ratio, so it is drawn at the view's side in points, not at
// its size in pixels.
void AgentDotSpriteView::paintEvent(QPaintEvent*) {
    if (shown_ < 0 || shown_ >= static_cast<int>(frames_.size())) return;
    QPainter p(this);
    p.drawImage(QPointF(0, 0), frames_[static_cast<std::size_t>(shown_)]);
}

// Keeps registered_ equal to being visible in a window. It rebuilds even when that did not change,
// because a new parent can bring another scale or palette.
void AgentDotSpriteView::syncRegistration() {
    const bool want = inWindow() && isVisible();
    if (want == registered_) {
        rebuild();
        return;
    }
    // Set before the provider runs: if that hides or reparents this view, the nested call must
    // find the new value.
    registered_ = want;
    if (want) {
        AgentSpriteSync::enter(this);
        // Pokes do not reach a view outside the registry, so it catches up here.
        if (provider_) apply(provider_());
    } else {
        AgentSpriteSync::leave(this);
    }
    // After leaving, this is what turns animating_ off.
    rebuild();
}

void AgentDotSpriteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncRegistration();
}

void AgentDotSpriteView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncRegistration();
}

// A new palette can switch between light and dark, which selects other cached frames.
void AgentDotSpriteView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) rebuild();
}

// The base class goes first. A move to another screen can change the pixel ratio, so the frames
// are fetched again for the new scale.
bool AgentDotSpriteView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::ParentChange: syncRegistration(); break;
        case QEvent::ScreenChangeInternal: rebuild(); break;
        default: break;
    }
    return handled;
}

// The nearest ancestor with a known piece in its class name decides. A class without Q_OBJECT
// reports its base class's name here. Gives "?" when none matches or the view is null.
std::string AgentDotSpriteView::hostTag(const QWidget* view) {
    for (const QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        const std::string_view name = w->metaObject()->className();
        if (name.find("HostingView") != std::string_view::npos || name.find("TreeCanvas") != std::string_view::npos)
            return "tree";
        if (name.find("TableRowView") != std::string_view::npos ||
            name.find("TableCellView") != std::string_view::npos || name.find("Sidebar") != std::string_view::npos)
            return "sidebar";
        if (name.find("PaneHeaderView") != std::string_view::npos) return "header";
        if (name.find("Notch") != std::string_view::npos) return "notch";
    }
    return "?";
}

// Asks the provider afresh, so "key" and "providerKey" differ when the view has not yet taken up a
// change.
nlohmann::json AgentDotSpriteView::debugInfo() const {
    using nlohmann::json;
    json info = {{"kind", kindName(kind_)},
                 {"key", state_.key},
                 {"label", debugLabel ? json(*debugLabel) : json(nullptr)},
                 {"providerKey", provider_ ? json(provider_().key) : json(nullptr)},
                 {"sinceAge", state_.since ? json(secondsSince(*state_.since)) : json(nullptr)},
                 {"live", static_cast<bool>(provider_)},
                 {"inWindow", inWindow()},
                 {"hidden", !isVisible()},
                 {"animating", animating_},
                 {"host", hostTag(this)},
                 {"side", side_}};
    return info;
}

// Spreads seven colours clockwise from the top around the centre dot at 3,3. With phase 0 the dot
// at 3,0 gets index 0 and the one at 6,3 a quarter turn, 1.75, rounded to 2. The centre has no
// angle and takes phase + 3.
AgentDotSpriteView::Rgb AgentDotSpriteView::ringHue(int x, int y, int phase) {
    static constexpr std::array<const char*, 7> palette = {"#7ab6ff", "#9d9bf0", "#c986ea", "#ff7a96",
                                                           "#ffa726", "#ffd633", "#4cd964"};
    long index = phase + 3;
    if (x != 3 || y != 3) {
        double a = std::atan2(static_cast<double>(x - 3), -static_cast<double>(y - 3)) / (2 * std::numbers::pi);
        if (a < 0) a += 1;
        index = phase + std::lround(a * 7);
    }
    // An angle just short of a full turn rounds to 7 and wraps to 0. The remainder keeps the sign
    // of a negative phase, so 7 is added.
    index %= 7;
    if (index < 0) index += 7;
    const std::string_view hex = palette[static_cast<std::size_t>(index)];
    unsigned value = 0xFFFFFF;
    const auto digits = hex.substr(1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value, 16).ec != std::errc()) value = 0xFFFFFF;
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

QImage AgentDotSpriteView::render(const std::vector<std::string>& rows, std::optional<AgentKind> kind, int phase,
                                  double side, double scale, bool light) {
    if (!std::isfinite(side) || !std::isfinite(scale) || side <= 0 || scale <= 0) return {};
    int p = static_cast<int>(roundHalfAway(side * scale));
    // An image of 0 pixels would be null, so the tiniest sizes still get one pixel.
    if (p < 2) p = 1;
    QImage image(p, p, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // From here on coordinates are in points: a side of 14 at scale 2 fills 28 pixels.
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    const double cell = side / 7;
    // Small sprites have no room for gaps. A side of 14 gives cells of 2 and no gap, 28 gives
    // cells of 4 with dots of 3, and 42 gives cells of 6 with dots of 4.
    const double gap = cell >= 6 ? 2 : cell >= 4 ? 1 : 0;
    const double dot = cell - gap;
    // Half the gap goes before the first dot, which centres the grid.
    const double offset = gap / 2;
    // Rounding starts at dots of 4, and only without a kind; the others stay plain squares.
    const bool rounded = !kind && dot >= 4;
    const double radius = std::max(roundHalfAway(dot * 0.28), 1.0);
    if (rounded) painter.setRenderHint(QPainter::Antialiasing);
    const auto& alphabet = kind ? AgentIconSprites::opacity() : AgentSprite::opacity();
    // Rows and columns past the seventh are ignored; missing ones stay transparent.
    for (std::size_t r = 0; r < rows.size() && r < 7; ++r) {
        for (std::size_t c = 0; c < rows[r].size() && c < 7; ++c) {
            const char ch = rows[r][c];
            if (ch == '.') continue;
            QColor colour;
            if (ch == 'o' && !kind) {
                colour = QColor::fromRgbF(1, 1, 1, 0.92f);
            } else if (ch == 'o') {
                colour = light ? QColor(37, 50, 43) : QColor(Qt::white);
            } else {
                // A letter with no entry is drawn opaque.
                const auto found = alphabet.find(ch);
                const double opacity = found == alphabet.end() ? 1.0 : found->second;
                Rgb rgb{74 / 255.0, 163 / 255.0, 1.0};
                if (kind == AgentKind::claude) rgb = {1.0, 138 / 255.0, 92 / 255.0};
                if (kind == AgentKind::codex) rgb = {122 / 255.0, 182 / 255.0, 1.0};
                if (kind == AgentKind::gemini) rgb = ringHue(static_cast<int>(c), static_cast<int>(r), phase);
                // Darkens the colour but not the opacity: a full component of 1.0 becomes 166/255.
                if (light) rgb = {lightComponent(rgb.red), lightComponent(rgb.green), lightComponent(rgb.blue)};
                colour = QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                                          static_cast<float>(rgb.blue), static_cast<float>(opacity));
            }
            const QRectF square(offset + cell * static_cast<double>(c), offset + cell * static_cast<double>(r), dot,
                                dot);
            if (rounded) {
                QPainterPath path;
                path.setFillRule(Qt::WindingFill);
                path.addRoundedRect(square, radius, radius);
                painter.fillPath(path, colour);
            } else {
                painter.fillRect(square, colour);
            }
        }
    }
    painter.end();
    // Set only after drawing: a painter would apply the ratio itself, on top of the scale() above,
    // and draw everything too large.
    image.setDevicePixelRatio(scale);
    return image;
}

// --- The registry

const std::vector<AgentDotSpriteView*>& AgentSpriteSync::views() { return sync().views; }

// Entering twice adds nothing. The timer is not armed here; the rebuild() that follows in
// syncRegistration() does that.
void AgentSpriteSync::enter(AgentDotSpriteView* view) {
    // The prompt bar's sprite follows the local agent's run: its provider
    // reads the presentation, and only a poke makes it read again.
    if (!sync().observesPresentation) {
        sync().observesPresentation = true;
        QObject::connect(&LocalAgentNL::shared(), &LocalAgentNL::presentationDidChange, &LocalAgentNL::shared(),
                         [] { poke(); });
    }
    auto& views = sync().views;
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
}

void AgentSpriteSync::leave(AgentDotSpriteView* view) {
    auto& views = sync().views;
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    // The view that left may have been the one the timer was waiting for.
    schedule();
}

void AgentSpriteSync::poke() {
    // A provider may reparent or hide views: walk a copy.
    const auto views = sync().views;
    for (AgentDotSpriteView* view : views) {
        // An earlier provider may have taken this view out or destroyed it, so the pointer is only
        // compared until it is found in the registry.
        if (std::find(sync().views.begin(), sync().views.end(), view) == sync().views.end()) continue;
        if (view->provider()) view->apply(view->provider()());
    }
}

nlohmann::json AgentSpriteSync::debugSnapshot() {
    nlohmann::json list = nlohmann::json::array();
    for (const AgentDotSpriteView* view : sync().views) list.push_back(view->debugInfo());
    return list;
}

double AgentSpriteSync::mediaClock() { return sync().clock ? sync().clock() : monotonicSeconds(); }

// An empty function brings the monotonic clock back.
void AgentSpriteSync::setMediaClock(std::function<double()> clock) { sync().clock = std::move(clock); }

bool AgentSpriteSync::reduceMotion() { return sync().reduceMotion; }

// Reaches the registered views only; the others read the setting when they rebuild on entering.
void AgentSpriteSync::setReduceMotion(bool on) {
    if (sync().reduceMotion == on) return;
    sync().reduceMotion = on;
    TWDebugLog::log(std::string("sprite: reduce motion ") + (on ? "on" : "off"));
    const auto views = sync().views;
    for (AgentDotSpriteView* view : views) view->rebuild();
    schedule();
}

bool AgentSpriteSync::tickerActive() { return sync().timer && sync().timer->isActive(); }

int AgentSpriteSync::ticks() { return sync().ticks; }

void AgentSpriteSync::setTickObserver(std::function<void()> observer) { sync().tickObserver = std::move(observer); }

void AgentSpriteSync::tick() {
    ++sync().ticks;
    // Read once, so views that are due together turn together.
    const double now = mediaClock();
    // Walks the registry itself, which works because advance() does no more than request a repaint
    // and never enters or leaves.
    for (AgentDotSpriteView* view : sync().views) view->advance(now);
    if (sync().tickObserver) sync().tickObserver();
    schedule();
}

void AgentSpriteSync::schedule() {
    const double now = mediaClock();
    std::optional<double> earliest;
    for (const AgentDotSpriteView* view : sync().views)
        if (auto next = view->nextBoundary(now); next && (!earliest || *next < *earliest)) earliest = next;
    if (!earliest) {
        // With nothing moving the timer stops, and the next rebuild() of a moving view starts it
        // again.
        if (sync().timer) sync().timer->stop();
        return;
    }
    // A millisecond past the boundary, so the frame has turned when it fires.
    const double ms = std::ceil((*earliest - now) * 1000) + 1;
    // Starting a running timer replaces its wait, so repeated calls do not pile up. A boundary
    // 120.4 ms away gives 122. A wait cut to the one minute limit only costs a tick that changes
    // nothing and schedules again.
    ticker().start(static_cast<int>(std::clamp(ms, 1.0, 60'000.0)));
}

// --- Reduce motion from the desktop

namespace {
constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* interfaceGroup = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

// Empty for a value that is not a boolean, which leaves the current setting alone.
std::optional<bool> animationsEnabled(const QVariant& value) {
    const QVariant plain = portalSettingValue(value);
    if (plain.typeId() != QMetaType::Bool) return std::nullopt;
    return plain.toBool();
}
}  // namespace

// Reads the setting once, waiting for the answer, and subscribes to later changes. Empty when
// there is no session bus, no valid reply or no boolean in it.
std::optional<bool> AgentSpritePortal::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusInterface settings(QLatin1String(portalService), QLatin1String(portalPath), QLatin1String(settingsInterface),
                            bus);
    settings.setTimeout(1000);  // a missing portal must not hold anything up
    QDBusReply<QVariant> reply =
        settings.call(QStringLiteral("Read"), QLatin1String(interfaceGroup), QLatin1String(animationsKey));
    // Subscribed before the reply is checked, so later changes are followed even when the first
    // read failed. Qt matches the slot by this text at run time, so it must keep to the signature
    // of settingChanged().
    bus.connect(QLatin1String(portalService), QLatin1String(portalPath), QLatin1String(settingsInterface),
                QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (!reply.isValid()) {
        TWDebugLog::log("sprite: portal enable-animations unavailable: " + reply.error().message().toStdString());
        return std::nullopt;
    }
    return animationsEnabled(reply.value());
}

void AgentSpritePortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    AgentSpriteSync::portalSettingChanged(group, key, value.variant());
}

// Only the first call does anything. The portal object is kept because its subscription ends with
// it.
void AgentSpriteSync::followDesktopSettings() {
    if (sync().portal) return;
    sync().portal = new AgentSpritePortal();
    // The desktop says whether animations are on, the opposite of reduced motion. With no answer
    // the setting stays as it was.
    if (auto enabled = sync().portal->start()) setReduceMotion(!*enabled);
}

void AgentSpriteSync::portalSettingChanged(const QString& group, const QString& key, const QVariant& value) {
    // The signal reports changes to other desktop settings as well.
    if (group != QLatin1String(interfaceGroup) || key != QLatin1String(animationsKey)) return;
    if (auto enabled = animationsEnabled(value)) setReduceMotion(!*enabled);
}

}  // namespace tarnwick
