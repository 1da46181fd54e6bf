/*
 * Writes RTF by letting QTextDocument read the HTML and then walking its frames. appendFrame()
 * goes through blocks and child frames in order, appendTable() writes rows and cells, and both
 * hand paragraphs to appendBlock(), which writes its fragments one by one. All of them append to
 * the same byte array, so each must close the groups it opens.
 */
#include "Quillset/Pasteboard/RTFWriter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace quillset {

namespace {

// Twips per indent step of lists and quotes.
constexpr int indentStep = 360;
// Half-points: body text and headings 1 to 6.
constexpr int bodySize = 24;
// Indexed by level minus one: heading 1 takes 40 half-points, which is 20 points.
constexpr int headingSizes[] = {40, 32, 28, 26, 24, 24};

void appendText(QByteArray& out, QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == 0x2028 || u == u'\n') {
            out += "\\line ";
        } else if (u == 0xA0) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x80) {
            // \uN takes a signed 16-bit number; "?" is the fallback readers skip.
            out += "\\u" + QByteArray::number(int(int16_t(u))) + "?";
        }
    }
}

bool isCode(const QTextCharFormat& f) {
    return f.fontFixedPitch() || f.fontFamilies().toStringList().contains(u"monospace"_qs) ||
           f.fontFamilies().toStringList().contains(u"Courier New"_qs);
}

void appendFragment(QByteArray& out, const QTextFragment& frag, bool codeBlock) {
    const QTextCharFormat f = frag.charFormat();
    // The group confines bold, italic and font to this fragment; without it they would run on into
    // the next one.
    out += '{';
    if (f.fontWeight() >= QFont::DemiBold) out += "\\b";
    if (f.fontItalic()) out += "\\i";
    if (f.fontStrikeOut()) out += "\\strike";
    if (codeBlock || isCode(f)) out += "\\f1";
    out += ' ';
    if (f.isAnchor() && !f.anchorHref().isEmpty()) {
        out += "{\\field{\\*\\fldinst HYPERLINK \"";
        QString href = f.anchorHref();
        // The address stands between quotes in the field instruction, so a quote inside would end
        // it early.
        href.remove(u'"');
        appendText(out, href);
        out += "\"}{\\fldrslt \\ul ";
        appendText(out, frag.text());
        out += "}}";
    } else {
        appendText(out, frag.text());
    }
    out += '}';
}

void appendBlock(QByteArray& out, const QTextBlock& block, bool inTable) {
    const QTextBlockFormat bf = block.blockFormat();
    const int heading = bf.headingLevel();
    const bool codeBlock = bf.nonBreakableLines();
    // Twenty twips make a point, so a margin of 40 becomes 800, plus 360 for each indent level.
    int left = int(bf.leftMargin() * 20) + bf.indent() * indentStep;
    QByteArray marker;
    if (QTextList* list = block.textList()) {
        const QTextListFormat lf = list->format();
        left = std::max(left, lf.indent() * indentStep);
        const bool bullet = lf.style() == QTextListFormat::ListDisc || lf.style() == QTextListFormat::ListCircle ||
                            lf.style() == QTextListFormat::ListSquare;
        // Bulleted styles share one bullet sign; other lists use the number text Qt computes for
        // the item.
        const QString m = bullet ? u"\u2022"_qs : list->itemText(block);
        appendText(marker, m);
        marker += "\\tab ";
    }
    // In a table the caller has already written \pard\intbl, and another \pard would cancel \intbl
    // and move the text out of its cell.
    if (!inTable) out += "\\pard";
    out += "\\plain\\fs" + QByteArray::number(heading >= 1 && heading <= 6 ? headingSizes[heading - 1] : bodySize);
    // The negative first-line indent lets the marker hang to the left of the text. A first-level
    // item gets \li360\fi-360, so its marker starts at 0 and its text at 360.
    if (left > 0)
        out += "\\li" + QByteArray::number(left) + (marker.isEmpty() ? "" : "\\fi-" + QByteArray::number(indentStep));
    out += "\\sa120 ";
    if (heading) out += "{\\b ";
    out += marker;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) appendFragment(out, it.fragment(), codeBlock);
    if (heading) out += '}';
}

void appendFrame(QByteArray& out, const QTextFrame* frame);

void appendTable(QByteArray& out, const QTextTable* table) {
    const int cols = table->columns();
    for (int r = 0; r < table->rows(); ++r) {
        out += "\\trowd\\trgaph108";
        // \cellx gives a cell's right edge measured from the row's start, not its width: three
        // columns end at 2400, 4800 and 7200.
        for (int c = 1; c <= cols; ++c) out += "\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx" + QByteArray::number(c * 2400);
        out += '\n';
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            out += "\\pard\\intbl";
            bool first = true;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                if (!it.currentBlock().isValid()) continue;
                // Paragraphs within a cell are parted by a line break, since \cell ends the cell's
                // content.
                if (!first) out += "\\line ";
                first = false;
                appendBlock(out, it.currentBlock(), true);
            }
            out += "\\cell\n";
        }
        out += "\\row\n";
    }
    // Clears \intbl, so that the text after the table is not taken as part of it.
    out += "\\pard\n";
}

void appendFrame(QByteArray& out, const QTextFrame* frame) {
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child))
                appendTable(out, table);
            else
                appendFrame(out, child);
        } else if (it.currentBlock().isValid()) {
            appendBlock(out, it.currentBlock(), false);
            out += "\\par\n";
        }
    }
}

}  // namespace

std::optional<QByteArray> RTFWriter::fromHtml(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    if (!doc.rootFrame()) return std::nullopt;
    QByteArray out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier;}}\n";
    appendFrame(out, doc.rootFrame());
    out += "}\n";
    return out;
}

}  // namespace quillset
