/*
 * Turns the source of a pipe table into a header, alignments and rows of one common width. The
 * source is cut into non-blank lines and each line into trimmed cells; the alignment row goes
 * through the same cell splitter as the others. Padding comes last, because the width is known
 * only once both the header and the alignment row are read.
 */
#include "Quillset/Parse/MarkdownStyler.h"

#include <QChar>

#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

// The Unicode space category takes in the no-break space too, but no line breaks.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QStringView trimBlanks(QStringView s) {
    int64_t a = 0, b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.sliced(a, b - a);
}

template <typename T>
std::vector<T> pad(std::vector<T> values, size_t count, const T& filler) {
    // This cuts as well as fills: at a count of 2, a row of three cells loses its third and a row
    // of one gains a filler.
    values.resize(count, filler);
    return values;
}

std::vector<QString> parseTableRow(QStringView line) {
    QStringView t = trimBlanks(line);
    // Only one pipe is dropped at each edge, so "| a | b |" gives "a" and "b", while "||a|" keeps
    // an empty first cell.
    if (t.startsWith(u'|')) t = t.sliced(1);
    if (t.endsWith(u'|')) t.chop(1);
    std::vector<QString> cells;
    int64_t start = 0;
    // Runs one step past the end to close the last cell, so even an empty line yields one empty
    // cell.
    for (int64_t i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == u'|') {
            cells.push_back(trimBlanks(t.sliced(start, i - start)).toString());
            start = i + 1;
        }
    }
    return cells;
}

std::vector<MarkdownStyler::TableAlignment> parseTableAlignments(QStringView line) {
    using MarkdownStyler::TableAlignment;
    std::vector<TableAlignment> out;
    for (const QString& cell : parseTableRow(line)) {
        const QStringView c = trimBlanks(cell);
        // Only the outer characters decide: ":-:" is centred, "-:" is right, and both ":--" and
        // "--" are left.
        if (c.endsWith(u':'))
            out.push_back(c.startsWith(u':') ? TableAlignment::center : TableAlignment::right);
        else
            out.push_back(TableAlignment::left);
    }
    return out;
}

}  // namespace

std::optional<MarkdownStyler::ParsedTable> MarkdownStyler::parseTableSource(QStringView source) {
    // These are views into the source, so it must outlive the parse; the cells are copied out as
    // strings.
    std::vector<QStringView> lines;
    int64_t start = 0;
    for (int64_t i = 0; i <= source.size(); ++i) {
        if (i == source.size() || TextLines::isNewline(source[i].unicode())) {
            const QStringView line = source.sliced(start, i - start);
            if (!trimBlanks(line).isEmpty()) lines.push_back(line);
            start = i + 1;
        }
    }
    if (lines.size() < 2) return std::nullopt;
    std::vector<QString> header = parseTableRow(lines[0]);
    std::vector<TableAlignment> alignments = parseTableAlignments(lines[1]);
    if (header.empty() || alignments.empty()) return std::nullopt;
    const size_t n = std::max(header.size(), alignments.size());
    ParsedTable table{pad(std::move(header), n, QString()), pad(std::move(alignments), n, TableAlignment::left), {}};
    for (size_t i = 2; i < lines.size(); ++i) table.rows.push_back(pad(parseTableRow(lines[i]), n, QString()));
    return table;
}

}  // namespace quillset
