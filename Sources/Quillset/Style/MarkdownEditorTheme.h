#pragma once
// The editor's twelve colours.

#include <QColor>

namespace quillset {

struct MarkdownEditorTheme {
    QColor bodyText;
    QColor mutedText;
    QColor disabledText;
    QColor headingMarker;
    QColor link;
    QColor incompleteLink;
    QColor findMatchHighlight;
    QColor findCurrentMatchHighlight;
    QColor latexLightModeText;
    QColor latexDarkModeText;
    QColor strikethroughColor;
    QColor highlightColor;

    // The named-colour defaults of the current appearance; each appearance's
    // value is built once and copied on every read.
    static MarkdownEditorTheme defaults();
    static MarkdownEditorTheme defaults(bool dark);
};

}  // namespace quillset
