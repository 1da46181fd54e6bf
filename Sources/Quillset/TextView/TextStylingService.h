#pragma once
// Where styling meets the text view: the base look of a document, the typing
// attributes, and the in-place restyle of a set of paragraphs, each reset to
// the base look and then given the stylers' runs for the current caret.

#include <QFont>
#include <QTextEdit>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"
#include "Quillset/Parse/TextRange.h"
#include "Quillset/Style/AttributeRun.h"
#include "Quillset/Style/MarkdownEditorConfiguration.h"
#include "Quillset/TextView/LayoutBridge.h"

namespace quillset {

struct TextStylingService {
    struct BaseFontAndStyle {
        QFont font;
        ParagraphStyle style;
    };
    // `layoutBridge` is accepted and not used.
    static BaseFontAndStyle makeBaseFontAndStyle(const QString& fontName, double fontSize,
                                                 const LayoutBridge* layoutBridge,
                                                 const MarkdownEditorConfiguration& configuration);
    static Attributes makeBaseTypingAttributes(const QFont& font, const ParagraphStyle& paragraphStyle,
                                               const MarkdownEditorTheme& theme);

    using WikiLinkIDProvider = std::function<std::optional<QString>(Range)>;
    // Not for raw-source mode. `caretLocation` -1: no caret (every marker hidden).
    static void restyle(QTextEdit* textView, const LayoutBridge* layoutBridge,
                        const std::vector<Range>& paragraphCandidates, const QFont& baseFont,
                        const ParagraphStyle& baseStyle, int64_t caretLocation, const std::set<int>& activeTokenIndices,
                        const WikiLinkIDProvider& wikiLinkIDProvider,
                        const std::optional<std::vector<MarkdownToken>>& precomputedTokens,
                        const MarkdownEditorConfiguration& configuration);

    // The picture, formula and table passes for the whole text. Active tokens
    // are the ones given, else those the caret touches; the view's geometry
    // comes through the bridge (none: the fallback widths).
    static std::vector<AttributeRun> tokenPassRuns(const QTextEdit* textView, const LayoutBridge* layoutBridge,
                                                   const QString& text, const QFont& baseFont, int64_t caretLocation,
                                                   const std::set<int>& activeTokenIndices,
                                                   const WikiLinkIDProvider& wikiLinkIDProvider,
                                                   const std::optional<std::vector<MarkdownToken>>& precomputedTokens,
                                                   const MarkdownEditorConfiguration& configuration);

    // Positive-length ranges in their order, each kept once.
    static std::vector<Range> normalize(const std::vector<Range>& candidates);
};

}  // namespace quillset
