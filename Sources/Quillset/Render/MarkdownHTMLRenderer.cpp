#include "Quillset/Render/MarkdownHTMLRenderer.h"

#include <QStringList>
#include <algorithm>

#include "Quillset/Parse/DocumentAST.h"
#include "Quillset/Parse/MarkdownStyler.h"

namespace quillset {

namespace {

QStringView sub(QStringView text, Range r) { return text.sliced(r.loc, r.len); }

QStringView trimNewlines(QStringView s) {
    int64_t a = 0, b = s.size();
    auto nl = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    while (a < b && nl(s[a])) ++a;
    while (b > a && nl(s[b - 1])) --b;
    return s.sliced(a, b - a);
}

void renderInlines(const std::vector<InlineNode>& nodes, QStringView text, QString& out);

void renderInline(const InlineNode& node, QStringView text, QString& out) {
    using K = InlineNode::Kind;
    auto kids = [&] { renderInlines(node.children, text, out); };
    switch (node.kind) {
        case K::text: out += MarkdownHTMLRenderer::escape(sub(text, node.range)); return;
        case K::code:
            out += u"<code>"_qs + MarkdownHTMLRenderer::escape(sub(text, node.content)) + u"</code>"_qs;
            return;
        case K::emphasis:
            switch (node.emphasis) {
                case EmphasisKind::italic:
                    out += u"<em>"_qs;
                    kids();
                    out += u"</em>"_qs;
                    return;
                case EmphasisKind::bold:
                    out += u"<strong>"_qs;
                    kids();
                    out += u"</strong>"_qs;
                    return;
                case EmphasisKind::boldItalic:
                    out += u"<strong><em>"_qs;
                    kids();
                    out += u"</em></strong>"_qs;
                    return;
            }
            return;
        case K::link:
            out += u"<a href=\""_qs + MarkdownHTMLRenderer::escape(sub(text, node.url)) + u"\">"_qs;
            kids();
            out += u"</a>"_qs;
            return;
        case K::image:
            out += u"<img src=\""_qs + MarkdownHTMLRenderer::escape(sub(text, node.url)) + u"\" alt=\""_qs +
                   MarkdownHTMLRenderer::escape(sub(text, node.content)) + u"\">"_qs;
            return;
        case K::wikiLink: out += MarkdownHTMLRenderer::escape(sub(text, node.content)); return;
        case K::imageEmbed: {
            const QString target = MarkdownHTMLRenderer::escape(sub(text, node.content));
            out += u"<img src=\""_qs + target + u"\" alt=\""_qs + target + u"\">"_qs;
            return;
        }
        case K::strikethrough:
            out += u"<del>"_qs;
            kids();
            out += u"</del>"_qs;
            return;
        case K::highlight:
            out += u"<mark>"_qs;
            kids();
            out += u"</mark>"_qs;
            return;
        case K::inlineLatex: out += MarkdownHTMLRenderer::escape(sub(text, node.range)); return;
        case K::escape: out += MarkdownHTMLRenderer::escape(sub(text, node.content)); return;
    }
}

void renderInlines(const std::vector<InlineNode>& nodes, QStringView text, QString& out) {
    for (const InlineNode& n : nodes) renderInline(n, text, out);
}

QString renderBlockquote(Range range, QStringView text) {
    QStringList kept;
    for (QStringView line : sub(text, range).split(u'\n')) {
        QString stripped = MarkdownHTMLRenderer::stripQuoteMarkers(line);
        if (!stripped.isEmpty()) kept.push_back(std::move(stripped));
    }
    const QString joined = kept.join(u'\n');
    QString out = u"<blockquote>"_qs;
    renderInlines(InlineParser::parse(joined), joined, out);
    out += u"</blockquote>"_qs;
    return out;
}

QString renderList(const std::vector<ListItem>& items, QStringView text) {
    QStringList groups;
    QStringList current;
    bool ordered = false;
    auto flush = [&] {
        if (current.isEmpty()) return;
        const QString tag = ordered ? u"ol"_qs : u"ul"_qs;
        groups.push_back(u"<"_qs + tag + u">\n"_qs + current.join(u'\n') + u"\n</"_qs + tag + u">"_qs);
        current.clear();
    };
    for (const ListItem& item : items) {
        if (!current.isEmpty() && item.ordered != ordered) flush();
        ordered = item.ordered;
        QString li = u"<li>"_qs;
        if (item.checkbox) {
            li += item.checked ? u"<input type=\"checkbox\" checked disabled> "_qs
                               : u"<input type=\"checkbox\" disabled> "_qs;
        }
        renderInlines(item.inlines, text, li);
        li += u"</li>"_qs;
        current.push_back(std::move(li));
    }
    flush();
    return groups.join(u'\n');
}

QString renderCodeBlock(Range range, QStringView text) {
    QList<QStringView> pieces = sub(text, range).split(u'\n');
    if (!pieces.isEmpty() && pieces.back().isEmpty()) pieces.pop_back();
    const QString language = MarkdownHTMLRenderer::fenceLanguage(pieces.isEmpty() ? QStringView() : pieces.front());
    if (!pieces.isEmpty()) pieces.pop_front();
    if (!pieces.isEmpty() && pieces.back().startsWith(u"```"_qs)) pieces.pop_back();
    QString code;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i) code += u'\n';
        code += pieces[i];
    }
    const QString body = MarkdownHTMLRenderer::escape(code);
    if (language.isEmpty()) return u"<pre><code>"_qs + body + u"</code></pre>"_qs;
    return u"<pre><code class=\"language-"_qs + MarkdownHTMLRenderer::escape(language) + u"\">"_qs + body +
           u"</code></pre>"_qs;
}

QString renderTable(Range range, QStringView text) {
    const std::optional<MarkdownStyler::ParsedTable> table = MarkdownStyler::parseTableSource(sub(text, range));
    if (!table) return u"<pre>"_qs + MarkdownHTMLRenderer::escape(trimNewlines(sub(text, range))) + u"</pre>"_qs;
    QString out = u"<table><thead><tr>"_qs;
    for (const QString& cell : table->header) out += u"<th>"_qs + MarkdownHTMLRenderer::escape(cell) + u"</th>"_qs;
    out += u"</tr></thead><tbody>"_qs;
    for (const auto& row : table->rows) {
        out += u"<tr>"_qs;
        for (const QString& cell : row) out += u"<td>"_qs + MarkdownHTMLRenderer::escape(cell) + u"</td>"_qs;
        out += u"</tr>"_qs;
    }
    out += u"</tbody></table>"_qs;
    return out;
}

std::optional<QString> block(const BlockNode& node, QStringView text) {
    using K = BlockNode::Kind;
    switch (node.kind) {
        case K::paragraph: {
            QString out = u"<p>"_qs;
            renderInlines(node.inlines, text, out);
            return out + u"</p>"_qs;
        }
        case K::heading: {
            const QString n = QString::number(std::clamp<int64_t>(node.level, 1, 6));
            QString out = u"<h"_qs + n + u">"_qs;
            renderInlines(node.inlines, text, out);
            return out + u"</h"_qs + n + u">"_qs;
        }
        case K::blockquote: return renderBlockquote(node.range, text);
        case K::list: return renderList(node.items, text);
        case K::codeBlock: return renderCodeBlock(node.range, text);
        case K::blockLatex:
            return u"<pre>"_qs + MarkdownHTMLRenderer::escape(trimNewlines(sub(text, node.range))) + u"</pre>"_qs;
        case K::table: return renderTable(node.range, text);
        case K::thematicBreak: return u"<hr>"_qs;
        case K::blank: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

QString MarkdownHTMLRenderer::escape(QStringView text) {
    // Per code unit: a combining mark after "<" must not let the "<" through.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'&': out += u"&amp;"_qs; break;
            case u'<': out += u"&lt;"_qs; break;
            case u'>': out += u"&gt;"_qs; break;
            case u'"': out += u"&quot;"_qs; break;
            default: out += c;
        }
    }
    return out;
}

QString MarkdownHTMLRenderer::stripQuoteMarkers(QStringView line) {
    int64_t i = 0;
    const int64_t n = line.size();
    while (i < n && i < 3 && (line[i] == u' ' || line[i] == u'\t')) ++i;
    while (i < n && line[i] == u'>') {
        ++i;
        if (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
    }
    return line.sliced(i).toString();
}

QString MarkdownHTMLRenderer::fenceLanguage(QStringView fenceLine) {
    int64_t i = 0;
    while (i < fenceLine.size() && fenceLine[i] == u'`') ++i;
    QStringView rest = fenceLine.sliced(i);
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t')) rest = rest.sliced(1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t')) rest.chop(1);
    return rest.toString();
}

QString MarkdownHTMLRenderer::html(QStringView markdown) {
    QStringList parts;
    for (const BlockNode& node : DocumentAST::parse(markdown)) {
        if (std::optional<QString> out = block(node, markdown)) parts.push_back(std::move(*out));
    }
    return parts.join(u'\n');
}

}  // namespace quillset
