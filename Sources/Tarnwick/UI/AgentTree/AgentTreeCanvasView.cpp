/*
 * Draws an agent's tree as cards joined by edges and keeps the drawing in step with the model.
 * Signals from the model, the selection, the settings, the theme and the language are merged into
 * one queued rebuild(), which copies the model into snapshot_ and derives the layout, springs,
 * transitions and edge labels from it. paintEvent() advances the springs, draws from that derived
 * state and asks the shared ticker for more frames while something still moves. Layout and spring
 * positions are in canvas units without zoom; zoom is applied when painting, placing child widgets
 * and reading the mouse.
 */
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasView.h"

#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QLineEdit>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeAgentIcon.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeCardPopovers.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"
#include "Tarnwick/UI/AgentTree/TreeSendBar.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "TarnwickBase/JsonBytes.h"

namespace tarnwick {

namespace {

constexpr double emptyTextPixels = 12.5;
// The main card's name as layout key, edge anchor and log target alike. layOut() places the main
// card under this same key, so the two must stay equal.
const std::string mainKey = "main";

// Shared by the measurement in rebuild() and the drawing in paintEvent(), so that the text fits
// the rectangle laid out for it.
QFont emptyFont() { return TreeStyle::font(emptyTextPixels); }

QString emptyText() { return L10n::shared().text("tree.empty"); }

// Critically damped: x'' = -ω² x - 2ω x', solved exactly over `dt`.
void stepAxis(double& pos, double& vel, double target, double omega, double dt) {
    // From pos 0 at rest to target 100 with omega 10 and dt 0.1: d is -100, c is -1000, decay is
    // about 0.368, so pos becomes 100 - 200 * 0.368 = 26.4 and vel 368. With dt 0 both values come
    // out unchanged.
    const double d = pos - target;
    const double decay = std::exp(-omega * dt);
    const double c = vel + omega * d;
    pos = target + (d + c * dt) * decay;
    vel = (c - omega * (d + c * dt)) * decay;
}

nlohmann::json point(QPointF p) { return {p.x(), p.y()}; }

}  // namespace

AgentTreeCanvasView::AgentTreeCanvasView(AgentTreeModel& model, ContentSize onContentSize, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      onContentSize_(std::move(onContentSize)),
      settings_(TreeSettings::agent()),
      cards_(std::make_unique<AgentTreeCards>(model)) {
    popovers_ = new TreeCardPopovers(*cards_, this);
    setMouseTracking(false);
    // The braced list needs every signal to have the same member pointer type; one with other
    // parameters needs a connect of its own.
    for (auto signal :
         {&AgentTreeModel::agentLabelChanged, &AgentTreeModel::sessionNameChanged, &AgentTreeModel::modelSummaryChanged,
          &AgentTreeModel::activityChanged, &AgentTreeModel::subagentsChanged, &AgentTreeModel::procsChanged,
          &AgentTreeModel::todosChanged, &AgentTreeModel::endedChanged, &AgentTreeModel::logTargetChanged,
          &AgentTreeModel::logRowsChanged, &AgentTreeModel::returnPulsesChanged, &AgentTreeModel::peerSessionsChanged,
          &AgentTreeModel::externalCallsChanged})
        connect(&model, signal, this, &AgentTreeCanvasView::scheduleRebuild);
    connect(cards_.get(), &AgentTreeCards::selectionChanged, this, &AgentTreeCanvasView::scheduleRebuild);
    connect(&settings_, &TreeSettings::willChange, this, &AgentTreeCanvasView::scheduleRebuild);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &AgentTreeCanvasView::scheduleRebuild);
    connect(&L10n::shared(), &L10n::languageDidChange, this, &AgentTreeCanvasView::scheduleRebuild);
    // Runs directly instead of being queued, so size and layout exist when the constructor
    // returns. onContentSize_ can therefore be called while the constructor is still running.
    rebuild();
}

AgentTreeCanvasView::~AgentTreeCanvasView() {
    TreeTicker::shared().drop(this);
    if (mainPopover_) mainPopover_->closeQuietly();
}

// Ranks the last snapshot by the present time, so the order can differ from layout_, which was
// ranked when rebuild() ran: a card may have left the 2.5 second on-stage window in between.
std::vector<RightItem> AgentTreeCanvasView::rightItems() const {
    return canvas::rightItems(snapshot_, std::chrono::system_clock::now());
}

std::vector<AgentTreeModel::ChildProc> AgentTreeCanvasView::mainProcs() const {
    return canvas::mainProcs(snapshot_, processTree());
}

ProcessTree AgentTreeCanvasView::processTree() const { return canvas::processTree(snapshot_); }

std::map<std::string, std::string> AgentTreeCanvasView::edgeLabels() const { return edges::edgeLabels(snapshot_); }

std::set<std::string> AgentTreeCanvasView::runningEdgeKeys() const { return edges::runningEdgeKeys(snapshot_); }

std::set<std::string> AgentTreeCanvasView::servingEdgeKeys() const { return edges::servingEdgeKeys(snapshot_); }

std::vector<AgentTreeCanvasView::Time> AgentTreeCanvasView::arrivals(const std::string& key) const {
    return cards_->arrivals(key, processTree().parent);
}

double AgentTreeCanvasView::zoom() const { return settings_.zoom(); }

// Hands the stored pad back in, so later rebuilds keep the value settled first instead of moving
// the main card again.
void AgentTreeCanvasView::settleMainPad() { mainTopPad_ = canvas::settleMainPad(mainTopPad_, mainH_, rightH_); }

void AgentTreeCanvasView::setSendDraft(const QString& draft) {
    sendDraft_ = draft;
    if (sendBar_) sendBar_->setDraft(draft);
}

// Only the sent line is trimmed. A failed send keeps the draft exactly as typed, and a draft of
// nothing but spaces returns early without touching the failure flag.
void AgentTreeCanvasView::sendToParent() {
    const QString line = sendDraft_.trimmed();
    if (line.isEmpty() || !model_) return;
    if (model_->sendToParent(line.toStdString())) {
        sendDraft_.clear();
        sendFailed_ = false;
    } else {
        sendFailed_ = true;
    }
    // The bar exists only while the main popover is open; the draft and the flag live in the view
    // so that they outlast it.
    if (sendBar_) {
        sendBar_->setDraft(sendDraft_);
        sendBar_->setFailed(sendFailed_);
    }
}

void AgentTreeCanvasView::tapMain() {
    if (!model_) return;
    const auto& target = model_->logTarget();
    // The argument is worked out in full before the call, so target is not read after the model
    // has changed.
    model_->setLogTarget(target && *target == mainKey ? std::nullopt : std::optional<std::string>(mainKey));
    model_->refresh();
    // The setter has returned, so the model can be read now, and the popover opens or closes
    // within this click instead of on the next turn.
    rebuild();
}

void AgentTreeCanvasView::scheduleRebuild() {
    // The model and the settings signal before they assign: read them on
    // the next turn of the event loop.
    if (rebuildQueued_) return;
    // Many signals in one turn lead to a single rebuild. The flag is cleared before rebuild()
    // runs, so a signal sent during the rebuild queues another one and is not lost.
    rebuildQueued_ = true;
    // Passing this as the context makes Qt drop the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        rebuildQueued_ = false;
        rebuild();
    });
}

// Reads the model live, not snapshot_, and gives a default face once the model is gone.
MainCardFace AgentTreeCanvasView::mainFace() const {
    MainCardFace f;
    if (!model_) return f;
    f.agentLabel = model_->agentLabel();
    f.sessionName = model_->sessionName();
    f.modelSummary = model_->modelSummary();
    f.activity = model_->activity();
    f.ended = model_->ended();
    f.logShown = model_->logTarget() && *model_->logTarget() == mainKey;
    return f;
}

namespace {

// Moves the painter to a card's place, with the opacity and the scale about
// its centre that its appearance gives.
void appear(QPainter& painter, const QRectF& rect, double appearance) {
    // Leaves its changes on the painter, so callers wrap it in save() and restore(). For a 200 by
    // 100 card at scale 0.9, the moves to the centre and back put the corner at (10, 5), which
    // shrinks the card evenly from all sides.
    painter.translate(rect.topLeft());
    if (appearance >= 1) return;
    const double scale = CardTransitions::scale(appearance);
    painter.setOpacity(painter.opacity() * CardTransitions::opacity(appearance));
    painter.translate(rect.width() / 2, rect.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-rect.width() / 2, -rect.height() / 2);
}

}  // namespace

void AgentTreeCanvasView::rebuild() {
    if (!model_) return;
    // One time for both the faces and the ranking, so a card cannot count as on stage for one and
    // not for the other.
    const auto now = std::chrono::system_clock::now();
    snapshot_ = TreeSnapshot::of(*model_);
    mainLayout_ = mainCardLayout(mainFace());
    todoLayout_ = todoPanelLayout(model_->todos());

    std::map<std::string, TreeCard> faces;
    for (TreeCard& c : cards_->cards(now)) faces[c.key] = std::move(c);
    std::map<std::string, Shown> shown;
    auto sized = [&](const std::string& key) {
        // operator[] inserts a default card for a key that cards() did not supply, so such an item
        // still gets a face and a place in the column.
        Shown s{faces[key], nodeCard(faces[key].face)};
        // Copied out before s is moved into the map.
        const QSizeF size = s.layout.size;
        shown[key] = std::move(s);
        return canvas::SizedCard{key, size};
    };

    canvas::LayoutInput in;
    in.main = mainLayout_.size;
    if (todoLayout_) in.todo = todoLayout_->size;
    const auto right = canvas::rightItems(snapshot_, now);
    for (const auto& item : right) in.right.push_back(sized(item.key));
    for (const auto& column : canvas::processColumns(snapshot_, right)) {
        std::vector<canvas::SizedCard> sizedColumn;
        // Must be spelled like the key of the card's face, since faces, springs and edges are all
        // looked up by it.
        for (const auto& p : column) sizedColumn.push_back(sized("proc-" + p.id));
        in.procColumns.push_back(std::move(sizedColumn));
    }
    const QFontMetricsF metrics(emptyFont());
    in.emptyText = QSizeF(metrics.horizontalAdvance(emptyText()), metrics.height());

    // The main card's height is taken when it is first shown; the right
    // column's until the main card's place is settled.
    const double rightHeight = canvas::layOut(in).rightHeight;
    if (mainH_ <= 0) mainH_ = mainLayout_.size.height();
    if (!mainTopPad_) rightH_ = rightHeight;
    settleMainPad();
    in.mainTopPad = mainTopPad_;
    // A card that leaves the layout fades out where it was last shown.
    for (const auto& placed : layout_.cards)
        if (placed.key != mainKey && !shown.contains(placed.key))
            if (auto it = shown_.find(placed.key); it != shown_.end())
                leavers_[placed.key] = Leaver{it->second, shownRect(placed.key)};
    // The leavers had to be gathered before this point: shownRect() reads layout_ and springs_,
    // and the old faces are in shown_, all of which are replaced from here on.
    layout_ = canvas::layOut(in);
    shown_ = std::move(shown);
    std::set<std::string> placedKeys;
    for (const auto& placed : layout_.cards)
        if (placed.key != mainKey) placedKeys.insert(placed.key);
    // The main card is not in the set, so it takes no part in the appearing and leaving of the
    // others.
    transitions_.setCards(placedKeys, TreeTicker::monotonic());
    // Has to follow setCards(), because transitions_ learns which cards have left only from the
    // new set of keys.
    std::erase_if(leavers_, [this](const auto& entry) { return !transitions_.leaving(entry.first); });

    // Springs follow the cards by key; a new card starts at its place.
    std::map<std::string, Spring> springs;
    for (const auto& c : layout_.cards) {
        Spring s{c.rect.topLeft(), {}, c.rect.topLeft()};
        // Column 0 is left out, so the main card goes straight to its new place. Any other known
        // card keeps its position and speed and only gets a new target: one shown at y 30 and now
        // laid out at y 132 glides down from 30. Springs of cards that are gone are dropped with
        // the old map.
        if (auto it = springs_.find(c.key); it != springs_.end() && c.column > 0) {
            s = it->second;
            s.target = c.rect.topLeft();
        }
        springs[c.key] = s;
    }
    springs_ = std::move(springs);
    // Zero means that no step has been taken yet; starting the clock here keeps the first step
    // from counting time before the first rebuild.
    if (lastStep_ == 0) lastStep_ = TreeTicker::monotonic();

    labels_ = edges::edgeLabels(snapshot_);
    running_ = edges::runningEdgeKeys(snapshot_);
    serving_ = edges::servingEdgeKeys(snapshot_);
    // Labels or edges may have changed even when no card has moved.
    stillDirty_ = true;

    // measured_ makes sure the first size is reported even if it equals the initial baseSize_. The
    // callback gets the size without zoom.
    if (!measured_ || layout_.size != baseSize_) {
        measured_ = true;
        baseSize_ = layout_.size;
        if (onContentSize_) onContentSize_(baseSize_);
    }
    const double z = zoom();
    // Rounded up so the last row and column are not cut off: a width of 853.2 at zoom 1.25 is
    // 1066.5 and becomes 1067. The lower bound keeps the widget at least one unit wide and high
    // before zoom.
    setFixedSize(static_cast<int>(std::ceil(std::max(baseSize_.width(), 1.0) * z)),
                 static_cast<int>(std::ceil(std::max(baseSize_.height(), 1.0) * z)));
    // These calls read layout_, springs_ and shown_, and the popovers map through the widget, so
    // they come after all of that is up to date.
    syncIcons();
    syncMainPopover();
    syncCardPopovers();
    syncTicker();
    update();
}

// The position comes from the spring but the size straight from the layout, so a card glides to
// its place yet changes size at once. An unknown key gives an empty rectangle at the origin, which
// contains no point.
QRectF AgentTreeCanvasView::shownRect(const std::string& key) const {
    const canvas::PlacedCard* placed = layout_.find(key);
    if (!placed) return {};
    auto it = springs_.find(key);
    return QRectF(it == springs_.end() ? placed->rect.topLeft() : it->second.pos, placed->rect.size());
}

void AgentTreeCanvasView::stepSprings() {
    const double now = TreeTicker::monotonic();
    // No steps are taken while nothing is painted, so lastStep_ can be old. After ten idle seconds
    // the step still counts as 0.1, which lets a card glide instead of jumping to its target.
    const double dt = std::clamp(now - lastStep_, 0.0, 0.1);
    lastStep_ = now;
    const double omega = 2 * M_PI / springResponse;
    bool moved = false;
    for (auto& [key, s] : springs_) {
        if (s.pos == s.target && s.vel.isNull()) continue;
        double x = s.pos.x(), y = s.pos.y(), vx = s.vel.x(), vy = s.vel.y();
        stepAxis(x, vx, s.target.x(), omega, dt);
        stepAxis(y, vy, s.target.y(), omega, dt);
        s.pos = QPointF(x, y);
        s.vel = QPointF(vx, vy);
        // Close enough to rest: snap so the ticker can stop.
        if (QLineF(s.pos, s.target).length() < 0.25 && std::hypot(vx, vy) < 1) {
            // Distance and speed are both tested, since a card that crosses its target at speed
            // must not be stopped there. Setting the exact target and zero speed is what lets the
            // test at the top of the loop skip it from then on.
            s.pos = s.target;
            s.vel = {};
        }
        moved = true;
    }
    if (moved) {
        // The still layer holds edges drawn between the old places, and the icons are child
        // widgets that do not follow the painter, so both need renewing.
        stillDirty_ = true;
        syncIcons();
    }
    // Uses the same monotonic clock as setCards(). Leavers that have finished are removed here,
    // before paintEvent() draws them.
    transitions_.step(now);
    std::erase_if(leavers_, [this](const auto& entry) { return !transitions_.leaving(entry.first); });
}

bool AgentTreeCanvasView::settling() const {
    for (const auto& [key, s] : springs_)
        if (s.pos != s.target || !s.vel.isNull()) return true;
    return false;
}

bool AgentTreeCanvasView::flowing() const {
    return edges::moving(running_, serving_, snapshot_.returnPulses, snapshot_.ended);
}

void AgentTreeCanvasView::syncIcons() {
    const double z = zoom();
    // Centres the icon in widget pixels: centre x 100 at zoom 1.5 with an icon 48 wide gives 150 -
    // 24 = 126.
    auto place = [z](TreeAgentIcon* icon, QPointF canvasCentre) {
        icon->move(static_cast<int>(std::round(canvasCentre.x() * z - icon->width() / 2.0)),
                   static_cast<int>(std::round(canvasCentre.y() * z - icon->height() / 2.0)));
        icon->show();
    };
    if (!model_) return;
    // The main sprite follows the model live; its identity is the kind.
    if (mainIcon_ && (mainKind_ != model_->agentKind() || iconZoom_ != z)) {
        // An icon is made for one kind and one zoom, so a change of either replaces it.
        delete mainIcon_;
        mainIcon_ = nullptr;
    }
    if (!mainIcon_) {
        mainKind_ = model_->agentKind();
        // The icon keeps this function and may call it after the model is gone; it then falls back
        // to the "logo" sprite.
        QPointer<AgentTreeModel> weak = model_;
        auto live = [weak] {
            if (!weak) return AgentSpriteState("logo");
            const auto s = weak->mainSpriteState();
            return AgentSpriteState(s.key, s.since);
        };
        mainIcon_ = new TreeAgentIcon(mainKind_, MainCardLayout::iconSide, TreeAgentIcon::Source::following(live),
                                      std::string("tree-main"), this);
        mainIcon_->setZoom(z);
    }
    place(mainIcon_, shownRect(mainKey).topLeft() + mainLayout_.iconCentre);

    // Icons still in use move from icons_ to kept. Whatever remains in icons_ afterwards belongs
    // to cards that are gone or no longer show an agent icon, and is deleted. A card that is
    // fading out is in leavers_ and not in shown_, so its icon goes at once.
    std::map<std::string, TreeAgentIcon*> kept;
    for (const auto& [key, s] : shown_) {
        const CardIcon& icon = s.card.face.icon;
        if (icon.which != CardIcon::Case::agent || !layout_.find(key)) continue;
        TreeAgentIcon* view = nullptr;
        if (auto it = icons_.find(key); it != icons_.end()) {
            view = it->second;
            icons_.erase(it);
            if (view->kind() != icon.kind || iconZoom_ != z) {
                delete view;
                view = nullptr;
            }
        }
        if (!view) {
            view = new TreeAgentIcon(icon.kind, NodeCardLayout::agentSide, TreeAgentIcon::Source::fixed(icon.state),
                                     std::nullopt, this);
            view->setZoom(z);
        } else {
            // Unlike the main icon, a card's icon holds a fixed state, which has to be handed over
            // again on each sync.
            view->apply(TreeAgentIcon::Source::fixed(icon.state));
        }
        place(view, shownRect(key).topLeft() + s.layout.iconCentre);
        kept[key] = view;
    }
    for (auto& [key, view] : icons_) delete view;
    icons_ = std::move(kept);
    // Set last, because the checks above compare against the zoom of the previous sync.
    iconZoom_ = z;
}

// Opens, replaces or closes the main card's log to match the model's log target. The label and log
// rows are dumped to one string, and comparing it with mainShown_ tells whether an open popover is
// out of date.
void AgentTreeCanvasView::syncMainPopover() {
    const bool wanted = model_ && model_->logTarget() && *model_->logTarget() == mainKey;
    std::string shows;
    if (wanted) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& r : model_->logRows()) rows.push_back(activityjson::toJson(r));
        shows = base::dumpRepaired(nlohmann::json{model_->agentLabel(), rows});
    }
    if (mainPopover_ && (!wanted || shows != mainShown_)) {
        mainPopover_->closeQuietly();
        mainPopover_ = nullptr;
        // The bar sits inside the popover's content, so it goes with it. A replacement bar takes
        // up sendDraft_ and sendFailed_ again, so new log rows do not cost the user the typed
        // text.
        sendBar_ = nullptr;
    }
    // An open popover with unchanged contents is left as it is, including its position.
    if (!wanted || mainPopover_) return;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(logPopover(model_->agentLabel(), model_->logRows()));
    auto* bar = new TreeSendBar;
    bar->setDraft(sendDraft_);
    bar->setFailed(sendFailed_);
    connect(bar, &TreeSendBar::draftEdited, this, [this](const QString& text) { sendDraft_ = text; });
    connect(bar, &TreeSendBar::submitted, this, &AgentTreeCanvasView::sendToParent);
    column->addWidget(bar);
    auto* popover = new TreePopover(mainKey, content, this);
    connect(popover, &TreePopover::dismissed, this, [this] {
        mainPopover_ = nullptr;
        sendBar_ = nullptr;
        // Clears the target only if it is still the main card, so that dismissing this popover
        // does not undo a target chosen since.
        if (model_ && model_->logTarget() && *model_->logTarget() == mainKey) model_->setLogTarget(std::nullopt);
    });
    const QRectF r = shownRect(mainKey);
    const double z = zoom();
    const QRect global(mapToGlobal(QPoint(static_cast<int>(r.left() * z), static_cast<int>(r.top() * z))),
                       QSize(static_cast<int>(r.width() * z), static_cast<int>(r.height() * z)));
    popover->showUnder(global);
    mainPopover_ = popover;
    sendBar_ = bar;
    mainShown_ = shows;
}

void AgentTreeCanvasView::syncCardPopovers() {
    const double z = zoom();
    // Gives a card's rectangle in global pixels, or nothing for a card that is not in the layout.
    popovers_->sync([this, z](const std::string& key) -> std::optional<QRect> {
        if (!layout_.find(key)) return std::nullopt;
        const QRectF r = shownRect(key);
        return QRect(mapToGlobal(QPoint(static_cast<int>(r.left() * z), static_cast<int>(r.top() * z))),
                     QSize(static_cast<int>(r.width() * z), static_cast<int>(r.height() * z)));
    });
}

TreeSendBar* AgentTreeCanvasView::sendBar() const { return sendBar_; }

TreePopover* AgentTreeCanvasView::cardPopover() const { return popovers_->popover(); }

// Called at the end of each paint as well as from rebuild(), so the frame rate adapts by itself.
// Motion, flow, fades or rings ask for the edges' rate, pulsing dots alone for the dots' rate, and
// with neither the view leaves the ticker until something repaints or rebuilds it.
void AgentTreeCanvasView::syncTicker() {
    const auto now = std::chrono::system_clock::now();
    bool ring = ReceiveRing::active(arrivals(mainKey), now);
    bool dots = mainLayout_.chip.values.kind == ChipKind::dot;
    if (todoLayout_)
        for (const auto& row : todoLayout_->rows) dots = dots || row.status == "in_progress";
    for (const auto& [key, s] : shown_) {
        if (!layout_.find(key)) continue;
        dots = dots || s.card.face.chip.kind == ChipKind::dot;
        ring = ring || (s.card.ring && ReceiveRing::active(arrivals(key), now));
    }
    auto& ticker = TreeTicker::shared();
    const double forever = std::numeric_limits<double>::infinity();
    if (flowing() || settling() || ring || transitions_.moving()) {
        ticker.want(this, edges::maxFps, forever);
    } else if (dots) {
        ticker.want(this, PulsingDot::maxFps, forever);
    } else {
        ticker.drop(this);
    }
}

QColor AgentTreeCanvasView::background() const {
    if (TreeStyle::light()) return QColor(245, 245, 247);
    return QColor::fromRgb(ThemeStore::shared().current().background);
}

void AgentTreeCanvasView::paintEvent(QPaintEvent*) {
    // Steps by elapsed time, so the frame rate affects how smooth the motion is, not how long it
    // takes, apart from the limit on one step.
    stepSprings();
    const auto now = std::chrono::system_clock::now();
    const double clock = PulsingDot::referenceSeconds(now);
    const double z = zoom();
    QPainter painter(this);
    // Filled before the scale is set, as rect() is already in widget pixels.
    painter.fillRect(rect(), background());
    painter.scale(z, z);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF main = shownRect(mainKey);
    painter.save();
    painter.translate(main.topLeft());
    paintMainCard(painter, mainFace(), mainLayout_, clock);
    const auto mainArrivals = arrivals(mainKey);
    ReceiveRing{mainArrivals, MainCardLayout::cornerRadius}.paint(painter, QRectF(QPointF(0, 0), main.size()),
                                                                  ReceiveRing::level(mainArrivals, now));
    painter.restore();
    if (layout_.todo && todoLayout_) {
        painter.save();
        // Shifts the task panel by as much as the main card is shown away from its laid-out place,
        // so the two stay together. It relies on layOut() always placing the main card.
        painter.translate(layout_.todo->topLeft() + (main.topLeft() - layout_.find(mainKey)->rect.topLeft()));
        paintTodoPanel(painter, *todoLayout_, clock);
        painter.restore();
    }
    if (layout_.emptyText) {
        painter.setFont(emptyFont());
        painter.setPen(TreeStyle::light() ? QColor(0, 0, 0, 97) : QColor(255, 255, 255, 102));
        painter.drawText(*layout_.emptyText, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, emptyText());
    }
    // Built from the shown places, so edges follow cards in motion. Leavers are not entered.
    std::map<std::string, QRectF> anchors;
    anchors[mainKey] = main;
    for (const auto& placed : layout_.cards) {
        if (placed.key == mainKey) continue;
        auto it = shown_.find(placed.key);
        if (it == shown_.end()) continue;
        const QRectF r = shownRect(placed.key);
        anchors[placed.key] = r;
        painter.save();
        appear(painter, r, transitions_.appearance(placed.key));
        paintNodeCard(painter, it->second.card.face, it->second.layout, clock);
        if (it->second.card.ring) {
            const auto a = arrivals(placed.key);
            ReceiveRing{a, NodeCardLayout::cornerRadius}.paint(painter, QRectF(QPointF(0, 0), r.size()),
                                                               ReceiveRing::level(a, now));
        }
        painter.restore();
    }
    // Leavers are drawn after the placed cards and so lie on top of them, each at the rectangle
    // saved when it left.
    for (const auto& [key, leaver] : leavers_) {
        painter.save();
        appear(painter, leaver.rect, transitions_.appearance(key));
        paintNodeCard(painter, leaver.shown.card.face, leaver.shown.layout, clock);
        painter.restore();
    }
    edges_ = edges::treeEdges(anchors, processTree().parent);

    // The still layer is drawn once per change of the cards' places.
    const qreal dpr = devicePixelRatioF();
    // The layer is kept in device pixels: 800 by 600 at a ratio of 2 gives 1600 by 1200. Comparing
    // this size also redraws the layer after a resize or a move to a screen with another ratio.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (stillDirty_ || still_.size() != pixels) {
        still_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        still_.setDevicePixelRatio(dpr);
        still_.fill(Qt::transparent);
        QPainter layer(&still_);
        layer.scale(z, z);
        edges::paintStill(layer, edges_, labels_, snapshot_.ended, background());
        stillDirty_ = false;
    }
    painter.save();
    // The layer was already drawn with the zoom. Under the painter's own scale it would be zoomed
    // twice, 1.5 turning into 2.25.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), still_);
    painter.restore();
    edges::paintMoving(painter, edges_, running_, serving_, snapshot_.returnPulses, snapshot_.ended, clock);
    syncTicker();
}

// Takes a point in canvas units and tests the shown places, so a click lands on a moving card
// where the user sees it. If cards overlap, the main card wins, then the earlier one in the
// layout; leavers cannot be hit.
AgentTreeCanvasView::Hit AgentTreeCanvasView::hitAt(QPointF p) const {
    if (shownRect(mainKey).contains(p)) return {HitKind::main, mainKey};
    for (const auto& placed : layout_.cards) {
        auto it = shown_.find(placed.key);
        if (it == shown_.end()) continue;
        const QRectF r = shownRect(placed.key);
        switch (it->second.layout.hit(p - r.topLeft())) {
            case NodeCardLayout::Hit::card: return {HitKind::card, placed.key};
            case NodeCardLayout::Hit::dismiss: return {HitKind::dismiss, placed.key};
            // Leaves only the switch; the loop goes on to the next card.
            case NodeCardLayout::Hit::none: break;
        }
    }
    return {};
}

void AgentTreeCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = hitAt(event->position() / zoom());
}

void AgentTreeCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const Hit hit = hitAt(event->position() / zoom());
    const Hit pressed = pressed_;
    pressed_ = {};
    // Press and release must meet the same part of the same card: pressing the dismiss button and
    // letting go on the card body does nothing.
    if (hit != pressed) return;
    switch (hit.kind) {
        case HitKind::main: tapMain(); break;
        case HitKind::card: cards_->tap(hit.key); break;
        case HitKind::dismiss: cards_->dismiss(hit.key); break;
        case HitKind::none: break;
    }
}

// Returns a point in widget pixels at 30% of the width and half the height: a card at left 540,
// 200 wide, at zoom 1.5 gives x = 600 * 1.5 = 900.
std::optional<QPoint> AgentTreeCanvasView::cardCentre(const std::string& key) const {
    if (!layout_.find(key)) return std::nullopt;
    QRectF r = shownRect(key);
    // Away from the dismiss button in the top-trailing corner.
    const QPointF p = QPointF(r.left() + r.width() * 0.3, r.center().y()) * zoom();
    return p.toPoint();
}

// Cards and edges are given at their laid-out places, not where the springs show them, so these
// values do not depend on how far a glide has come.
nlohmann::json AgentTreeCanvasView::report() const {
    using nlohmann::json;
    json cards = json::array();
    std::map<std::string, QRectF> anchors;
    for (const auto& c : layout_.cards) {
        cards.push_back({{"key", c.key},
                         {"x", c.rect.x()},
                         {"y", c.rect.y()},
                         {"w", c.rect.width()},
                         {"h", c.rect.height()},
                         {"column", c.column}});
        anchors[c.key] = c.rect;
    }
    json edgeList = json::array();
    for (const TreeEdge& e : edges::treeEdges(anchors, processTree().parent)) {
        auto label = labels_.find(e.key);
        // An ended session reports no flow, whatever the running and serving sets still hold.
        const auto flow = snapshot_.ended ? edges::Flow::none : edges::flowOf(e.key, running_, serving_);
        edgeList.push_back(
            {{"key", e.key},
             {"from", point(e.from)},
             {"c1", point(e.c1)},
             {"c2", point(e.c2)},
             {"to", point(e.to)},
             {"label", label == labels_.end() ? json(nullptr) : json(label->second)},
             {"flow", flow == edges::Flow::none ? json(nullptr) : json(std::string(edges::flowName(flow)))}});
    }
    json popover = nullptr;
    // The main card's popover takes precedence; a card's popover is reported only when that one is
    // closed.
    if (TreePopover* p = mainPopover_ ? mainPopover_.data() : popovers_->popover())
        popover = {{"key", p->key()}, {"texts", p->texts()}};
    json logTarget = nullptr;
    if (model_ && model_->logTarget()) logTarget = *model_->logTarget();
    json pulses = json::array();
    for (const auto& [key, at] : snapshot_.returnPulses) pulses.push_back(key);
    // Cards whose arrival ring is due or still fading.
    json rings = json::array();
    const auto now = std::chrono::system_clock::now();
    if (ReceiveRing::active(arrivals(mainKey), now)) rings.push_back(mainKey);
    for (const auto& [key, s] : shown_)
        if (s.card.ring && layout_.find(key) && ReceiveRing::active(arrivals(key), now)) rings.push_back(key);
    json appearances = json::object();
    for (const auto& c : layout_.cards)
        if (const double t = transitions_.appearance(c.key); t < 1)
            appearances[c.key] = {{"opacity", CardTransitions::opacity(t)}, {"scale", CardTransitions::scale(t)}};
    for (const auto& [key, leaver] : leavers_) {
        const double t = transitions_.appearance(key);
        appearances[key] = {{"opacity", CardTransitions::opacity(t)}, {"scale", CardTransitions::scale(t)}};
    }
    // baseSize is without zoom, while frame is the widget's real size with zoom and rounding
    // applied.
    return {{"zoom", zoom()},
            {"baseSize", {baseSize_.width(), baseSize_.height()}},
            {"frame", {width(), height()}},
            {"mainTopPad", mainTopPad_ ? json(*mainTopPad_) : json(nullptr)},
            {"empty", layout_.emptyText.has_value()},
            {"cards", cards},
            {"edges", edgeList},
            {"logTarget", logTarget},
            {"popover", popover},
            {"sendDraft", sendDraft_.toStdString()},
            {"sendFailed", sendFailed_},
            {"flowing", flowing()},
            {"pulses", pulses},
            {"rings", rings},
            {"appearances", appearances}};
}

}  // namespace tarnwick
