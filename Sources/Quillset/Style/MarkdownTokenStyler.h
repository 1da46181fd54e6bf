#pragma once
// The token passes: from the flat token list they style what the tree styler
// does not draw as text (pictures, formulas, tables), mostly by collapsing a
// construct's source into one invisible anchor character that carries a
// picture. Each pass is a pure function of one context and returns runs to be
// applied after the tree styler's, in the order of `tokenPasses()`.

#include <QFont>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "Quillset/Parse/MarkdownStyler.h"
#include "Quillset/Parse/MarkdownToken.h"
#include "Quillset/Style/AttributeRun.h"
#include "Quillset/Style/MarkdownEditorConfiguration.h"
#include "Quillset/Style/Picture.h"

namespace quillset::MarkdownStyler {

// What the passes read of the text view through its layout bridge.
struct LayoutGeometry {
    std::optional<double> containerWidth;  // none: no text container
    double lineFragmentPadding = 0;
    struct View {
        double boundsWidth = 0;
        double frameWidth = 0;
        double insetWidth = 0;  // the text container inset, each side
    };
    std::optional<View> view;  // none: the container has no view
    std::optional<bool> dark;  // the view's appearance; none: the application's
};

struct StylingContext {
    QString nsText;
    std::vector<MarkdownToken> tokens;
    std::vector<MarkdownToken> codeTokens;  // codeBlock and inlineCode, in order
    std::set<size_t> activeTokenIndices;    // shown as source
    QFont baseFont;
    std::optional<LayoutGeometry> layoutBridge;  // none without a view
    double baseDefaultLineHeight = 0;            // ceil(ascent + descent + leading)
    QColor codeBackgroundColor;
    QFont latexMarkerFont;  // all but invisible
    MarkdownEditorConfiguration configuration;
    std::function<std::optional<QString>(Range)> wikiLinkIDProvider;

    // The context for a text, its tokens and the tokens being edited, with
    // the body font of the family (the system font when none is installed).
    static StylingContext make(QString text, std::vector<MarkdownToken> tokens, std::set<size_t> active,
                               const QString& fontName, double fontSize,
                               const MarkdownEditorConfiguration& configuration,
                               std::optional<LayoutGeometry> layout = std::nullopt,
                               std::function<std::optional<QString>(Range)> wikiLinkIDProvider = {});
};

using Pass = std::vector<AttributeRun> (*)(const StylingContext&);
std::vector<AttributeRun> styleBlockLatex(const StylingContext& context);
std::vector<AttributeRun> styleInlineLatex(const StylingContext& context);
std::vector<AttributeRun> styleImageEmbeds(const StylingContext& context);
std::vector<AttributeRun> styleImageLinks(const StylingContext& context);
std::vector<AttributeRun> styleTables(const StylingContext& context);

struct NamedPass {
    std::string_view name;
    Pass pass;
};
// The passes in the order their runs are applied.
const std::vector<NamedPass>& tokenPasses();
// Every pass's runs, in that order.
std::vector<AttributeRun> styleTokenPasses(const StylingContext& context);

// Caret queries on the line holding `location` (clamped to the text): the
// bullet with its blanks (end excluded), the list marker through its task box
// (end included), or the whole thematic-break line with its terminator.
std::optional<Range> bulletSyntaxRange(int64_t location, QStringView text);
std::optional<Range> taskSyntaxRange(int64_t location, QStringView text);
std::optional<Range> hrLineRange(int64_t location, QStringView text);

// The width a table picture may take before it scrolls sideways.
double effectiveContainerWidth(const StylingContext& context);

// A grid with a tinted header row and styled cells; never fails. Its layout,
// for checks of the drawing.
struct TableLayout {
    double width = 0, height = 0;
    double contentHeight = 0, rowHeight = 0;
    std::vector<double> columnEdges, rowEdges;
};
Picture renderTable(const ParsedTable& table, const QFont& baseFont, const MarkdownEditorTheme& theme,
                    const QColor& codeBackgroundColor, LatexRenderer& latex, bool dark, TableLayout* layout = nullptr);

}  // namespace quillset::MarkdownStyler
