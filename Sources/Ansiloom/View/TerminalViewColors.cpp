// TerminalView colours: the palette, the native and selection colours, the
// drawing switches that pick colours and glyphs, and the settings they hand
// the row builder.

#include <QApplication>
#include <QPalette>

#include "Ansiloom/View/ColorExtensions.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

// --- Colours

void TerminalView::installColors(const std::vector<Color>& colors) {
    // Only a list of exactly 16 colours reaches the terminal. With another count its palette stays
    // as it is, though the caches below are still emptied and a redraw is requested.
    withTerminalState([&] {
        if (colors.size() == 16) terminal_->installPalette(colors);
    });
    {
        // Locked after the terminal state is released, not inside out: painting takes this lock
        // while it holds the terminal state, so holding the two in the reverse order here could
        // deadlock.
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.colors().paletteChanged(std::nullopt);
        rowBuilder_.emptyAttributeCaches();
    }
    requestFullRedraw();
}

// Runs when the terminal reports a palette change, so nothing is written back to it; only the
// colours derived from the palette are renewed.
void TerminalView::colorChanged(std::optional<int> index) {
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.colors().paletteChanged(index);
        rowBuilder_.emptyAttributeCaches();
    }
    requestFullRedraw();
}

QColor TerminalView::nativeForegroundColor() const { return nativeForeground_; }
QColor TerminalView::nativeBackgroundColor() const { return nativeBackground_; }

// While the program reverses the screen (DECSCNM) the default colours trade
// places; a translucent background stays as translucent.
QColor TerminalView::screenForeground() const {
    if (!screenReversed_.load()) return nativeForeground_;
    QColor c = nativeBackground_;
    c.setAlphaF(1);
    return c;
}

// With a white foreground and a black background at alpha 0.5, reversing gives opaque black text
// on white at alpha 0.5.
QColor TerminalView::screenBackground() const {
    if (!screenReversed_.load()) return nativeBackground_;
    QColor c = nativeForeground_;
    c.setAlphaF(nativeBackground_.alphaF());
    return c;
}

void TerminalView::setScreenReversed(bool reversed) {
    // The exchange returns the previous value, so setting the same state twice costs no redraw and
    // does not run the callback again.
    if (screenReversed_.exchange(reversed) == reversed) return;
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.emptyAttributeCaches();
    }
    // Rows the renderer keeps by their content carry the old colours.
    host().renderDamage().requestFull();
    host().renderDamage().bump("screenReverse");
    requestFullRedraw();
    if (onScreenColorsChanged) onScreenColorsChanged();
}

void TerminalView::setNativeForegroundColor(const QColor& color) { setNativeColor(true, color); }
void TerminalView::setNativeBackgroundColor(const QColor& color) { setNativeColor(false, color); }

// The two colours are set one after the other, so onScreenColorsChanged, if set, can run twice,
// the first time with the new foreground beside the old background.
void TerminalView::configureNativeColors() {
    const QPalette system = QApplication::palette();
    setNativeForegroundColor(system.color(QPalette::Text));
    setNativeBackgroundColor(system.color(QPalette::Base));
}

void TerminalView::setLinkHighlightMode(LinkHighlightMode mode) {
    linkHighlightMode_ = mode;
    requestFullRedraw();
}

void TerminalView::setRenderPaletteOverride(std::optional<std::vector<Color>> palette) {
    {
        std::lock_guard lock(rowBuildLock_);
        // Written under the lock because drawTerminalContents reads it while building rows. An
        // empty value brings back the terminal's own colours.
        renderPaletteOverride_ = std::move(palette);
        // Cached palette colours came from the other palette.
        rowBuilder_.colors().paletteChanged(std::nullopt);
        rowBuilder_.emptyAttributeCaches();
    }
    requestFullRedraw();
}

void TerminalView::setNativeColor(bool foreground, const QColor& color) {
    // The terminal reports the change back to the view; that nested set is dropped.
    bool& setting = foreground ? settingFg_ : settingBg_;
    // Each of the two colours has its own flag, so setting the background while the foreground is
    // being set still goes through.
    if (setting) return;
    setting = true;
    (foreground ? nativeForeground_ : nativeBackground_) = color;
    withTerminalState([&] {
        if (foreground)
            terminal_->setForegroundColor(terminalColor(color));
        else
            terminal_->setBackgroundColor(terminalColor(color));
    });
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.emptyAttributeCaches();
    }
    // Lowered before the callback runs, so a handler that sets the same colour again is not
    // ignored.
    setting = false;
    requestFullRedraw();
    if (onScreenColorsChanged) onScreenColorsChanged();
}

void TerminalView::setForegroundColorFromTerminal(const Color& color) {
    setNativeForegroundColor(makeColor(color));
}
void TerminalView::setBackgroundColorFromTerminal(const Color& color) {
    setNativeBackgroundColor(makeColor(color));
}

// No colour means the caret's default. The colour of the text under the caret goes back to its
// default in both cases.
void TerminalView::setCursorColorFromTerminal(const std::optional<Color>& color) {
    setCaretColor(color ? makeColor(*color) : caretView_->defaultCaretColor());
    setCaretTextColor(caretView_->defaultCaretTextColor());
}

void TerminalView::setUseBrightColors(bool on) {
    useBrightColors_ = on;
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.resetCaches();
    }
    requestFullRedraw();
}

// No cache is emptied here: the switch travels with the settings that every row build receives.
void TerminalView::setCustomBlockGlyphs(bool on) {
    customBlockGlyphs_ = on;
    requestFullRedraw();
}

void TerminalView::setAntiAliasCustomBlockGlyphs(bool on) {
    antiAliasCustomBlockGlyphs_ = on;
    requestFullRedraw();
}

// The alpha is applied on reading and the stored colour stays as it was set, so the result follows
// later changes of the background's opacity.
QColor TerminalView::selectedTextBackgroundColor() const {
    QColor c = selectedTextBackground_;
    if (nativeBackground_.alphaF() < 1) c.setAlphaF(nativeBackground_.alphaF());
    return c;
}

void TerminalView::setSelectedTextBackgroundColor(const QColor& color) {
    selectedTextBackground_ = color;
    requestFullRedraw();
}

void TerminalView::setSelectedTextForegroundColor(const QColor& color) {
    selectedTextForeground_ = color;
    requestFullRedraw();
}

// --- Row building

RowBuildSettings TerminalView::rowBuildSettings() {
    RowBuildSettings s;
    s.useBrightColors = useBrightColors_;
    s.customBlockGlyphs = customBlockGlyphs_;
    s.hasWideFont = wideFont_.has_value();
    s.linkHighlightMode = linkHighlightMode_;
    s.commandActive = commandActive_;
    {
        // This function takes the lock itself, so callers fetch the settings before they lock
        // rowBuildLock_ for building.
        std::lock_guard lock(rowBuildLock_);
        s.linkHighlightRange = linkHighlightRange_;
    }
    // The screen colours already include a reversed screen, so the row builder is given the
    // colours as they should appear.
    s.nativeForeground = screenForeground();
    s.nativeBackground = screenBackground();
    s.selectedTextBackground = selectedTextBackground_;
    s.selectedTextForeground = selectedTextForeground_;
    return s;
}

}  // namespace ansiloom::view
