/*
 * Builds the fallback services a configuration starts from: hooks that resolve, draw and colour
 * nothing, and the bus's own defaults. Of these hooks only the plain highlighter has real answers
 * to work out, a code font and a background, and neither call keeps any state.
 */
#include "Quillset/Style/MarkdownEditorServices.h"

#include <QFontDatabase>

#include "Quillset/Style/SystemColors.h"

namespace quillset {

QFont PlainTextSyntaxHighlighter::codeFont(double size) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Zero or less keeps the system font's own size, as setPointSizeF needs a positive value.
    if (size > 0) f.setPointSizeF(size);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    return f;
}

QColor PlainTextSyntaxHighlighter::backgroundColor() {
    QColor c = SystemColors::color(SystemColor::textBackground, SystemColors::darkAppearance());
    c.setAlpha(0);
    return c;
}

MarkdownEditorServices MarkdownEditorServices::defaults() {
    static const MarkdownEditorServices value{.wikiLinks = std::make_shared<NoOpWikiLinkResolver>(),
                                              .images = std::make_shared<NoOpEmbeddedImageProvider>(),
                                              .syntaxHighlighter = std::make_shared<PlainTextSyntaxHighlighter>(),
                                              .latex = std::make_shared<NoOpLatexRenderer>(),
                                              .bus = MarkdownEditorBus::defaults()};
    return value;
}

}  // namespace quillset
