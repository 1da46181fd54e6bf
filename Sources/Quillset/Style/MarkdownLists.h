#pragma once
// The list and quote rules of the editor's typing aids that need no view;
// the aids themselves add to this namespace in the text view layer.

#include <QStringView>
#include <cstdint>

namespace quillset::MarkdownLists {

// The nesting level of a list item from the text before its marker: one
// per tab and one per two spaces; other characters count for nothing.
inline int64_t indentLevel(QStringView beforeMarker) {
    int64_t tabs = 0, spaces = 0;
    for (QChar c : beforeMarker) {
        if (c == u'\t') ++tabs;
        if (c == u' ') ++spaces;
    }
    return tabs + spaces / 2;
}

}  // namespace quillset::MarkdownLists
