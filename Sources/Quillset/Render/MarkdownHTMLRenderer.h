#pragma once
// A markdown text as the compact HTML fragment used when copying: no head, no
// indentation, no trailing newline.

#include <QString>
#include <QStringView>

namespace quillset {

struct MarkdownHTMLRenderer {
    static QString html(QStringView markdown);
    // "&", "<", ">" and the double quote as entities; everything else as is.
    static QString escape(QStringView text);
    static QString stripQuoteMarkers(QStringView line);
    static QString fenceLanguage(QStringView fenceLine);
};

}  // namespace quillset
