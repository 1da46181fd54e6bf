/*
 * Fits a title and a subtitle with an inline branch icon into whatever room a pane header's other
 * widgets leave. The full texts are kept apart from the shortened ones on screen, so each layout
 * pass starts from the full text and can restore it when room returns. An event filter on the
 * header and its other child widgets starts those passes: a header resize at once, other changes
 * gathered into one pass on the next event loop turn. A pass finds the free span, has
 * panes::layoutHeader divide it, then shortens each text to its share.
 */
#include "Tarnwick/UI/Panes/PaneHeaderTexts.h"

#include <algorithm>
#include <cmath>

#include <QChildEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Tarnwick/Core/Panes/PaneHeaderLayout.h"

namespace tarnwick {

namespace {

// Stands for the branch icon inside the subtitle's text.
constexpr char32_t iconMark = U'\uFFFC';
// Both measure and paintEvent advance by this width for the icon; they must agree or the text is
// cut or misplaced.
constexpr int branchIconSide = 11;
const QColor subtitleColour(140, 140, 148);
// Space kept between a leading badge or icon and the subtitle.
constexpr int leadingClearance = 6;

// One element per code point, so shortening the text cannot split a surrogate pair as it could in
// a QString's UTF-16.
std::u32string toU32(const QString& s) {
    const QList<uint> ucs = s.toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

QString fromU32(std::u32string_view s) { return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())); }

QString withoutIcon(const std::u32string& s) {
    std::u32string out;
    for (char32_t c : s)
        if (c != iconMark) out += c;
    return fromU32(out);
}

// A branch mark: two commits on a line and one off it, joined.
QPixmap branchIcon(int size, const QColor& colour) {
    // Drawn at double resolution: size 11 gives 22 by 22 device pixels, while the painter still
    // works in coordinates from 0 to 11.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.2));
    const double s = size;
    const double r = s * 0.13;
    p.drawLine(QPointF(s * 0.3, s * 0.2 + r), QPointF(s * 0.3, s * 0.8 - r));
    QPainterPath curve(QPointF(s * 0.72, s * 0.3 + r));
    curve.cubicTo(QPointF(s * 0.72, s * 0.6), QPointF(s * 0.3, s * 0.5), QPointF(s * 0.3, s * 0.75));
    p.drawPath(curve);
    for (QPointF c : {QPointF(s * 0.3, s * 0.2), QPointF(s * 0.3, s * 0.8), QPointF(s * 0.72, s * 0.3)})
        p.drawEllipse(c, r, r);
    return pm;
}

}  // namespace

// --- Subtitle

PaneHeaderSubtitle::PaneHeaderSubtitle(QWidget* parent)
    : QWidget(parent), icon_(branchIcon(branchIconSide, subtitleColour)) {
    setObjectName(QStringLiteral("paneHeaderSubtitle"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPointSizeF(10);
    setFont(f);
}

// New text is shown whole until setShownWidth shortens it, so a caller follows with a layout pass,
// as PaneHeaderTexts::setSubtitle does. Unchanged text returns early and keeps its shortened form.
void PaneHeaderSubtitle::setParts(const QString& folder, bool hasBranch, const QString& branch) {
    std::u32string text = toU32(folder);
    if (hasBranch) text += iconMark;
    text += toU32(branch);
    if (text == full_) return;
    full_ = std::move(text);
    shown_ = full_;
    update();
}

QString PaneHeaderSubtitle::plainText() const { return withoutIcon(full_); }
QString PaneHeaderSubtitle::shownText() const { return withoutIcon(shown_); }

int PaneHeaderSubtitle::measure(std::u32string_view text) const {
    const QFontMetricsF fm(font());
    double width = 0;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last run is counted too. For "src", the mark
    // and "main", it adds the width of "src", 11 for the icon, then the width of "main".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != iconMark) continue;
        width += fm.horizontalAdvance(fromU32(text.substr(start, i - start)));
        if (i < text.size()) width += branchIconSide;
        start = i + 1;
    }
    // Rounded up, so a fractional width never reserves less than the text takes.
    return static_cast<int>(std::ceil(width));
}

int PaneHeaderSubtitle::naturalWidth() const { return full_.empty() ? 0 : measure(full_); }

// Shortens from full_, not from what is shown, so a wider header brings the text back. The
// measuring callback makes the icon count at its drawn width; zero or negative width shows
// nothing.
void PaneHeaderSubtitle::setShownWidth(int width) {
    std::u32string shown = width <= 0
                               ? std::u32string()
                               : panes::elideMiddle(full_, width, [this](std::u32string_view t) { return measure(t); });
    if (shown == shown_) return;
    shown_ = std::move(shown);
    update();
}

void PaneHeaderSubtitle::paintEvent(QPaintEvent*) {
    if (shown_.empty()) return;
    QPainter p(this);
    p.setFont(font());
    p.setPen(subtitleColour);
    const QFontMetricsF fm(font());
    // drawText places text by its baseline. With height 24, ascent 10 and descent 3 this gives
    // 15.5, so the text spans 5.5 to 18.5, centred on 12.
    const double baseline = (height() + fm.ascent() - fm.descent()) / 2.0;
    double x = 0;
    std::size_t start = 0;
    // Splits the text at the icon marks just as measure does, drawing each run and then the icon
    // that ended it.
    for (std::size_t i = 0; i <= shown_.size(); ++i) {
        if (i < shown_.size() && shown_[i] != iconMark) continue;
        const QString run = fromU32(std::u32string_view(shown_).substr(start, i - start));
        p.drawText(QPointF(x, baseline), run);
        x += fm.horizontalAdvance(run);
        if (i < shown_.size()) {
            p.drawPixmap(QPointF(x, (height() - branchIconSide) / 2.0), icon_);
            x += branchIconSide;
        }
        start = i + 1;
    }
}

// --- Both texts

PaneHeaderTexts::PaneHeaderTexts(QWidget& header, QLabel& title, PaneHeaderSubtitle& subtitle)
    : QObject(&header), header_(&header), titleLabel_(&title), subtitle_(&subtitle), title_(title.text()) {
    // Mouse events pass through the title to the header beneath.
    title.setAttribute(Qt::WA_TransparentForMouseEvents);
    header.installEventFilter(this);
    // The two texts are left out because relayout moves them itself, and watching them would make
    // each pass ask for another.
    for (QObject* child : header.children())
        if (child != &title && child != &subtitle && child->isWidgetType()) child->installEventFilter(this);
}

void PaneHeaderTexts::setTitle(const QString& text) {
    // Compared with the stored title, not the label's text, which may be a shortened form.
    if (text == title_) return;
    title_ = text;
    relayout();
}

void PaneHeaderTexts::setSubtitle(const QString& folder, bool hasBranch, const QString& branch) {
    if (!subtitle_) return;
    subtitle_->setParts(folder, hasBranch, branch);
    relayout();
}

bool PaneHeaderTexts::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_) {
        switch (event->type()) {
            case QEvent::Resize: relayout(); break;
            case QEvent::LayoutRequest: relayoutSoon(); break;
            case QEvent::ChildAdded:
                // A child can still be under construction when this event arrives, so only its
                // widget flag is read here and its geometry waits for the delayed pass.
                if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                    child->installEventFilter(this);
                relayoutSoon();
                break;
            case QEvent::ChildRemoved: relayoutSoon(); break;
            default: break;
        }
    } else {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize: relayoutSoon(); break;
            default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PaneHeaderTexts::relayoutSoon() {
    // Several events in one turn, such as a chip being shown, moved and resized, share a single
    // pass.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so changes that arise during it can schedule another.
        pending_ = false;
        relayout();
    });
}

void PaneHeaderTexts::relayout() {
    if (!header_ || !titleLabel_ || !subtitle_) return;
    const int width = header_->width(), height = header_->height();
    const int centre = width / 2;
    int leading = header_->layout() ? header_->layout()->contentsMargins().left() : 0;
    int trailing = width - (header_->layout() ? header_->layout()->contentsMargins().right() : 0);
    // Whatever else the header shows (buttons, chips, the agent icon, a
    // recording badge) is kept clear of, on the side it sits.
    for (QObject* child : header_->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // isHidden() is true only for a widget hidden itself, so children still count while the
        // whole window is not yet shown.
        if (!w || w == titleLabel_ || w == subtitle_ || w->isHidden() || w->width() <= 1) continue;
        const QRect r = w->geometry();
        // A widget centred exactly on the middle counts as leading. QRect::right() is the last
        // pixel inside, hence the 1: a badge at 8 and 40 wide has right() 47, so leading becomes
        // 47 + 1 + 6 = 54.
        if (r.center().x() > centre)
            trailing = std::min(trailing, r.left());
        else
            leading = std::max(leading, r.right() + 1 + leadingClearance);
    }
    const QFontMetricsF titleMetrics(titleLabel_->font());
    // Two spare pixels are added to a title that has text; an empty one asks for no room.
    const int titleWidth =
        title_.isEmpty() ? 0 : static_cast<int>(std::ceil(titleMetrics.horizontalAdvance(title_))) + 2;
    const panes::HeaderLayout placed = panes::layoutHeader({.headerWidth = width,
                                                            .leading = leading,
                                                            .trailing = trailing,
                                                            .titleWidth = titleWidth,
                                                            .subtitleWidth = subtitle_->naturalWidth()});
    // Given its full width the title is shown as it is; otherwise its end is cut with an ellipsis.
    const QString shownTitle =
        placed.title.width >= titleWidth ? title_ : titleMetrics.elidedText(title_, Qt::ElideRight, placed.title.width);
    if (titleLabel_->text() != shownTitle) titleLabel_->setText(shownTitle);
    titleLabel_->setGeometry(placed.title.x, 0, placed.title.width, height);
    subtitle_->setGeometry(placed.subtitle.x, 0, placed.subtitle.width, height);
    // The subtitle is shortened last, to the width it was just given.
    subtitle_->setShownWidth(placed.subtitle.width);
}

}  // namespace tarnwick
