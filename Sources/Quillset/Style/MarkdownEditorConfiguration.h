/*
 * Groups the editor's settings into small nested records, which one outer struct holds by value
 * beside the theme and the services. Code that needs a setting reads the field directly; heading
 * values go through lookups that clamp the level, and the scroller decision combines the height
 * behaviour with the scroller policy. The styler keeps only a const reference to the configuration
 * during a call, so the object has to outlive that call.
 */
#pragma once
// Every tunable number, flag and colour of the markdown editor in one plain
// value. The records are aggregates whose member initialisers are their
// defaults, so `X{}` equals `X::defaults()`.

#include <optional>
#include <vector>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/Style/MarkdownEditorTheme.h"

namespace quillset {

struct MarkdownEditorConfiguration {
    struct MarkerStyle {
        // Below the styler's smallestPointSize, so renderedPointSize turns this 0.1 into 0.5.
        double hiddenMarkerFontSize = 0.1;
        // Replaces the alpha of the muted colour while the caret is away from the code. With the
        // caret in or right behind it, the markers take the muted colour unchanged.
        double inlineCodeMarkerAlpha = 0.5;
        double findMatchHighlightAlpha = 0.65;
        static MarkerStyle defaults() { return {}; }
    };
    struct CodeBlockStyle {
        double fontSizeScale = 0.85;
        double paragraphSpacing = 2;
        double horizontalIndent = 12;
        static CodeBlockStyle defaults() { return {}; }
    };
    // Carried for hosts; inline code takes the code-block font.
    struct InlineCodeStyle {
        double fontSizeScale = 0.85;
        static InlineCodeStyle defaults() { return {}; }
    };
    struct ListStyle {
        bool helpersEnabled = true;
        bool autoClosePairsEnabled = true;
        double indentPerLevel = 27.5;
        int64_t maximumNestingLevel = 3;
        double extraLineHeight = 2;
        // The outer struct declares no comparison, so whole configurations cannot be compared with
        // ==.
        bool operator==(const ListStyle&) const = default;
        static ListStyle defaults() { return {}; }
    };
    struct HeadingStyle {
        // The first element belongs to level 1: level 3 gives 1.17, and level 7 gives 0.67 like
        // level 6.
        std::vector<double> fontMultipliers{2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
        // Clamped on its own length, so it may be shorter than fontMultipliers. With three entries
        // here, levels 4 to 6 would share the third spacing and still keep their own font
        // multipliers.
        std::vector<double> topSpacingEm{0.35, 0.3, 0.25, 0.2, 0.15, 0.1};
        // Element max(1, min(level, n)) - 1: levels past the array take its
        // last element. An empty array answers 1 and 0.
        double fontMultiplierFor(int64_t level) const;
        double topSpacingEmFor(int64_t level) const;
        static HeadingStyle defaults() { return {}; }
    };
    struct ImageEmbedStyle {
        double minimumWidth = 50;
        double fallbackMaxWidth = 650;
        double unreasonableMaxWidth = 1'000'000;
        double paragraphSpacing = 8;
        double imageGap = 8;
        static ImageEmbedStyle defaults() { return {}; }
    };
    struct BlockLatexStyle {
        double paragraphSpacingBefore = 16;
        double paragraphSpacing = 20;
        double singleLetterPaddingBottom = 1;
        static BlockLatexStyle defaults() { return {}; }
    };
    struct InlineLatexStyle {
        // The record has no settings but offers the same defaults() as the others.
        static InlineLatexStyle defaults() { return {}; }
    };
    struct BlockquoteStyle {
        double extraLineHeight = 0;
        static BlockquoteStyle defaults() { return {}; }
    };
    struct LinkStyle {
        // Tints the link text while the caret is in or right behind the link; otherwise the text
        // takes the full link colour, an underline and the target.
        double activeLinkAlpha = 0.55;
        double incompleteLinkAlpha = 0.7;
        static LinkStyle defaults() { return {}; }
    };
    // Not the type of codeParagraphStyle in the styler's Ctx. Inside this struct the short name
    // means this record.
    struct ParagraphStyle {
        double spacingFactor = 0.3;
        double lineHeightExtraSpacing = 2;
        static ParagraphStyle defaults() { return {}; }
    };
    struct OverscrollPolicy {
        double percent = 0.5;
        double maxPoints = 450;
        double minPoints = 40;
        double activationStartFraction = 0.15;
        double activationRangeFraction = 0.85;
        static OverscrollPolicy defaults() { return {}; }
    };
    struct DragSelectionPolicy {
        double movementThreshold = 5;
        double edgeTriggerDistance = 5;
        double scrollStepPerTick = 12;
        // With the default step of 12 per tick this comes to 720 per second.
        double ticksPerSecond = 60;
        static DragSelectionPolicy defaults() { return {}; }
    };
    struct SafeAreaInsets {
        double top = 0;
        double leading = 0;
        double trailing = 0;
        double bottom = 0;
        static SafeAreaInsets defaults() { return {}; }
    };
    struct ScrollersPolicy {
        bool hasVerticalScroller = true;
        bool hasHorizontalScroller = false;
        bool autohidesScrollers = true;
        // Goes through vertical(), which spells out the same three values as the member
        // initialisers. Change both together, or `ScrollersPolicy{}` and defaults() will differ.
        static ScrollersPolicy defaults() { return vertical(); }
        // The values follow the member order: vertical, horizontal, autohide. All three are bool,
        // so reordering the members would change what these presets mean without a compile error.
        static ScrollersPolicy hidden() { return {false, false, true}; }
        static ScrollersPolicy vertical() { return {true, false, true}; }
        static ScrollersPolicy both() { return {true, true, true}; }
        static ScrollersPolicy alwaysVisible() { return {true, false, false}; }
    };
    struct TextInsets {
        double horizontal = 0;
        double vertical = 0;
        static TextInsets defaults() { return {}; }
    };
    struct SpellCheckingPolicy {
        bool continuousSpellChecking = true;
        bool grammarChecking = true;
        bool automaticSpellingCorrection = true;
        static SpellCheckingPolicy defaults() { return {}; }
    };
    enum class HeightBehavior { scrolls, fitsContent };
    // True exactly when the editor scrolls and the policy has a vertical scroller.
    static bool wantsVerticalScroller(HeightBehavior behavior, const ScrollersPolicy& policy) {
        return behavior == HeightBehavior::scrolls && policy.hasVerticalScroller;
    }

    // Must stay declared before `services`: defaults() sets both with designated initialisers,
    // which have to follow declaration order.
    MarkdownEditorTheme theme;
    MarkdownEditorServices services;
    MarkerStyle markers;
    CodeBlockStyle codeBlock;
    InlineCodeStyle inlineCode;
    ListStyle lists;
    HeadingStyle headings;
    ImageEmbedStyle imageEmbed;
    BlockLatexStyle blockLatex;
    InlineLatexStyle inlineLatex;
    BlockquoteStyle blockquote;
    LinkStyle link;
    ParagraphStyle paragraph;
    OverscrollPolicy overscroll;
    DragSelectionPolicy dragSelection;
    SafeAreaInsets safeAreaInsets;
    ScrollersPolicy scrollers;
    TextInsets textInsets;
    // Unset by default, which is distinct from a width of 0.
    std::optional<double> readingWidth;
    SpellCheckingPolicy spellChecking;
    HeightBehavior heightBehavior = HeightBehavior::scrolls;
    bool rawSourceMode = false;

    // The default theme of the current appearance, the default services and
    // the records' defaults.
    static MarkdownEditorConfiguration defaults();
};

}  // namespace quillset
