/*
 * Draws menu entries whose text ends in a note with that note in its own colour and font, leaving
 * the rest to the base style. The note, colour and font travel as properties of the action. For
 * drawing, the base style paints the entry without its note, then paints it again onto a device
 * that records only where the text began; the note goes right after the name. For measuring, the
 * entry is widened by what the note's font needs beyond the menu's.
 */
#include "Tarnwick/UI/Accounts/AccountMenuStyle.h"

#include <cmath>
#include <optional>

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "Tarnwick/UI/Controls/TabularText.h"

namespace tarnwick {

namespace {

// Where a style draws its first text: the menu entry's name starts there,
// whatever check column and margins the application's style gives it.
class TextOriginEngine final : public QPaintEngine {
public:
    // Keeps only the first text drawn, the entry's name; later text, such as a shortcut, does not
    // move it.
    std::optional<QPointF> origin;
    // Must return true, or the painter would not become active and no text would reach this
    // engine.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem&) override {
        if (!origin) origin = at;
    }
    Type type() const override { return User; }
};

class TextOriginDevice final : public QPaintDevice {
public:
    // Takes the widget's resolution, so fonts sized in points measure the same here as on the
    // screen.
    explicit TextOriginDevice(const QWidget* like) : dpiX_(like->logicalDpiX()), dpiY_(like->logicalDpiY()) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    // Mutable because paintEngine() is const but must hand out an engine that can be written to.
    mutable TextOriginEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight: return 8192;
            case PdmWidthMM:
            // The width in millimetres at 96 dots per inch: 8192 * 254 / 960 gives 2167.
            case PdmHeightMM: return 8192 * 254 / 960;
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmPhysicalDpiX: return dpiX_;
            case PdmDpiY:
            case PdmPhysicalDpiY: return dpiY_;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int dpiX_;
    int dpiY_;
};

struct Note {
    QString text;
    QColor color;
    QFont font;
};

std::optional<Note> noteOf(const QAction* action) {
    if (!action) return std::nullopt;
    const QString text = action->property(AccountMenuStyle::noteProperty).toString();
    // The note counts only while the entry's text still ends with it. If the text was changed
    // afterwards, cutting off the note's length would eat into the name, so the entry is drawn as
    // a plain one.
    if (text.isEmpty() || !action->text().endsWith(text)) return std::nullopt;
    return Note{text, action->property(AccountMenuStyle::noteColorProperty).value<QColor>(),
                action->property(AccountMenuStyle::noteFontProperty).value<QFont>()};
}

// The noted entry an option stands for: by place when drawing, by text
// while the menu measures (its entries have no place yet).
const QAction* notedEntry(const QStyleOptionMenuItem& item, const QWidget* widget, bool byPlace) {
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu) return nullptr;
    // May return an entry without a note; the caller's noteOf() sorts that out.
    if (byPlace) return menu->actionAt(item.rect.center());
    // Of two noted entries with the same text the first is taken, so its note's font decides the
    // width for both.
    for (const QAction* action : menu->actions())
        if (action->text() == item.text && noteOf(action)) return action;
    return nullptr;
}

}  // namespace

AccountMenuStyle::AccountMenuStyle() : QProxyStyle() {}

AccountMenuStyle* AccountMenuStyle::shared() {
    // Lives until the program ends: setStyle() does not take ownership, and any open menu may
    // still be using it.
    static AccountMenuStyle* style = new AccountMenuStyle();
    return style;
}

void AccountMenuStyle::setNote(QAction& entry, const QString& note, const QColor& color, const QFont& font) {
    entry.setProperty(noteProperty, note);
    entry.setProperty(noteColorProperty, color);
    entry.setProperty(noteFontProperty, font);
}

void AccountMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto note = element == CE_MenuItem && item && widget ? noteOf(notedEntry(*item, widget, true)) : std::nullopt;
    if (!note) return QProxyStyle::drawControl(element, option, painter, widget);
    QStyleOptionMenuItem name = *item;
    // "work   91%" with the note "91%" becomes "work   ". The blanks stay, so they form the gap
    // before the note.
    name.text.chop(note->text.size());
    QProxyStyle::drawControl(element, &name, painter, widget);

    TextOriginDevice spy(widget);
    {
        // The block ends the painter before the origin is read and before the device goes away. It
        // uses the same font as the real painter, so both passes lay the text out alike.
        QPainter measuring(&spy);
        measuring.setFont(painter->font());
        QProxyStyle::drawControl(element, &name, &measuring, widget);
    }
    // A style that drew no text through the engine gives no place to put the note, so only the
    // name is shown.
    if (!spy.engine.origin) return;
    // If the name starts at 28 and is 45 wide, blanks included, the note starts at 73, on the same
    // baseline.
    const double x = spy.engine.origin->x() + QFontMetricsF(name.font).horizontalAdvance(name.text);
    QColor color = note->color;
    // The note's own colour knows nothing of the entry's state, so a disabled entry gets it at
    // half strength.
    if (!(item->state & State_Enabled)) color.setAlphaF(color.alphaF() * 0.5);
    painter->save();
    painter->setPen(color);
    TabularText(note->text, note->font).draw(*painter, QPointF(x, spy.engine.origin->y()));
    painter->restore();
}

QSize AccountMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item) return out;
    if (const auto note = noteOf(notedEntry(*item, widget, false))) {
        // The menu measured the note in its own font.
        const double wider =
            TabularText(note->text, note->font).advance() - QFontMetricsF(item->font).horizontalAdvance(note->text);
        // If the note takes 30.2 in its own font and 27.5 in the menu's, the entry grows by 3
        // pixels. A narrower note leaves the width alone.
        if (wider > 0) out.rwidth() += static_cast<int>(std::ceil(wider));
    }
    return out;
}

}  // namespace tarnwick
