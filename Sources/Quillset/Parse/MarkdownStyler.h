#pragma once
// Reading a pipe table from its source text. The styling passes of the
// engine join this type as they are built.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace quillset {

struct MarkdownStyler {
    enum class TableAlignment { left, center, right };

    struct ParsedTable {
        std::vector<QString> header;
        std::vector<TableAlignment> alignments;
        std::vector<std::vector<QString>> rows;  // each as long as the header
        bool operator==(const ParsedTable&) const = default;
    };

    // None when the text has fewer than two non-blank lines; the second one
    // is read as the alignment row.
    static std::optional<ParsedTable> parseTableSource(QStringView source);

private:
    static std::vector<QString> parseTableRow(QStringView line);
    static std::vector<TableAlignment> parseTableAlignments(QStringView line);
};

}  // namespace quillset
