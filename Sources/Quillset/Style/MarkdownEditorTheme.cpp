/*
 * Builds the default themes from the named system colours, one for each appearance. Both are made
 * on the first request, whichever is asked for, and then only copied out. A theme already handed
 * out does not follow a later palette change.
 */
#include "Quillset/Style/MarkdownEditorTheme.h"

#include "Quillset/Style/SystemColors.h"

namespace quillset {

namespace {

MarkdownEditorTheme build(bool dark) {
    auto c = [dark](SystemColor n) { return SystemColors::color(n, dark); };
    QColor highlight = c(SystemColor::orange);
    // Replaces the alpha outright, so the highlight is 40% opaque in both appearances.
    highlight.setAlphaF(0.4f);
    return {.bodyText = c(SystemColor::label),
            .mutedText = c(SystemColor::secondaryLabel),
            .disabledText = c(SystemColor::tertiaryLabel),
            .headingMarker = c(SystemColor::gray),
            .link = c(SystemColor::link),
            .incompleteLink = c(SystemColor::blue),
            .findMatchHighlight = c(SystemColor::yellow),
            .findCurrentMatchHighlight = c(SystemColor::yellow),
            .latexLightModeText = Qt::black,
            .latexDarkModeText = Qt::white,
            .strikethroughColor = c(SystemColor::label),
            .highlightColor = highlight};
}

}  // namespace

MarkdownEditorTheme MarkdownEditorTheme::defaults(bool dark) {
    static const MarkdownEditorTheme light = build(false);
    static const MarkdownEditorTheme darkTheme = build(true);
    return dark ? darkTheme : light;
}

// The palette is read on each call, so two calls can return different themes.
MarkdownEditorTheme MarkdownEditorTheme::defaults() { return defaults(SystemColors::darkAppearance()); }

}  // namespace quillset
