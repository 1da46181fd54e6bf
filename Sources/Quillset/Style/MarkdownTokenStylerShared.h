#pragma once
// What the token passes share: the code shield, muted markers, hidden text and
// the collapse of a construct into one anchor character carrying a picture.

#include <vector>

#include "Quillset/Style/MarkdownTokenStyler.h"

namespace quillset::MarkdownStyler::shared {

// A token meets a code token (an empty one also at either end of it).
bool touchesCode(const MarkdownToken& token, const StylingContext& context);
bool isActive(size_t index, const StylingContext& context);
void muteMarkers(const MarkdownToken& token, const StylingContext& context, std::vector<AttributeRun>& runs);
double textWidth(const QFont& font, QStringView text);
// ascent + descent + leading, not rounded.
double lineHeight(const QFont& font);
// Clear, in the marker font, kerned back by its own width.
Attributes hiddenAttributes(const StylingContext& context, QStringView text);

struct Collapse {
    int64_t tokenStart = 0;
    Range content;
    MarkerRanges markers;
    QString rawContent;
    Picture image;
    QRectF imageBounds;
    double paragraphSpacing = 0;
    ParagraphStyle para;
    Range paragraph;
    double advanceWidth = 0;
    double neededLineHeight = 0;
    Attributes extraAnchorAttributes;
    std::vector<QString> markerTexts;
};
void collapse(Collapse c, const StylingContext& context, std::vector<AttributeRun>& runs);

}  // namespace quillset::MarkdownStyler::shared
