#pragma once
// Reading a pipe table from its source text. The token styling passes (QtGui)
// add their functions to this namespace in Quillset/Style/MarkdownTokenStyler.h.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace quillset {

namespace MarkdownStyler {
enum class TableAlignment { left, center, right };

struct ParsedTable {
    std::vector<QString> header;
    std::vector<TableAlignment> alignments;
    std::vector<std::vector<QString>> rows;  // each as long as the header
    bool operator==(const ParsedTable&) const = default;
};

// None when the text has fewer than two non-blank lines; the second one
// is read as the alignment row.
std::optional<ParsedTable> parseTableSource(QStringView source);

}  // namespace MarkdownStyler

}  // namespace quillset
