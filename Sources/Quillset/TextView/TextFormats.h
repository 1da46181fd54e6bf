#pragma once
// Attribute runs as Qt text formats. The engine keys, the spelling state and a
// plain-text link target ride as user properties of the character format so
// the drawing passes and the editor can read them back from the document.

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <optional>

#include "Quillset/Style/AttributeRun.h"

namespace quillset::textformat {

enum Property : int {
    taskCheckboxProperty = QTextFormat::UserProperty + 0x5100,  // bool: checked
    blockquoteLevelProperty,                                    // int
    bulletMarkerProperty,                                       // bool
    thematicBreakProperty,                                      // bool
    wikiLinkIDProperty,                                         // QString
    spellingStateProperty,                                      // int, 0: not checked
    linkTextProperty,                                           // QString: a link that is no address
    strikethroughColorProperty,                                 // QColor
    pictureProperty,                                            // Picture on an anchor character
    pictureBoundsProperty,                                      // QRectF, relative to the anchor
    pictureIsBlockProperty,                                     // bool
    pictureBlockOffsetYProperty,                                // double
    scrollableNaturalWidthProperty,                             // double: shown in a sideways-scrolling block
    scrollableSourceIDProperty,                                 // qlonglong
    scrollableTotalHeightProperty,                              // double
    scrollableFullRangeProperty,                                // QPoint (location, length)
};

// The keys `attrs` sets, and no others, so merging it adds exactly those. The
// paragraph style is not a character key: see blockFormat.
QTextCharFormat charFormat(const Attributes& attrs);
// Head indents are the left margin and the first line's extra indent, a tail
// indent from the trailing edge the right margin.
QTextBlockFormat blockFormat(const ParagraphStyle& style);

std::optional<bool> boolProperty(const QTextFormat& format, int property);
std::optional<int> intProperty(const QTextFormat& format, int property);

}  // namespace quillset::textformat

class QTextDocument;

namespace quillset::textformat {

// The character format of the character at `index`; empty past the end.
QTextCharFormat charFormatAt(const QTextDocument* doc, int64_t index);

}  // namespace quillset::textformat
