#pragma once
// The native flip view's page colours for the terminal theme: a white page
// in a light theme, (30, 30, 32) in a dark one, body text and caret in the
// theme's text colour. The editor's own widgets paint no page of their own,
// so the view's background is what shows behind the text.

#include <QColor>

class QWidget;

namespace tarnwick {

struct NativeFlipColours {
    QColor page;
    QColor bodyText;
    QColor caret;

    static NativeFlipColours forTheme(bool light);
    // The WCAG contrast ratio of `text` (its alpha blended over `page`) on `page`.
    static double contrast(const QColor& text, const QColor& page);
    // Every widget under `root` takes the page as its base and the caret as its text colour.
    void apply(QWidget* root) const;
};

}  // namespace tarnwick
