// TerminalView text input: committed and pasted text, the input method's
// marked text and its overlay over the cursor cell, and the questions input
// methods ask the view.

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/View/KittyKeyMapping.h"
#include "Ansiloom/View/PasteText.h"
#include "Ansiloom/View/TerminalView.h"
#include "TarnwickBase/RegularFile.h"

namespace ansiloom::view {

namespace {

// The marked text laid out on the cell grid: each composed character centred
// in its own slot of one or two cells.
class MarkedTextLabel final : public QLabel {
public:
    // The font travels with each cluster because one marked text can mix fontSet_.normal for
    // narrow characters with wideFont_ for double-width ones.
    struct Cluster {
        QString text;
        QFont font;
        double x = 0;  // where its glyphs start, in the label
    };

    explicit MarkedTextLabel(QWidget* parent) : QLabel(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("markedTextOverlay"));
    }
    // Replaces the whole layout; the caller has already worked out each x, so nothing is measured
    // for placement here. Colour and clusters change together, and update() asks for the repaint.
    void setLayout(std::vector<Cluster> clusters, QColor color) {
        clusters_ = std::move(clusters);
        color_ = color;
        update();
    }

protected:
    // QLabel's own painting is not called, so what appears is the cluster list from setLayout()
    // and not the string given to setText().
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(color_);
        for (const Cluster& c : clusters_) {
            painter.setFont(c.font);
            const QFontMetricsF metrics(c.font);
            // Drawing at a point takes the baseline, not the top. With a label 20 high, a font
            // height of 16 and an ascent of 12, the baseline is (20 - 16) / 2 + 12 = 14.
            const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
            painter.drawText(QPointF(c.x, baseline), c.text);
        }
    }

private:
    std::vector<Cluster> clusters_;
    QColor color_;
};

}  // namespace

// Ends any composition first, then sends the text by one of three routes: cleaned paste bytes,
// plain UTF-8, or a Kitty key event rebuilt from the key press that led to this text.
void TerminalView::insertText(const QString& text, bool isPaste) {
    // Read before the clear below, since the Kitty branch needs to know later whether this text
    // came out of a composition.
    const bool hadMarkedText = hasMarkedText();
    markedText_.clear();
    markedSelectedRange_ = {};
    // A typed key with no composition to end leaves the caret where it is.
    if (hadMarkedText || markedTextOverlay_) updateMarkedTextOverlay();
    // Empty text therefore only ends the composition: nothing is sent, and a pending Kitty key
    // event stays pending.
    if (text.isEmpty()) return;

    const KeyModes modes = keyModes();
    const std::string utf8 = text.toStdString();
    if (isPaste) {
        // Pasted text is cleaned in both key modes: a pasted end marker or
        // ESC must not reach the program as if typed.
        if (modes.kittyFlags != 0) pendingKittyKeyEvent_.reset();
        const auto bytes = pasteBytes(utf8, modes.bracketedPaste);
        send(std::span<const std::uint8_t>(bytes));
        return;
    }
    if (modes.kittyFlags == 0) {
        send(utf8);
        return;
    }
    // The exchange takes the pending key and empties the slot in one step, so a key press can
    // account for one insertion at most.
    const auto pending = std::exchange(pendingKittyKeyEvent_, std::nullopt);
    kittyIsComposing_ = false;
    if (pending) {
        const auto m = pending->record.modifiers;
        // A character composed with Alt (not acting as Meta) is text.
        if (!optionAsMetaKey && m.testFlag(Qt::AltModifier) && !m.testFlag(Qt::ControlModifier) &&
            !m.testFlag(Qt::MetaModifier) && isPlainPrintableText(text)) {
            send(utf8);
            return;
        }
        const auto scalars = text.toUcs4();
        // Only a single ASCII character that equals the key's own text, with no composition before
        // it, may become a key event. An "a" from the A key qualifies; "é" (U+00E9, not below
        // 0x80) or a two-character commit falls through to plain UTF-8.
        if (!hadMarkedText && scalars.size() == 1 && scalars.front() < 0x80 && pending->record.text == text) {
            if (auto e = kittyTextEvent(pending->record, pending->eventType, utf8, kittyIsComposing_, optionAsMetaKey)) {
                sendKittyEvent(*e);
                return;
            }
        }
    }
    send(utf8);
}

// The range is kept as given, without a check against the text's length. Composing is switched on
// even for empty text, so inputMethodEvent() sends an empty preedit to unmarkText() instead.
void TerminalView::setMarkedText(const QString& text, TextRange selectedRange) {
    markedText_ = text;
    markedSelectedRange_ = selectedRange;
    kittyIsComposing_ = true;
    updateMarkedTextOverlay();
}

void TerminalView::unmarkText() {
    markedText_.clear();
    markedSelectedRange_ = {};
    kittyIsComposing_ = false;
    updateMarkedTextOverlay();
}

TerminalView::TextRange TerminalView::markedRange() const {
    if (!hasMarkedText()) return {};
    return {0, static_cast<int>(markedText_.size())};
}

// Reports the selection as an offset into the grid read row by row. With 80 columns, ends at row
// 2, column 5 and row 3, column 1 give 165 and 241, so location 165 and length 76; min and abs
// make the drag direction irrelevant. Without a selection it is the cursor's offset with length 0.
TerminalView::TextRange TerminalView::selectedRange() {
    return withTerminalState([&] {
        const Terminal& t = *terminal_;
        const int cols = t.cols();
        if (core_->selection && core_->selection->active()) {
            const Position a = core_->selection->start();
            const Position b = core_->selection->end();
            const int i = a.row * cols + a.col;
            const int j = b.row * cols + b.col;
            // A selection whose two ends meet covers nothing and is answered with the cursor
            // position below.
            if (i != j) return TextRange{std::min(i, j), std::abs(j - i)};
        }
        const Buffer& buffer = terminal_->buffer();
        return TextRange{buffer.y() * cols + buffer.x(), 0};
    });
}

// Uses the same row-by-row offset as selectedRange(). With cells of 8 by 16 and 80 columns, the
// point (20, 40) is column 2, row 2, so 162. Until a cell size is known the answer is 0, which
// also avoids dividing by zero.
int TerminalView::characterIndex(QPointF point) {
    if (!cellDimension_ || cellDimension_->width() <= 0 || cellDimension_->height() <= 0) return 0;
    const auto [cols, rows] = withTerminalState([&] { return std::pair{terminal_->cols(), terminal_->rows()}; });
    // Points off the grid (an input method asking about the margin) count
    // as the nearest cell.
    const int col = std::clamp(static_cast<int>(point.x() / cellDimension_->width()), 0, std::max(cols - 1, 0));
    // The inner max keeps the upper bound from dropping below 0, as std::clamp requires its bounds
    // in order.
    const int row = std::clamp(static_cast<int>(point.y() / cellDimension_->height()), 0, std::max(rows - 1, 0));
    return row * cols + col;
}

// A hidden widget keeps its geometry, so this still gives the caret's place while a composition
// has hidden it.
QRect TerminalView::firstRect() const { return caretView_ ? caretView_->geometry() : QRect(); }

// One event can carry both a commit and a new preedit. The commit must go first: insertText()
// clears the marked text and would wipe a preedit set before it.
void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) insertText(event->commitString(), false);
    const QString preedit = event->preeditString();
    if (preedit.isEmpty()) {
        // The second test matters outside Kitty mode, where insertText() clears the marked text
        // but returns before resetting kittyIsComposing_.
        if (hasMarkedText() || kittyIsComposing_) unmarkText();
    } else {
        // Without a Cursor attribute the caret counts as standing after the last preedit
        // character.
        TextRange selected{static_cast<int>(preedit.size()), 0};
        for (const auto& attribute : event->attributes())
            if (attribute.type == QInputMethodEvent::Cursor) selected = {attribute.start, 0};
        setMarkedText(preedit, selected);
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The query is const in Qt, while selectedRange() is not.
    auto* self = const_cast<TerminalView*>(this);
    switch (query) {
        case Qt::ImEnabled: return true;
        case Qt::ImCursorRectangle: return firstRect();
        case Qt::ImFont: return fontSet_.normal;
        // The cursor is reported as the far end of the range and the anchor as its start, so the
        // two are equal when nothing is selected.
        case Qt::ImCursorPosition: {
            const TextRange r = self->selectedRange();
            return r.location + r.length;
        }
        case Qt::ImAnchorPosition: return self->selectedRange().location;
        default: return QWidget::inputMethodQuery(query);
    }
}

// Brings the three overlay widgets in line with markedText_: empty text deletes them and lets the
// caret be placed again, other text creates them on first use and lays the clusters out anew.
void TerminalView::updateMarkedTextOverlay() {
    if (markedText_.isEmpty()) {
        delete markedTextOverlay_;
        delete markedTextBacking_;
        delete markedTextUnderline_;
        markedTextOverlay_ = nullptr;
        markedTextBacking_ = nullptr;
        markedTextUnderline_ = nullptr;
        markedTextOverlaySlotWidth_ = 0;
        markedTextOverlayLead_ = 0;
        // Flag and pointers are reset before updateCursorPosition(), so it runs with the
        // composition already over.
        imeCompositionFlag_.store(0);
        updateCursorPosition();
        return;
    }
    caretView_->hide();
    imeCompositionFlag_.store(1);
    if (!markedTextOverlay_) {
        markedTextBacking_ = new QWidget(this);
        markedTextBacking_->setObjectName(QStringLiteral("markedTextBacking"));
        markedTextBacking_->setAutoFillBackground(true);
        markedTextOverlay_ = new MarkedTextLabel(this);
        markedTextUnderline_ = new QWidget(this);
        markedTextUnderline_->setObjectName(QStringLiteral("markedTextUnderline"));
        markedTextUnderline_->setAutoFillBackground(true);
        // Each raise() puts a widget above the earlier ones, so the list order is the stacking
        // order: backing, text, underline.
        for (QWidget* w : {static_cast<QWidget*>(markedTextBacking_), static_cast<QWidget*>(markedTextOverlay_),
                           markedTextUnderline_}) {
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            w->show();
            w->raise();
        }
    }
    // The colours are read again on every update, so a changed background or foreground shows with
    // the next change of the marked text.
    QPalette backing = markedTextBacking_->palette();
    backing.setColor(QPalette::Window, nativeBackgroundColor());
    markedTextBacking_->setPalette(backing);
    QPalette underline = markedTextUnderline_->palette();
    underline.setColor(QPalette::Window, nativeForegroundColor());
    markedTextUnderline_->setPalette(underline);

    // Shown precomposed: a decomposed e + U+0301 takes one cell.
    const QString text = markedText_.normalized(QString::NormalizationForm_C);
    markedTextOverlay_->setText(text);
    const double cellWidth = cellDimension_ ? cellDimension_->width() : 0;
    std::vector<MarkedTextLabel::Cluster> clusters;
    double slotTotal = 0;
    markedTextOverlayLead_ = 0;
    if (cellWidth > 0) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int start = 0;
        while (finder.toNextBoundary() != -1 && finder.position() > start) {
            const QString cluster = text.mid(start, finder.position() - start);
            start = finder.position();
            const char32_t first = cluster.toUcs4().value(0, U' ');
            // The first code point decides the width of the whole cluster; combining marks after
            // it add no cells.
            const bool wide = UnicodeUtil::columnWidth(first) == 2;
            const QFont font = wide && wideFont_ ? *wideFont_ : fontSet_.normal;
            const double slot = cellWidth * (wide ? 2 : 1);
            const double measured = QFontMetricsF(font).horizontalAdvance(cluster);
            // With cells 9 wide, a double-width slot is 18; a glyph measuring 16 starts 1 in. A
            // glyph wider than its slot starts at the slot's left edge instead of at a negative
            // offset.
            const double half = slot >= measured ? (slot - measured) / 2 : 0;
            if (clusters.empty()) markedTextOverlayLead_ = half;
            clusters.push_back({cluster, font, slotTotal + half});
            slotTotal += slot;
        }
    }
    // Without a cell size there are no clusters and this is 0, which positionMarkedTextOverlay()
    // takes as the sign to hide backing and underline.
    markedTextOverlaySlotWidth_ = slotTotal;
    markedTextOverlayInset_ = 0;
    static_cast<MarkedTextLabel*>(markedTextOverlay_)->setLayout(std::move(clusters), nativeForegroundColor());
    positionMarkedTextOverlay();
}

void TerminalView::positionMarkedTextOverlay() {
    if (!markedTextOverlay_ || !caretView_) return;
    const QRect caret = caretView_->geometry();
    const int width = static_cast<int>(std::ceil(markedTextOverlaySlotWidth_));
    int x = caret.x();
    // Near the right edge the overlay moves left to stay whole: in a view 800 wide, a caret at 792
    // and a width of 18 give x = 782. Text wider than the view starts at 0.
    if (x + width > this->width()) x = std::max(this->width() - width, 0);
    const bool visible = markedTextOverlaySlotWidth_ > 0;
    markedTextOverlay_->setGeometry(x, caret.y(), std::max(width, 1), caret.height());
    markedTextBacking_->setGeometry(x, caret.y(), width, caret.height());
    markedTextBacking_->setVisible(visible);
    // One device pixel, at least one logical one, just above the cell's bottom.
    const double scale = backingScale();
    const int lineHeight = std::max(1, static_cast<int>(std::round(std::round(scale) / scale)));
    // For a caret at y 100 with height 20 and a line of 1, the underline lies at 118, leaving row
    // 119 free beneath it.
    markedTextUnderline_->setGeometry(x, caret.y() + caret.height() - 1 - lineHeight, width, lineHeight);
    markedTextUnderline_->setVisible(visible);
}

// Only the exact value "1" in the environment decides by itself; any other value leaves the choice
// to the settings file.
bool TerminalView::renderThreadEnabled() {
    if (qgetenv("TARNWICK_RENDER_THREAD") == "1") return true;
    // QSettings opens the file itself: a named pipe there would hang it, a
    // link to a device feed it for ever. Settings are a few kilobytes.
    static constexpr std::uint64_t maxSettingsBytes = 64 * 1024 * 1024;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/tarnwick/") + QCoreApplication::applicationName() + QStringLiteral(".conf");
    // A path that fails the check means off, the same answer as a missing key.
    if (!tarnwick::base::checkBeforeLibraryOpen(path.toStdString(), maxSettingsBytes)) return false;
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(QStringLiteral("renderThread"), false).toBool();
}

}  // namespace ansiloom::view
