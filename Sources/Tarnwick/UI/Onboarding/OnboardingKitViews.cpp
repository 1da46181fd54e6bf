/*
 * Builds and paints the visible pieces of an onboarding page, from headers and option rows to
 * buttons, keycaps and progress dots. Constructors do the layout and fix sizes, fonts and texts
 * once, while paint handlers read colours from the theme or the widget's palette each time they
 * run. Text labels come from one factory, which also attaches the helper that keeps wrapped lines
 * whole, and symbols are drawn from outline markup looked up by name. Input leaves through
 * callbacks handed in at construction, and an absent callback is simply not called. Apart from the
 * waiting dots, which run on their own timer, a piece doesn't refresh its content, so a changed
 * state needs a newly built widget.
 */
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "Tarnwick/Core/Launch/TWResources.h"
#include "Tarnwick/UI/Controls/ColorAlpha.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"

namespace tarnwick {

namespace {

// The outline markup of the symbols the pages name.
QString symbolMarkup(const QString& name) {
    if (name == QLatin1String("checkmark")) return QStringLiteral(R"(<path d="M20 6 9 17l-5-5"/>)");
    if (name == QLatin1String("cloud"))
        return QStringLiteral(R"(<path d="M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9Z"/>)");
    if (name == QLatin1String("bell.badge"))
        return QStringLiteral(R"(<path d="M6 8a6 6 0 0 1 9.3-5"/><path d="M18 11c.6 4 3 6 3 6H3s3-2 3-9"/>)"
                              R"(<path d="M10.3 21a1.94 1.94 0 0 0 3.4 0"/><circle cx="18" cy="5" r="3"/>)");
    // An unknown name gives an empty string, which paintSymbol takes as nothing to draw.
    return {};
}

// With no default case, a compiler can warn when a new tone is left out. The return after the
// switch only covers a value outside the enum and gives full opacity.
double toneOpacity(OKTone tone) {
    switch (tone) {
        case OKTone::primary: return 1.0;
        case OKTone::secondary: return 0.6;
        case OKTone::tertiary: return 0.38;
    }
    return 1.0;
}

// A wrapped label beside other widgets in a row is laid out at its one-line
// hint; holding its minimum height to the height its lines need at the width
// it got keeps the last line from being cut.
class WrappedHeight : public QObject {
public:
    // The filter is a child of the label it watches, so it needs no other owner and is deleted
    // with it.
    explicit WrappedHeight(QLabel* label) : QObject(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* label = static_cast<QLabel*>(watched);
            const int need = label->heightForWidth(label->width());
            // Changing the minimum height can cause another resize, and this handler then runs
            // again. The inequality ends that loop once the height matches. It also lets the
            // minimum shrink when the label gets wider and needs fewer lines. A result of zero or
            // less means there is no usable height, so the minimum stays as it was.
            if (need > 0 && need != label->minimumHeight()) label->setMinimumHeight(need);
        }
        // The resize is only observed: passing it to the base leaves the label's own handling in
        // place.
        return QObject::eventFilter(watched, event);
    }
};

// A title whose last word is one symbol ("… accept with →") keeps it on the
// line before instead of wrapping it alone.
QString bindingLoneLastWord(const QString& title) {
    // Only the last space matters. In "Accept with →" it is at 11, the tail is one grapheme long,
    // and the space becomes a no-break space. In "Open it" the first boundary of the tail is 1 but
    // its size is 2, so the title is returned unchanged. No space (-1) or only a leading one (0)
    // leaves no line before to bind to, and a trailing space leaves an empty tail whose boundary
    // is -1, never its size 0.
    const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
    if (space <= 0) return title;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title.mid(space + 1));
    if (graphemes.toNextBoundary() != graphemes.string().size()) return title;
    QString bound = title;
    bound[space] = QChar(0x00A0);
    return bound;
}

// Starts from the application font, so the family follows the application while size and weight
// are set here. The size is in pixels, the same unit as the fixed sizes and margins around the
// text.
QFont kitFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The labels are made without a parent, and the layout hands them to the box. An absent body gives
// a title alone, whereas a present but empty one still adds a second label and the spacing of 2.
QWidget* titledStack(const QString& title, int titleSize, QFont::Weight titleWeight, const std::optional<QString>& body,
                     int bodySize, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(okLabel(title, titleSize, titleWeight, OKTone::primary));
    if (body) column->addWidget(okLabel(*body, bodySize, QFont::Normal, OKTone::secondary));
    return box;
}

// The owner must not have a layout yet, since this one installs itself on it. The alignment
// applies to the column as a whole, so fixed-size items such as the app icon still pass their own
// centring when they are added.
QVBoxLayout* centredColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignHCenter);
    return column;
}

QHBoxLayout* rowLayout(QWidget* owner, int spacing, Qt::Alignment alignment) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(spacing);
    row->setAlignment(alignment);
    return row;
}

// The getter is read once, here, so a later change of the value behind it doesn't move the switch.
SwitchToggle* boundSwitch(const OKBinding& isOn, QWidget* parent) {
    // The switch's own label stays empty: the row's title names it.
    auto* toggle = new SwitchToggle(parent);
    // The state is set before the signal is connected. In the other order, a value that starts as
    // true would be written straight back through the setter.
    toggle->setChecked(isOn.get ? isOn.get() : false);
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [set = isOn.set](bool on) {
        if (set) set(on);
    });
    return toggle;
}

}  // namespace

QColor OKTheme::primary(const QWidget& widget, double opacity) {
    return withAlpha(widget.palette().color(QPalette::WindowText), opacity);
}

// Paints the fill first and the outline over it, then restores the painter so the caller's pen and
// brush survive.
void OKTheme::rowBackground(QPainter& painter, const QWidget& widget, const QRectF& rect, double cornerRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rowFill(widget));
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    QPen stroke(rowStroke(widget), 0.5);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    // The pen is 0.5 wide and centred on its path, so an inset of half that, 0.25, puts the outer
    // edge of the stroke exactly on the edge of the rectangle instead of outside it.
    painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    painter.restore();
}

// Fits the symbol into the largest centred square of the rectangle. Line width is given in units
// of a 24-unit grid: in a 15 wide tile the scale is 15 / 24 = 0.625, so a width of 2.6 is drawn
// 1.625 wide.
void OKTheme::paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                          double lineWidth) {
    const QString markup = symbolMarkup(name);
    if (markup.isEmpty()) return;
    const double side = std::min(rect.width(), rect.height());
    const double scale = side / 24.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    // The scale goes into the parsed paths and not into the painter, so the pen width has to be
    // multiplied by hand.
    QPen pen(color, lineWidth * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPainterPath& path : Lucide::parseSVGElements(markup, scale)) painter.drawPath(path);
    painter.restore();
}

QLabel* okLabel(const QString& text, int pixelSize, QFont::Weight weight, OKTone tone, Qt::Alignment alignment,
                QWidget* parent) {
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setFont(kitFont(pixelSize, weight));
    QPalette palette = label->palette();
    // The tone is written into the label's own palette at creation. It starts from the label's
    // current text colour, and a later change of the application palette no longer reaches this
    // colour.
    palette.setColor(QPalette::WindowText, withAlpha(palette.color(QPalette::WindowText), toneOpacity(tone)));
    label->setPalette(palette);
    // Wrapped lines always get their full height.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    new WrappedHeight(label);
    return label;
}

// The permission, toggle and consent rows derive from this box, so their child widgets lie over
// the background it paints.
OKBackgroundBox::OKBackgroundBox(double cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {}

void OKBackgroundBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OKTheme::rowBackground(painter, *this, QRectF(rect()), cornerRadius_);
}

OKAppIcon::OKAppIcon(int size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size, size); }

void OKAppIcon::paintEvent(QPaintEvent*) {
    // The icon's artwork fills 206 of its 256 pixels: scaled up so the
    // artwork itself is `size` across.
    static const QPixmap image = [] {
        const auto path = TWResources::file("AppIcon.png");
        return path ? QPixmap(QString::fromStdString(*path)) : QPixmap();
    }();
    if (image.isNull()) return;
    // For a size of 92 the full image is about 114.3 across and starts at about -11.2 on both
    // axes. The margin around the artwork falls outside the widget and is clipped.
    const double side = size_ * 256.0 / 206.0;
    const QRectF target((size_ - side) / 2, (size_ - side) / 2, side, side);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image, QRectF(image.rect()));
}

// Two nested columns give two different gaps: 14 between icon and texts, but 8 between title and
// body.
OKWelcomeHeader::OKWelcomeHeader(const QString& title, const QString& body, QWidget* parent) : QWidget(parent) {
    auto* column = centredColumn(this, 14);
    column->addSpacing(10);
    column->addWidget(new OKAppIcon(92), 0, Qt::AlignHCenter);
    auto* texts = new QWidget;
    auto* textColumn = centredColumn(texts, 8);
    textColumn->addWidget(okLabel(title, 20, QFont::Bold, OKTone::primary, Qt::AlignHCenter));
    textColumn->addWidget(okLabel(body, 12, QFont::Normal, OKTone::secondary, Qt::AlignHCenter));
    column->addWidget(texts);
    column->addSpacing(26);
}

OKStepHeader::OKStepHeader(const QString& title, std::optional<QString> body, QWidget* parent) : QWidget(parent) {
    auto* column = centredColumn(this, 6);
    // Replaces the zero margins that centredColumn has just set, so it must come after that call.
    column->setContentsMargins(0, 0, 0, 6);
    column->addWidget(okLabel(bindingLoneLastWord(title), 17, QFont::Bold, OKTone::primary, Qt::AlignHCenter));
    if (body) column->addWidget(okLabel(*body, 12, QFont::Normal, OKTone::secondary, Qt::AlignHCenter));
}

namespace {

// The green circle with a checkmark of the ready header.
class ReadyBadge : public QWidget {
public:
    ReadyBadge() { setFixedSize(92, 92); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(OKTheme::green(), 0.14));
        painter.drawEllipse(QRectF(rect()));
        // The symbol's square is centred: 26 + 40 + 26 = 92. At 40 across, the line width of 3 is
        // drawn 5 wide.
        OKTheme::paintSymbol(painter, QStringLiteral("checkmark"), QRectF(26, 26, 40, 40), OKTheme::green(), 3);
    }
};

}  // namespace

OKReadyHeader::OKReadyHeader(const QString& title, std::optional<QString> body, QWidget* parent) : QWidget(parent) {
    auto* column = centredColumn(this, 14);
    column->addSpacing(6);
    column->addWidget(new ReadyBadge, 0, Qt::AlignHCenter);
    auto* texts = new QWidget;
    auto* textColumn = centredColumn(texts, 8);
    textColumn->addWidget(okLabel(title, 20, QFont::Bold, OKTone::primary, Qt::AlignHCenter));
    if (body) textColumn->addWidget(okLabel(*body, 12, QFont::Normal, OKTone::secondary, Qt::AlignHCenter));
    column->addWidget(texts);
    column->addSpacing(14);
}

OKIconTile::OKIconTile(const QString& symbol, const QColor& tint, double fillOpacity, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), fillOpacity_(fillOpacity) {
    setFixedSize(36, 36);
}

void OKIconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(tint_, fillOpacity_));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // Centred in the tile, as 10.5 + 15 + 10.5 = 36.
    OKTheme::paintSymbol(painter, symbol_, QRectF(10.5, 10.5, 15, 15), tint_, 2.6);
}

// A large button takes the width its layout offers, while a small one keeps its hint. The font
// must be set here because the hint measures the title with it.
OKFilledButton::OKFilledButton(const QString& title, Size size, QWidget* parent)
    : QAbstractButton(parent), size_(size) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(size == Size::large ? kitFont(13, QFont::Medium) : kitFont(11, QFont::Medium));
    if (size == Size::large)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The extra width is the padding of both sides together: 12 each for large, 10 each for small.
QSize OKFilledButton::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(text());
    return size_ == Size::large ? QSize(width + 24, 36) : QSize(width + 20, 22);
}

void OKFilledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = OKTheme::accent();
    if (isDown()) fill = fill.darker(115);
    painter.setBrush(fill);
    const double radius = size_ == Size::large ? 8 : 6;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

OKTextButton::OKTextButton(const QString& title, OKTone tone, QWidget* parent) : QAbstractButton(parent), tone_(tone) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(kitFont(11, QFont::Normal));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OKTextButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
}

void OKTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // While pressed, the text goes to full opacity whatever its tone, which is the button's only
    // pressed feedback.
    painter.setPen(OKTheme::primary(*this, isDown() ? 1.0 : toneOpacity(tone_)));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// The row shows the grant state it was built with. A granted row has a green checkmark and a label
// in place of the button, and its action is dropped, so a change of state needs a new row.
OKPermissionRow::OKPermissionRow(const QString& icon, const QString& title, const QString& body, bool granted,
                                 const QString& grantTitle, const QString& grantedTitle, std::function<void()> action,
                                 QWidget* parent)
    : OKBackgroundBox(10, parent), title_(title), body_(body), granted_(granted) {
    auto* row = rowLayout(this, 12, Qt::AlignVCenter);
    tile_ = granted ? new OKIconTile(QStringLiteral("checkmark"), OKTheme::green(), 0.15)
                    : new OKIconTile(icon, OKTheme::accent(), 0.14);
    row->addWidget(tile_);
    row->addWidget(titledStack(title, 13, QFont::DemiBold, body, 11, this), 1);
    // This adds to the layout's own spacing of 12, so the text ends 18 before the label or button.
    row->addSpacing(6);
    if (granted) {
        grantedLabel_ = okLabel(grantedTitle, 11, QFont::Bold, OKTone::primary);
        // The label factory turns wrapping on and applies a tone. Both are undone here, to keep
        // this short text on one line and colour it green.
        grantedLabel_->setWordWrap(false);
        QPalette palette = grantedLabel_->palette();
        palette.setColor(QPalette::WindowText, OKTheme::green());
        grantedLabel_->setPalette(palette);
        row->addWidget(grantedLabel_);
    } else {
        grantButton_ = new OKFilledButton(grantTitle, OKFilledButton::Size::small);
        QObject::connect(grantButton_, &QAbstractButton::clicked, grantButton_, [action = std::move(action)] {
            if (action) action();
        });
        row->addWidget(grantButton_);
    }
}

OKToggleRow::OKToggleRow(const QString& icon, const QString& title, std::optional<QString> body, OKBinding isOn,
                         QWidget* parent)
    : OKBackgroundBox(10, parent), title_(title) {
    auto* row = rowLayout(this, 12, Qt::AlignVCenter);
    row->addWidget(new OKIconTile(icon, OKTheme::accent(), 0.14));
    row->addWidget(titledStack(title, 13, QFont::DemiBold, body, 11, this), 1);
    row->addSpacing(6);
    toggle_ = boundSwitch(isOn, this);
    row->addWidget(toggle_);
}

OKConsentRow::OKConsentRow(const QString& title, const QString& body, OKBinding isOn, QWidget* parent)
    : OKBackgroundBox(10, parent), title_(title) {
    auto* row = rowLayout(this, 10, Qt::AlignTop);
    row->addWidget(titledStack(title, 12, QFont::Medium, body, 10, this), 1);
    row->addSpacing(6);
    toggle_ = boundSwitch(isOn, this);
    // Aligned to the top, the switch stays beside the title when the body wraps over several
    // lines.
    row->addWidget(toggle_, 0, Qt::AlignTop);
}

OKKeycap::OKKeycap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(kitFont(12, QFont::Medium));
    // The size is measured with the widget's font, so this must follow setFont.
    setFixedSize(sizeHint());
}

QSize OKKeycap::sizeHint() const {
    // Padding only for two or more user-perceived characters: one key
    // symbol stays a square-ish cap.
    int characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    while (finder.toNextBoundary() != -1) ++characters;
    const int padding = characters >= 2 ? 16 : 0;
    // With an advance of 20, a three-letter key gets 20 + 16 = 36, while a single symbol with an
    // advance of 14 is raised to the minimum of 26. A symbol made of several code units still
    // counts as one character.
    return {std::max(26, fontMetrics().horizontalAdvance(text_) + padding), 24};
}

void OKKeycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OKTheme::primary(*this, 0.12), 0.5));
    painter.setBrush(OKTheme::primary(*this, 0.06));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    painter.setPen(OKTheme::primary(*this, 1.0));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

OKHintRow::OKHintRow(std::vector<QString> keys, std::optional<QString> icon, const QString& label, QWidget* parent)
    : QWidget(parent), keys_(std::move(keys)), label_(label) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (icon) {
        auto* symbol = new QWidget;
        symbol->setFixedSize(24, 18);
        // The symbol is a plain widget with no paint code of its own: this row paints it from
        // eventFilter and finds the symbol's name in the property set below.
        symbol->installEventFilter(this);
        symbol->setProperty("okSymbol", *icon);
        row->addWidget(symbol);
    }
    // Reads the member, because the parameter of nearly the same name has already been moved from.
    for (const QString& key : keys_) row->addWidget(new OKKeycap(key));
    row->addWidget(okLabel(label, 12, QFont::Normal, OKTone::secondary), 1);
}

bool OKHintRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* symbol = static_cast<QWidget*>(watched);
        QPainter painter(symbol);
        const QRectF area((symbol->width() - 13) / 2.0, (symbol->height() - 13) / 2.0, 13, 13);
        OKTheme::paintSymbol(painter, symbol->property("okSymbol").toString(), area, OKTheme::accent(), 2.4);
        // Returning true ends the paint event here, so the plain widget's own handler doesn't run.
        // Other events pass through.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

class OKWaitingDots::Dots : public QWidget {
public:
    // Three dots of 4 with two gaps of 3 make 18. The painted step of 7 is one dot plus one gap,
    // so the last dot spans 14 to 18. The phase is read from the owner at each paint, so the owner
    // only has to request an update.
    explicit Dots(const OKWaitingDots& owner) : owner_(owner) { setFixedSize(3 * 4 + 2 * 3, 4); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(withAlpha(OKTheme::accent(), i == owner_.phase() ? 1.0 : 0.25));
            painter.drawEllipse(QRectF(i * 7, 0, 4, 4));
        }
    }

private:
    const OKWaitingDots& owner_;
};

OKWaitingDots::OKWaitingDots(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    dots_ = new Dots(*this);
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addWidget(okLabel(text, 11, QFont::Normal, OKTone::tertiary), 1);
    timer_ = new QTimer(this);
    // Each dot is lit for 400 ms, so a full round takes 1.2 s. The timer is a child of this widget
    // and runs until the widget is deleted.
    timer_->setInterval(400);
    connect(timer_, &QTimer::timeout, this, &OKWaitingDots::advancePhase);
    timer_->start();
}

void OKWaitingDots::advancePhase() {
    phase_ = (phase_ + 1) % 3;
    dots_->update();
}

OKPrimaryButton::OKPrimaryButton(const QString& title, std::function<void()> action, QWidget* parent)
    : OKFilledButton(title, Size::large, parent) {
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// A negative count is taken as zero, which gives a widget of no width. The count must be set
// before sizeHint is called in the body.
OKPageDots::OKPageDots(int index, int count, QWidget* parent)
    : QWidget(parent), index_(index), count_(std::max(0, count)) {
    setFixedSize(sizeHint());
}

// Four dots need 4 * 6 + 3 * 5 = 39. This must agree with dotRect, whose step of 11 is a dot plus
// a gap: the last dot starts at 33 and ends at 39.
QSize OKPageDots::sizeHint() const { return {count_ > 0 ? count_ * 6 + (count_ - 1) * 5 : 0, 6}; }

QRectF OKPageDots::dotRect(int i) const { return {i * 11.0, 0, 6, 6}; }

void OKPageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count_; ++i) {
        // An index outside the range matches no dot, so all of them are drawn in the pale colour.
        painter.setBrush(i == index_ ? OKTheme::accent() : OKTheme::primary(*this, 0.2));
        painter.drawEllipse(dotRect(i));
    }
}

}  // namespace tarnwick
