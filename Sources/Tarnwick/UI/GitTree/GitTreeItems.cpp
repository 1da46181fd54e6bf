/*
 * Draws and moves the widgets laid over the commit graph: ref chips, cards, checkpoint dots and
 * the load-more button. The shared base keeps position and size in unscaled points, turns them
 * into whole-pixel geometry for the current zoom, and hands the subclass a painter that is already
 * scaled. Moves, zoom changes and resizes all end in place(), which sets that geometry. Sizes are
 * measured with the same fonts and cleaned-up text that the painting uses, so the two sides have
 * to change together. A left click leaves as a signal carrying the item's key.
 */
#include "Tarnwick/UI/GitTree/GitTreeItems.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeChip.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/GitTree/GitTreeIcons.h"
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"

namespace tarnwick::gitcanvas {

namespace {

using namespace TreeStyle;

// All sizes here are unscaled points; the zoom is applied by the painter's scale in paintEvent.
constexpr double chipPadX = 10;
constexpr double chipPadY = 4;
constexpr double chipSpacing = 6;
constexpr double chipIcon = 12;
constexpr double chipRadius = 7;
constexpr double badgePadX = 7;
constexpr double badgePadY = 1;
constexpr double overflowPadX = 7;
constexpr double overflowPadY = 2;
constexpr double cardRadius = 12;
constexpr double cardPadX = 16;
constexpr double cardSpacing = 14;
constexpr double tileSide = 38;

// Used by both chipSize and paintChip, so a chip is measured in the font it is drawn in.
QFont chipFont(const Chip& c) {
    if (c.kind == Chip::Kind::overflow) return TreeStyle::font(10.5, QFont::Normal, true);
    return c.mono ? TreeStyle::font(11, QFont::Normal, true) : TreeStyle::font(12, QFont::DemiBold);
}

QFont badgeFont() { return TreeStyle::font(10.5, QFont::Normal, true); }

// Subjects, names and branches are anyone's: a right-to-left override
// showed "b\u202Erev" as "bver", control characters as boxes.
QString shown(const std::string& text) { return q(panes::sanitizedTitle(text)); }

// Measures the cleaned-up text, as that is what drawText draws; the raw string could have another
// width.
double textWidth(const QFont& f, const std::string& text) { return QFontMetricsF(f).horizontalAdvance(shown(text)); }

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, color);
}

void drawText(QPainter& p, const QRectF& r, const QFont& f, const QColor& color, const std::string& text,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(f);
    p.setPen(color);
    // The half point of slack keeps a text that was measured to fit exactly from being elided
    // through rounding.
    const QString elided = QFontMetricsF(f).elidedText(shown(text), Qt::ElideRight, r.width() + 0.5);
    p.drawText(r, align | Qt::TextSingleLine, elided);
}

// A capsule with `text` padded inside it, its left edge at x, centred on
// midY; returns its width.
double capsule(QPainter& p, double x, double midY, const QFont& f, const std::string& text, const QColor& fg,
               const QColor& bg, double padX, double padY, std::optional<LucideIcon::Glyph> glyph = std::nullopt) {
    // A 10 point glyph and a gap of 4 before the text.
    const double iconW = glyph ? 10 + 4 : 0;
    const double w = textWidth(f, text) + iconW + 2 * padX;
    const double h = QFontMetricsF(f).height() + 2 * padY;
    fillRounded(p, QRectF(x, midY - h / 2, w, h), h / 2, bg);
    if (glyph) LucideIcon{*glyph, 10, fg}.paint(p, QPointF(x + padX + 5, midY));
    // One point wider than the text, again so that rounding does not elide it.
    drawText(p, QRectF(x + padX + iconW, midY - h / 2, w - 2 * padX - iconW + 1, h), f, fg, text);
    return w;
}

}  // namespace

// The outer size of a chip. A text 40 wide gives 12 + 6 + 40 plus 20 of padding, so 78; a badge
// text 20 wide adds 6 + 20 + 14 for a total of 118.
QSizeF chipSize(const Chip& c) {
    const QFont f = chipFont(c);
    const double textH = QFontMetricsF(f).height();
    if (c.kind == Chip::Kind::overflow) return {textWidth(f, c.text) + 2 * overflowPadX, textH + 2 * overflowPadY};
    double w = chipIcon + chipSpacing + textWidth(f, c.text);
    double h = std::max(chipIcon, textH);
    if (c.badge) {
        w += chipSpacing + textWidth(badgeFont(), *c.badge) + 2 * badgePadX;
        h = std::max(h, QFontMetricsF(badgeFont()).height() + 2 * badgePadY);
    }
    return {w + 2 * chipPadX, h + 2 * chipPadY};
}

// Walks x through the same widths that chipSize adds up: padding, icon, gap, text, gap, badge. A
// part added here without being added there would run out of the chip's box.
void paintChip(QPainter& p, QPointF origin, const Chip& c) {
    const QSizeF size = chipSize(c);
    const QRectF box(origin, size);
    const double midY = box.center().y();
    const QFont f = chipFont(c);
    if (c.kind == Chip::Kind::overflow) {
        fillRounded(p, box, size.height() / 2, c.bg);
        drawText(p, box.adjusted(overflowPadX, 0, -overflowPadX + 1, 0), f, c.color, c.text);
        return;
    }
    fillRounded(p, box, chipRadius, c.bg);
    double x = box.left() + chipPadX;
    if (c.kind == Chip::Kind::upstream) {
        cloudIcon(chipIcon, c.color).paint(&p, QRectF(x, midY - chipIcon / 2, chipIcon, chipIcon).toRect());
    } else {
        LucideIcon{c.glyph, chipIcon, c.color}.paint(p, QPointF(x + chipIcon / 2, midY));
    }
    x += chipIcon + chipSpacing;
    const double tw = textWidth(f, c.text);
    drawText(p, QRectF(x, box.top(), tw + 1, size.height()), f, c.color, c.text);
    x += tw;
    if (c.badge) {
        x += chipSpacing;
        // The badge's paddings must be those counted in chipSize.
        capsule(p, x, midY, badgeFont(), *c.badge, tagYellow(), ink(0.156, 0.12), badgePadX, badgePadY);
    }
}

GitTreeItem::GitTreeItem(std::string key, QSizeF size, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A child widget created after its parent is already visible stays hidden until it is shown.
    show();
}

GitTreeItem::~GitTreeItem() = default;

// The new size is unscaled; place() applies the zoom to it, and the position stays as it was.
void GitTreeItem::resizeUnscaled(QSizeF size) {
    size_ = size;
    place();
    update();
}

bool GitTreeItem::gliding() const { return glide_ && glide_->state() == QAbstractAnimation::Running; }

// Glides to an unscaled position, or goes there at once with `jump`. A repeated target returns
// early, so a rebuild that changes nothing does not restart a running glide; a jump to the same
// target still goes through and ends the glide.
void GitTreeItem::moveTo(QPointF target, bool jump) {
    if (target == target_ && !jump) return;
    target_ = target;
    // Stopping leaves at_ where the item is now, so the next glide starts from there and not from
    // the old target.
    if (glide_) glide_->stop();
    if (jump) {
        at_ = target;
        place();
        return;
    }
    if (!glide_) {
        // Made on the first glide and reused afterwards; as a child object it is deleted with the
        // item.
        glide_ = new QVariantAnimation(this);
        glide_->setDuration(glideMs);
        glide_->setEasingCurve(QEasingCurve::OutCubic);
        connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            at_ = v.toPointF();
            place();
        });
    }
    glide_->setStartValue(at_);
    glide_->setEndValue(target);
    glide_->start();
}

// The glide runs in unscaled points, so a zoom change in the middle of one needs only a new
// placement.
void GitTreeItem::setZoom(double zoom) {
    zoom_ = zoom;
    place();
    update();
}

// Rounds the corner down and the size up, with one pixel more for the fraction that paintEvent
// shifts back. At x 33.3 and zoom 0.5 the corner is 16.65, so the widget starts at 16; a width of
// 100 needs 0.65 + 50 pixels and gets 51.
void GitTreeItem::place() {
    const int x = static_cast<int>(std::floor(at_.x() * zoom_));
    const int y = static_cast<int>(std::floor(at_.y() * zoom_));
    setGeometry(x, y, static_cast<int>(std::ceil(size_.width() * zoom_)) + 1,
                static_cast<int>(std::ceil(size_.height() * zoom_)) + 1);
}

void GitTreeItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The widget sits on whole pixels: shift back by what rounding took.
    p.translate(at_.x() * zoom_ - std::floor(at_.x() * zoom_), at_.y() * zoom_ - std::floor(at_.y() * zoom_));
    // Scaling comes after the shift, so the shift stays in widget pixels and is not multiplied by
    // the zoom.
    p.scale(zoom_, zoom_);
    paintContent(p);
}

void GitTreeItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    // Accepting the press stops it from going on to the parent widget.
    event->accept();
}

void GitTreeItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool was = pressed_;
    // Cleared on any release before the click is decided, so one press leads to at most one click.
    pressed_ = false;
    // A release outside the item cancels the click, as with a push button.
    if (event->button() == Qt::LeftButton && was && rect().contains(event->position().toPoint())) Q_EMIT clicked(key_);
    event->accept();
}

ChipStackItem::ChipStackItem(std::string key, double bandWidth, std::vector<Chip> chips, QWidget* parent)
    : GitTreeItem(std::move(key), measure(bandWidth, chips), parent), chips_(std::move(chips)) {
    // Chips take no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Chip heights plus a gap between neighbours but none before the first, so an empty stack has
// height 0. The width is the whole band, whatever the chips need.
QSizeF ChipStackItem::measure(double bandWidth, const std::vector<Chip>& chips) {
    double h = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) h += chipSize(chips[i]).height() + (i ? spacing : 0);
    return {bandWidth, h};
}

void ChipStackItem::setChips(double bandWidth, std::vector<Chip> chips) {
    chips_ = std::move(chips);
    // Measures the member, since the parameter has been moved from by now.
    resizeUnscaled(measure(bandWidth, chips_));
}

std::vector<std::string> ChipStackItem::texts() const {
    std::vector<std::string> out;
    for (const auto& c : chips_) {
        // The badge follows its chip's text, in the order they are painted from left to right.
        out.push_back(c.text);
        if (c.badge) out.push_back(*c.badge);
    }
    return out;
}

void ChipStackItem::paintContent(QPainter& p) {
    double y = 0;
    for (const auto& c : chips_) {
        const QSizeF s = chipSize(c);
        // Chips are flush with the band's right edge, so their left edges differ with their
        // widths.
        paintChip(p, QPointF(unscaledSize().width() - s.width(), y), c);
        y += s.height() + spacing;
    }
}

// The commit id becomes the item's key. The base class is initialised before face_, so the id is
// read before the face is moved away.
CommitCardItem::CommitCardItem(CardFace face, QSizeF size, QWidget* parent)
    : GitTreeItem(face.commit.id, size, parent), face_(std::move(face)) {
    setCursor(Qt::PointingHandCursor);
}

// Repaints with new data at the same size. The key stays the one from construction, so the face
// must be for the same commit.
void CommitCardItem::setFace(CardFace face) {
    face_ = std::move(face);
    update();
}

// The card's words as plain data, neither cleaned up nor elided, so they can differ from what is
// on screen.
std::vector<std::string> CommitCardItem::texts() const {
    const auto& c = face_.commit;
    std::vector<std::string> out{c.subject, c.shortSha, face_.date};
    if (c.isMerge) {
        out.push_back("merge");
    } else {
        out.push_back("+" + std::to_string(c.add));
        // U+2212, the minus sign, in UTF-8; a comparison with an ASCII hyphen would not match.
        out.push_back("\xE2\x88\x92" + std::to_string(c.del));
    }
    if (!c.tags.empty()) out.push_back(c.tags.front());
    if (c.agent) out.push_back("AGENT");
    return out;
}

void CommitCardItem::paintContent(QPainter& p) {
    const auto& c = face_.commit;
    const QSizeF s = unscaledSize();
    const QRectF box(QPointF(0, 0), s);
    fillRounded(p, box, cardRadius, cardFill());
    const double bw = face_.open ? 1 : 0.5;
    p.setPen(QPen(face_.open ? withAlpha(blue(), 0.7) : ink(0.1, 0.1), bw));
    p.setBrush(Qt::NoBrush);
    // Inset by half the border width, which keeps the whole stroke inside the card instead of
    // being cut off at the widget's edge.
    p.drawRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), cardRadius, cardRadius);

    const double midY = s.height() / 2;
    const QRectF tile(cardPadX, midY - tileSide / 2, tileSide, tileSide);
    fillRounded(p, tile, 10, c.agent ? withAlpha(blue(), 0.16) : ink(0.104, 0.08));
    LucideIcon{c.agent ? LucideIcon::Glyph::bot : LucideIcon::Glyph::user, 19, c.agent ? blue() : ink(0.585, 0.45)}
        .paint(p, tile.center());

    // The limit for the text to its left; the agent capsule, when there is one, moves it in.
    double right = s.width() - cardPadX;
    if (c.agent) {
        const QFont f = TreeStyle::font(9.5, QFont::Normal, true, 0.8);
        // 16 is twice the padding of 8 passed to capsule(), so the capsule ends exactly at the old
        // limit.
        const double w = textWidth(f, "AGENT") + 16;
        capsule(p, right - w, midY, f, "AGENT", blue(), withAlpha(blue(), 0.16), 8, 2);
        right -= w + cardSpacing;
    }
    const double x0 = tile.right() + cardSpacing;
    const QFont subject = TreeStyle::font(13.5, QFont::DemiBold);
    const QFont meta = TreeStyle::font(11.5, QFont::Normal, true);
    const double subjectH = QFontMetricsF(subject).height();
    const double metaH = QFontMetricsF(meta).height();
    // Centres both lines as one block with a gap of 5. Line heights of 18 and 14 on a card 84 high
    // make a block of 37 that starts at 42 - 18.5 = 23.5.
    const double top = midY - (subjectH + 5 + metaH) / 2;
    drawText(p, QRectF(x0, top, right - x0, subjectH), subject, ink(0.85, 0.92), c.subject);

    const double metaMid = top + subjectH + 5 + metaH / 2;
    const QColor dim = ink(0.38, 0.4);
    double x = x0;
    if (c.unpushed) {
        p.setPen(Qt::NoPen);
        p.setBrush(orange());
        p.drawEllipse(QPointF(x + 3, metaMid), 3, 3);
        // The dot's diameter and a gap of 5; pushed commits start their short sha at x0 instead.
        x += 6 + 5;
    }
    // Draws one word of the second line and moves x past it. The width is cut to the room left and
    // held at 0 or more, while x advances by the full width, so words after the limit do not slide
    // back over earlier ones.
    auto word = [&](const std::string& text, const QColor& color) {
        const double w = textWidth(meta, text);
        drawText(p, QRectF(x, metaMid - metaH / 2, std::max(0.0, std::min(w + 1, right - x)), metaH), meta, color,
                 text);
        x += w;
    };
    word(c.shortSha, dim);
    x += 10;
    word(face_.date, dim);
    x += 10;
    if (c.isMerge) {
        x += capsule(p, x, metaMid, meta, "merge", cyan(), withAlpha(cyan(), 0.14), 8, 1);
    } else {
        word("+" + std::to_string(c.add), green());
        x += 4;
        word("\xE2\x88\x92" + std::to_string(c.del), deletionRed());
    }
    // The first tag goes last, so a full line gives up the tag before the sha, date or counts.
    if (!c.tags.empty() && x + 10 < right) {
        x += 10;
        capsule(p, x, metaMid, meta, c.tags.front(), tagYellow(), withAlpha(tagYellow(), 0.13), 8, 1,
                LucideIcon::Glyph::tag);
    }
}

// The key is a fixed word, as the working tree has no sha to be keyed by.
WipCardItem::WipCardItem(WipFace face, QSizeF size, QWidget* parent) : GitTreeItem("wip", size, parent), face_(face) {
    setCursor(Qt::PointingHandCursor);
    // The chip's dot pulses.
    TreeTicker::shared().want(this, PulsingDot::maxFps, std::numeric_limits<double>::infinity());
}

// Matches the want() in the constructor; without it the shared ticker would be left with a pointer
// to a destroyed card.
WipCardItem::~WipCardItem() { TreeTicker::shared().drop(this); }

void WipCardItem::setFace(WipFace face) {
    face_ = face;
    update();
}

// In the order the card reads: title, note and counts, then the chip on the right.
std::vector<std::string> WipCardItem::texts() const {
    return {L10n::shared().string("git.wipTitle"), "(" + L10n::shared().string("git.wipUncommitted") + ")",
            wipCounts(face_.files, face_.add, face_.del), L10n::shared().string("git.wipChip")};
}

void WipCardItem::paintContent(QPainter& p) {
    const QSizeF s = unscaledSize();
    const QRectF box(QPointF(0, 0), s);
    fillRounded(p, box, cardRadius, withAlpha(cardFill(), 0.5));
    QPen border(face_.open ? withAlpha(blue(), 0.7) : ink(0.325, 0.25), 1.5);
    // Dashed only while its popover is closed. Dividing by the pen width of 1.5 gives dashes of 5
    // points and gaps of 4.
    if (!face_.open) border.setDashPattern({5 / 1.5, 4 / 1.5});
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), cardRadius, cardRadius);

    const double midY = s.height() / 2;
    const QRectF tile(cardPadX, midY - tileSide / 2, tileSide, tileSide);
    fillRounded(p, tile, 10, withAlpha(orange(), 0.15));
    LucideIcon{LucideIcon::Glyph::gitBranch, 19, orange()}.paint(p, tile.center());

    const TreeChip chip =
        treeChip({L10n::shared().string("git.wipChip"), orange(), withAlpha(orange(), 0.15), ChipKind::dot});
    // The chip is measured first because its width, which depends on the translated text, sets
    // where the title and note must end.
    const double right = s.width() - cardPadX - chip.size.width() - cardSpacing;
    // The pulse phase comes from the wall clock, so the card stores no animation state and an
    // extra repaint does not restart the pulse.
    chip.paint(p, QPointF(s.width() - cardPadX - chip.size.width(), midY - chip.size.height() / 2),
               PulsingDot::referenceSeconds(std::chrono::system_clock::now()));

    const double x0 = tile.right() + cardSpacing;
    const QFont title = TreeStyle::font(13.5, QFont::DemiBold);
    const QFont note = TreeStyle::font(12.5);
    const QFont meta = TreeStyle::font(11.5, QFont::Normal, true);
    const double titleH = QFontMetricsF(title).height();
    const double metaH = QFontMetricsF(meta).height();
    const double top = midY - (titleH + 5 + metaH) / 2;
    const std::string t = L10n::shared().string("git.wipTitle");
    // The title may take all the room up to the chip; the note is drawn only if something is left
    // after a gap of 6.
    const double tw = std::min(textWidth(title, t), right - x0);
    drawText(p, QRectF(x0, top, tw + 1, titleH), title, ink(0.85, 0.92), t);
    const double nx = x0 + tw + 6;
    if (nx < right)
        drawText(p, QRectF(nx, top, right - nx, titleH), note, ink(0.38, 0.4),
                 "(" + L10n::shared().string("git.wipUncommitted") + ")");
    drawText(p, QRectF(x0, top + titleH + 5, right - x0, metaH), meta, ink(0.38, 0.4),
             wipCounts(face_.files, face_.add, face_.del));
}

// The prefix keeps checkpoint keys apart from the commit ids used as keys by the cards. The id is
// read before cp is moved into the member.
CheckpointDotItem::CheckpointDotItem(gittree::Checkpoint cp, QWidget* parent)
    : GitTreeItem("cp:" + cp.id, QSizeF(side, side), parent), cp_(std::move(cp)) {
    // Qt tooltips render text that looks like markup as rich text, so the label goes through the
    // plain-text helper.
    setToolTip(plainToolTip(q(cp_.label)));
    setCursor(Qt::PointingHandCursor);
}

// Updates the label and the stored record but not the key, so the checkpoint must have the same id
// as before. Moving the dot is left to moveTo.
void CheckpointDotItem::setCheckpoint(gittree::Checkpoint cp) {
    cp_ = std::move(cp);
    setToolTip(plainToolTip(q(cp_.label)));
}

void CheckpointDotItem::paintContent(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink(0.1, 0.1));
    p.drawEllipse(QPointF(side / 2, side / 2), 7, 7);
    p.setBrush(ink(0.455, 0.35));
    p.drawEllipse(QPointF(side / 2, side / 2), 3, 3);
}

namespace {
QSizeF loadMoreSize() {
    const QFont f = TreeStyle::font(12, QFont::DemiBold);
    // Room around the label: 14 on the left and right, 7 above and below.
    return {textWidth(f, L10n::shared().string("git.loadMore")) + 28, QFontMetricsF(f).height() + 14};
}
}  // namespace

// Measured once, here, so a label that changes later would be drawn in the old width and elided if
// longer.
LoadMoreItem::LoadMoreItem(QWidget* parent) : GitTreeItem("loadMore", loadMoreSize(), parent) {
    setCursor(Qt::PointingHandCursor);
}

std::vector<std::string> LoadMoreItem::texts() const { return {L10n::shared().string("git.loadMore")}; }

void LoadMoreItem::paintContent(QPainter& p) {
    const QSizeF s = unscaledSize();
    fillRounded(p, QRectF(QPointF(0, 0), s), s.height() / 2, ink(0.104, 0.08));
    // The inset of 14 and the font must match loadMoreSize, or the label would be off centre or
    // cut short.
    drawText(p, QRectF(14, 0, s.width() - 28 + 1, s.height()), TreeStyle::font(12, QFont::DemiBold), ink(0.55, 0.62),
             L10n::shared().string("git.loadMore"));
}

}  // namespace tarnwick::gitcanvas
