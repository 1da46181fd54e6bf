#pragma once
// The cursor: a small child widget over the cursor cell that draws the shape
// of the cursor style (block, underline, bar), blinks for the blinking
// styles, hides while the terminal view is unfocused, and on a block redraws
// the character under it in the caret's text colour.

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>

#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom::view {

class TerminalView;

class CaretView : public QWidget {
    Q_OBJECT
public:
    CaretView(const QRect& frame, CursorStyle style, TerminalView* terminal);

    CursorStyle style() const { return style_; }
    void setStyle(CursorStyle style) { style_ = style; }
    // Starts or stops blinking for the style and redraws.
    void updateCursorStyle();
    void updateAnimation(bool blink);
    bool isBlinking() const { return animation_.state() == QAbstractAnimation::Running; }

    QColor caretColor() const { return caretColor_; }
    void setCaretColor(const QColor& color);
    QColor defaultCaretColor() const { return defaultCaretColor_; }
    std::optional<QColor> caretTextColor() const { return caretTextColor_; }
    void setCaretTextColor(std::optional<QColor> color);
    std::optional<QColor> defaultCaretTextColor() const { return defaultCaretTextColor_; }

    bool tracksFocus() const { return tracksFocus_; }
    void setTracksFocus(bool on);
    bool focused() const { return focused_; }
    void setFocused(bool on);

    std::optional<QString> overlayCharacter() const { return overlayCharacter_; }
    void setOverlayCharacter(std::optional<QString> character) { overlayCharacter_ = std::move(character); }

    // The cell under the cursor; rebuildText takes its text and face.
    void setCell(const RenderCell& cell) { lastCh_ = cell; }
    void rebuildText();
    QString text() const { return text_; }
    int glyphColumnWidth() const { return glyphColumnWidth_; }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TerminalView> terminal_;
    CursorStyle style_;
    QColor defaultCaretColor_;
    QColor caretColor_;
    std::optional<QColor> defaultCaretTextColor_;
    std::optional<QColor> caretTextColor_;
    bool tracksFocus_ = true;
    bool focused_ = false;
    std::optional<QString> overlayCharacter_;
    std::optional<RenderCell> lastCh_;
    std::optional<RenderCell> builtFrom_;  // the cell text_ was last built from
    QString text_;
    int glyphColumnWidth_ = 1;
    double opacity_ = 1.0;
    QVariantAnimation animation_;
};

}  // namespace ansiloom::view
