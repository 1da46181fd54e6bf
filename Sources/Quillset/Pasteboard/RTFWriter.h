#pragma once
// RTF of an HTML document as QTextDocument reads it: paragraphs, headings,
// lists, quotes, code, tables, bold, italic, strike and links.

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillset {

struct RTFWriter {
    // None when the HTML gives no document to write.
    static std::optional<QByteArray> fromHtml(const QString& html);
};

}  // namespace quillset
