/*
 * Turns HTML into markdown in two steps. parse() reads the text from left to right into a tree,
 * with OpenStack deciding where each node hangs and entities decoded on the way in. The render
 * functions then walk the tree without changing it: renderBlocks() sorts siblings into blocks and
 * inline runs, renderBlock() and renderListItem() handle nesting, and renderInlineNode() writes
 * text with its marks. Text is escaped on the way out, except inside code. Nodes point into the
 * arena of their Tree, which therefore has to outlive the rendering.
 */
#include "Quillset/Render/HTMLToMarkdownConverter.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <deque>
#include <vector>

#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

// One element or text run; an empty name marks text. Nodes live in the
// parse's arena, so dropping a deep tree never recurses.
struct Node {
    QString name{};
    QHash<QString, QString> attrs{};
    // Not owned; these point into the arena of the same Tree.
    std::vector<Node*> children{};
    QString text{};
    bool isText() const { return name.isEmpty(); }
};

// A deque leaves its elements in place when it grows at the end or is moved, and root and the
// children pointers rely on that. With a vector, add() could leave them dangling. A copied Tree
// would still point into the arena of the first one.
struct Tree {
    std::deque<Node> arena;
    Node* root = nullptr;
    // Set by a complete "<...>" that is neither a comment nor a declaration. Without it markdown()
    // returns none.
    bool sawTag = false;
    Node* add(Node n) {
        arena.push_back(std::move(n));
        return &arena.back();
    }
};

// No-break spaces count too, since their Unicode category is that of a space.
bool isSpace(QChar c) { return TextLines::isWhitespaceOrNewline(c.unicode()); }

QString trimmed(QStringView s) { return TextLines::trimmed(s).toString(); }

const QHash<QString, QString>& namedEntities() {
    static const QHash<QString, QString> table = {
        {u"nbsp"_qs, u" "_qs},  {u"lt"_qs, u"<"_qs},   {u"gt"_qs, u">"_qs},
        {u"quot"_qs, u"\""_qs}, {u"apos"_qs, u"'"_qs}, {u"amp"_qs, u"&"_qs},
    };
    return table;
}

// These elements have no closing tag. If one were pushed as open, the content after it would
// become its children.
bool isVoid(const QString& name) {
    static const QStringList names = {u"br"_qs,   u"hr"_qs,     u"img"_qs,   u"input"_qs, u"meta"_qs,
                                      u"link"_qs, u"source"_qs, u"col"_qs,   u"area"_qs,  u"base"_qs,
                                      u"wbr"_qs,  u"embed"_qs,  u"param"_qs, u"track"_qs};
    return names.contains(name);
}

const QRegularExpression& attributePattern() {
    // Group 1 is the name. Groups 2, 3 and 4 are the double-quoted, single-quoted and bare value,
    // and at most one of them takes part in a match.
    static const QRegularExpression re(
        uR"re(([a-zA-Z_:][-a-zA-Z0-9_:.]*)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?)re"_qs);
    return re;
}

// Where ";" closes an entity that starts at `amp`, looking at most `max`
// characters ahead and giving up at another "&" or a "<".
int64_t findSemicolon(QStringView s, int64_t amp, int64_t max) {
    for (int64_t k = amp + 1; k < s.size() && k <= amp + max; ++k) {
        if (s[k] == u';') return k;
        if (s[k] == u'&' || s[k] == u'<') return -1;
    }
    return -1;
}

// Returns none for an empty or malformed number, a surrogate or a value above U+10FFFF, and the
// entity then stays as written. One leading plus sign is accepted.
std::optional<char32_t> parseCodePoint(QStringView digits, int base) {
    if (digits.startsWith(u'+')) digits = digits.sliced(1);
    if (digits.isEmpty()) return std::nullopt;
    uint64_t v = 0;
    for (QChar c : digits) {
        const int d = c.unicode() < 128 ? QChar(c).digitValue() : -1;
        int value = d;
        if (base == 16 && d < 0) {
            // Setting this bit turns A to F into a to f. "4F" in base 16 gives 4 * 16 + 15 = 79.
            const char16_t u = c.unicode() | 0x20;
            if (u >= u'a' && u <= u'f') value = 10 + (u - u'a');
        }
        if (value < 0 || value >= base) return std::nullopt;
        v = v * base + value;
        // Leaving here keeps the next multiplication far below 64-bit overflow, however many
        // digits follow.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    if (v >= 0x110000 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return char32_t(v);
}

// Stops at white space or a slash, so "BR/" and "br class=x" both give "br". Text that begins with
// a space gives an empty name, which parse() skips.
QString tagName(QStringView tagText) {
    int64_t n = 0;
    while (n < tagText.size() && !isSpace(tagText[n]) && tagText[n] != u'/') ++n;
    return tagText.first(n).toString().toLower();
}

QHash<QString, QString> parseAttrs(QStringView tagText, const QString& name) {
    QHash<QString, QString> attrs;
    // The name must come from tagName() on this same text, because its length is what cuts the
    // attributes off.
    if (tagText.size() <= name.size()) return attrs;
    const QString rest = tagText.sliced(name.size()).toString();
    auto it = attributePattern().globalMatch(rest);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString value;
        if (m.capturedStart(2) >= 0)
            value = m.captured(2);
        else if (m.capturedStart(3) >= 0)
            value = m.captured(3);
        else if (m.capturedStart(4) >= 0)
            value = m.captured(4);
        // A repeated attribute replaces the earlier one. A bare name such as "checked" is stored
        // with an empty value, which isChecked() reads as set.
        attrs.insert(m.captured(1).toLower(), HTMLToMarkdownConverter::decodeHTMLEntities(value));
    }
    return attrs;
}

// The open elements. Entries past the depth cap have no node: their content
// goes to the deepest real one. Counting open names makes an unmatched closing
// tag cost nothing, and a matched one pops every entry its search passes, so
// the whole parse stays linear.
class OpenStack {
public:
    // The root is not counted in open and close() stops above it, so parent() has an entry to
    // return even after stray closing tags.
    explicit OpenStack(Node* root) { entries.push_back({root, root->name}); }
    // The root and maxTreeDepth entries above it have nodes. The index is capped at the last of
    // these, which also limits how deep the recursive render functions can go.
    Node* parent() const { return entries[std::min<size_t>(entries.size(), realDepth()) - 1].node; }
    bool full() const { return entries.size() >= size_t(HTMLToMarkdownConverter::maxTreeDepth) + 1; }
    void push(Node* n, const QString& name) {
        // An entry without a node is still pushed, so that its closing tag pops it and not a real
        // element of the same name further down.
        entries.push_back({full() ? nullptr : n, name});
        ++open[name];
    }
    void close(const QString& name) {
        if (open.value(name) == 0) return;
        while (entries.size() > 1) {
            // A copy, because pop_back() destroys the entry. In "<b><i>x</b>" the closing tag pops
            // i and then b, so an element left open ends with the one around it.
            const QString top = entries.back().name;
            entries.pop_back();
            --open[top];
            if (top == name) return;
        }
    }

private:
    struct Entry {
        Node* node;
        QString name;
    };
    size_t realDepth() const { return size_t(HTMLToMarkdownConverter::maxTreeDepth) + 1; }
    std::vector<Entry> entries;
    QHash<QString, int64_t> open;
};

Tree parse(QStringView s) {
    Tree tree;
    tree.root = tree.add(Node{.name = u"#root"_qs});
    OpenStack stack(tree.root);
    auto appendText = [&](QStringView run) {
        // Decoded after the tags are split off, so "&lt;b&gt;" ends up as the text "<b>" and is
        // not read as a tag.
        QString decoded = HTMLToMarkdownConverter::decodeHTMLEntities(run);
        if (!decoded.isEmpty()) stack.parent()->children.push_back(tree.add(Node{.text = std::move(decoded)}));
    };
    const int64_t n = s.size();
    int64_t i = 0;
    while (i < n) {
        if (s[i] != u'<') {
            int64_t j = s.indexOf(u'<', i);
            if (j < 0) j = n;
            appendText(s.sliced(i, j - i));
            i = j;
            continue;
        }
        if (s.sliced(i).startsWith(u"<!--")) {
            const int64_t end = s.indexOf(u"-->", i + 4);
            // An unclosed comment hides the rest of the input, and so does an unclosed declaration
            // below.
            if (end < 0) break;
            i = end + 3;
            continue;
        }
        // A lone "<" at the end is text. The check also keeps s[i + 1] below within range.
        if (i + 1 == n) {
            appendText(s.sliced(i));
            break;
        }
        if (s[i + 1] == u'!' || s[i + 1] == u'?') {
            const int64_t end = s.indexOf(u'>', i + 1);
            if (end < 0) break;
            i = end + 1;
            continue;
        }
        const int64_t close = s.indexOf(u'>', i + 1);
        // With no ">" to come, the rest is text including its "<", so "a < b" loses nothing.
        if (close < 0) {
            appendText(s.sliced(i));
            break;
        }
        QStringView tag = s.sliced(i + 1, close - i - 1);
        tree.sawTag = true;
        i = close + 1;
        if (tag.startsWith(u'/')) {
            stack.close(tagName(tag.sliced(1)));
            continue;
        }
        const bool selfClosing = tag.endsWith(u'/');
        // Removed before the attributes are read, or a bare value at the end of the tag, as in
        // "x=1/", would take the slash in.
        if (selfClosing) tag.chop(1);
        const QString name = tagName(tag);
        // A nameless tag ("< p>", or "a <> b" in text) would read as an empty
        // text run and swallow everything after it.
        if (name.isEmpty()) continue;
        Node* node = tree.add(Node{.name = name, .attrs = parseAttrs(tag, name)});
        stack.parent()->children.push_back(node);
        if (!selfClosing && !isVoid(name)) stack.push(node, name);
    }
    return tree;
}

// "a \n b" becomes "a b". A run at either end shrinks to one space instead of vanishing, which
// keeps "a <b>b</b>" from joining its words; the block functions trim the outer ends later.
QString collapseWhitespace(QStringView s) {
    QString out;
    out.reserve(s.size());
    bool inRun = false;
    for (QChar c : s) {
        if (isSpace(c)) {
            if (!inRun) out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

QString rawText(const Node* n) {
    if (n->isText()) return n->text;
    QString out;
    for (const Node* c : n->children) out += rawText(c);
    return out;
}

const Node* firstDescendant(const Node* n, QStringView name) {
    for (const Node* c : n->children) {
        if (c->name == name) return c;
        if (const Node* d = firstDescendant(c, name)) return d;
    }
    return nullptr;
}

void descendants(const Node* n, QStringView name, std::vector<const Node*>& out) {
    for (const Node* c : n->children) {
        if (c->name == name) out.push_back(c);
        descendants(c, name, out);
    }
}

const Node* findCheckbox(const Node* n) {
    for (const Node* c : n->children) {
        if (c->name == u"input" && c->attrs.value(u"type"_qs).toLower() == u"checkbox") return c;
        if (const Node* d = findCheckbox(c)) return d;
    }
    return nullptr;
}

// The attribute's presence is not enough: an empty value, "checked" or "true" counts as set, while
// checked="false" does not.
bool isChecked(const Node* input) {
    const auto it = input->attrs.find(u"checked"_qs);
    if (it == input->attrs.end()) return false;
    const QString v = it->toLower();
    return v.isEmpty() || v == u"checked" || v == u"true";
}

// Empty lines stay empty, so no line consists of the prefix alone.
QString indentLines(const QString& text, const QString& prefix) {
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        if (!l.isEmpty()) l.prepend(prefix);
    return lines.join(u'\n');
}

QString renderBlocks(const std::vector<Node*>& nodes);
std::optional<QString> renderBlock(const Node* n);
QString renderInlineNode(const Node* n);
QString renderList(const Node* n, bool ordered, int depth);

QString renderInlineChildren(const Node* n) {
    QString out;
    for (const Node* c : n->children) out += renderInlineNode(c);
    return out;
}

QString renderInlineNode(const Node* n) {
    if (n->isText()) return HTMLToMarkdownConverter::escapeMarkdown(collapseWhitespace(n->text));
    const QString& name = n->name;
    if (name == u"strong" || name == u"b") return u"**"_qs + renderInlineChildren(n) + u"**"_qs;
    if (name == u"em" || name == u"i") return u"*"_qs + renderInlineChildren(n) + u"*"_qs;
    if (name == u"del" || name == u"s" || name == u"strike") return u"~~"_qs + renderInlineChildren(n) + u"~~"_qs;
    if (name == u"mark") return u"=="_qs + renderInlineChildren(n) + u"=="_qs;
    // Uses the raw text, because a backslash inside a code span would show up as a character.
    if (name == u"code") return u"`"_qs + rawText(n) + u"`"_qs;
    // Two spaces before the newline make a hard line break. Code that needs single lines, such as
    // renderTable(), replaces the newline afterwards.
    if (name == u"br") return u"  \n"_qs;
    if (name == u"a") {
        const QString href = n->attrs.value(u"href"_qs);
        // A link without an address keeps its content and loses the brackets.
        if (href.isEmpty()) return renderInlineChildren(n);
        return u"["_qs + renderInlineChildren(n) + u"]("_qs + HTMLToMarkdownConverter::formatLinkDestination(href) +
               u")"_qs;
    }
    if (name == u"input" || name == u"head" || name == u"style" || name == u"script" || name == u"title") return {};
    return renderInlineChildren(n);
}

QString renderListItem(const Node* item, bool ordered, int64_t number, int depth) {
    const QString indent(depth, u'\t');
    const Node* box = findCheckbox(item);
    QString marker = box ? (isChecked(box) ? u"- [x] "_qs : u"- [ ] "_qs)
                         : (ordered ? QString::number(number) + u". "_qs : u"- "_qs);
    std::vector<const Node*> pending;
    std::optional<QString> firstLine;
    QStringList blocks, nested;
    // Joins the inline nodes gathered so far into one trimmed text, so "a <b>b</b>" is one piece
    // and not two. White space between blocks trims to nothing and is dropped.
    auto flush = [&] {
        QString t;
        for (const Node* p : pending) t += renderInlineNode(p);
        pending.clear();
        t = trimmed(t);
        if (t.isEmpty()) return;
        if (!firstLine)
            firstLine = t;
        else
            blocks.push_back(t);
    };
    auto walk = [&](auto& self, const Node* parent) -> void {
        for (const Node* c : parent->children) {
            const QString& name = c->name;
            if (name == u"ul" || name == u"ol") {
                flush();
                // Each level down adds one tab, which renderListItem() puts before its marker.
                const QString list = renderList(c, name == u"ol", depth + 1);
                if (!list.isEmpty()) nested.push_back(list);
            } else if (name == u"div") {
                // A div adds no level of its own; its children are handled as if they stood
                // directly in the item.
                self(self, c);
            } else if (name == u"p" || name == u"blockquote" || name == u"pre" || name == u"table" || name == u"hr" ||
                       (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')) {
                flush();
                const std::optional<QString> b = renderBlock(c);
                if (b && !b->isEmpty()) blocks.push_back(*b);
            } else {
                pending.push_back(c);
            }
        }
    };
    walk(walk, item);
    flush();
    // With no loose text the first block moves up beside the marker: "<li><p>a</p></li>" gives "-
    // a" and not an empty marker line.
    if (!firstLine && !blocks.isEmpty()) firstLine = blocks.takeFirst();
    QString first = firstLine.value_or(QString());
    if (!box && !ordered) {
        // A task box typed as text has been through escapeMarkdown(), hence the backslashes and
        // the six characters removed. "\[x\] done" becomes "- [x] done". This match has to change
        // along with the escaping of brackets.
        if (first.startsWith(u"\\[ \\] ")) {
            marker = u"- [ ] "_qs;
            first.remove(0, 6);
        } else if (first.startsWith(u"\\[x\\] ") || first.startsWith(u"\\[X\\] ")) {
            marker = u"- [x] "_qs;
            first.remove(0, 6);
        }
    }
    // Further lines must be indented to stay part of the item. After "10. " that is four spaces on
    // top of the item's tabs.
    const QString continuation = indent + QString(marker.size(), u' ');
    const QStringList pieces = first.split(u'\n');
    // split() gives at least one piece even for an empty text, so pieces[0] exists for an empty
    // item as well.
    QString out = indent + marker + pieces[0];
    for (qsizetype k = 1; k < pieces.size(); ++k)
        out += pieces[k].isEmpty() ? u"\n"_qs : u"\n"_qs + continuation + pieces[k];
    for (const QString& b : blocks) out += u"\n\n"_qs + indentLines(b, continuation);
    for (const QString& l : nested) out += u"\n"_qs + l;
    return out;
}

std::optional<int64_t> parseSignedInt(QStringView s) {
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s[0] == u'-';
        s = s.sliced(1);
    }
    if (s.isEmpty()) return std::nullopt;
    int64_t v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // Checked before multiplying: up to this bound v * 10 + 9 still fits into 64 bits. A
        // longer number gives none, and the list then starts at 1.
        if (v > (INT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return negative ? -v : v;
}

QString renderList(const Node* n, bool ordered, int depth) {
    int64_t counter = 0;
    if (ordered) {
        // One less than the start value, because the loop counts up before it renders: start="5"
        // stores 4 and the first item gets 5.
        if (const auto start = parseSignedInt(n->attrs.value(u"start"_qs))) counter = *start - 1;
    }
    QStringList items;
    for (const Node* c : n->children) {
        if (c->name != u"li") continue;
        ++counter;
        items.push_back(renderListItem(c, ordered, counter, depth));
    }
    return items.join(u'\n');
}

QString renderPre(const Node* pre) {
    // The code element inside carries the language class where there is one; otherwise the pre
    // element serves for both class and text.
    const Node* code = firstDescendant(pre, u"code");
    if (!code) code = pre;
    QString language;
    for (const QString& piece : code->attrs.value(u"class"_qs).split(u' ', Qt::SkipEmptyParts)) {
        if (piece.startsWith(u"language-")) {
            // Cuts off the nine characters of "language-", so the class "x language-cpp" gives
            // "cpp".
            language = piece.sliced(9);
            break;
        }
    }
    QString text = rawText(code);
    // One newline goes at each end, since the fence lines bring their own. Further blank lines
    // belong to the code and stay.
    if (text.startsWith(u'\n')) text.remove(0, 1);
    if (text.endsWith(u'\n')) text.chop(1);
    return u"```"_qs + language + u"\n"_qs + text + u"\n```"_qs;
}

QString renderTable(const Node* table) {
    std::vector<const Node*> trs;
    descendants(table, u"tr", trs);
    std::vector<QStringList> rows;
    qsizetype columns = 0;
    for (const Node* tr : trs) {
        QStringList cells;
        for (const Node* c : tr->children) {
            if (c->name != u"td" && c->name != u"th") continue;
            QString t = trimmed(renderInlineChildren(c));
            // A bare "|" would end the cell and a newline would end the row, as a table row is a
            // single line.
            t.replace(u"|"_qs, u"\\|"_qs);
            t.replace(u'\n', u' ');
            cells.push_back(t);
        }
        if (cells.isEmpty()) continue;
        columns = std::max(columns, cells.size());
        rows.push_back(cells);
    }
    if (rows.empty()) return {};
    QStringList lines;
    // Takes its cells by value so that it can pad them to the widest row. With two columns, a row
    // holding just "a" becomes "| a |  |".
    auto line = [&](QStringList cells) {
        while (cells.size() < columns) cells.push_back(QString());
        return u"| "_qs + cells.join(u" | "_qs) + u" |"_qs;
    };
    // Markdown tables need a header, so the first row becomes it whether its cells are th or td.
    lines.push_back(line(rows[0]));
    QStringList dashes;
    for (qsizetype k = 0; k < columns; ++k) dashes.push_back(u"---"_qs);
    lines.push_back(u"|"_qs + dashes.join(u'|') + u"|"_qs);
    for (size_t r = 1; r < rows.size(); ++r) lines.push_back(line(rows[r]));
    return lines.join(u'\n');
}

// None means that the node is not a block and has to be rendered inline. An empty string means a
// block with nothing to write. renderBlocks() relies on the difference, as an empty block still
// ends the paragraph before it.
std::optional<QString> renderBlock(const Node* n) {
    const QString& name = n->name;
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return QString(name[1].unicode() - u'0', u'#') + u" "_qs + trimmed(renderInlineChildren(n));
    if (name == u"p") return trimmed(renderInlineChildren(n));
    if (name == u"hr") return u"----"_qs;
    if (name == u"ul" || name == u"ol") return renderList(n, name == u"ol", 0);
    if (name == u"blockquote") {
        QStringList lines = renderBlocks(n->children).split(u'\n');
        // "a\n\nb" becomes "> a", ">" and "> b". The bare ">" on the blank line keeps both
        // paragraphs in one quote.
        for (QString& l : lines) l = l.isEmpty() ? u">"_qs : u"> "_qs + l;
        return lines.join(u'\n');
    }
    if (name == u"pre") return renderPre(n);
    if (name == u"table") return renderTable(n);
    if (name == u"div" || name == u"html" || name == u"body") return renderBlocks(n->children);
    if (name == u"head" || name == u"style" || name == u"script" || name == u"title") return QString();
    return std::nullopt;
}

// Items holds li elements that stand outside a list, and inlineText holds the current paragraph.
// Each is flushed before the other grows, so they do not hold content at the same time and the two
// flushes at the end cannot change the order.
QString renderBlocks(const std::vector<Node*>& nodes) {
    QStringList blocks, items;
    QString inlineText;
    auto flushInline = [&] {
        const QString t = trimmed(inlineText);
        if (!t.isEmpty()) blocks.push_back(t);
        inlineText.clear();
    };
    auto flushItems = [&] {
        if (items.isEmpty()) return;
        blocks.push_back(items.join(u'\n'));
        items.clear();
    };
    for (const Node* n : nodes) {
        if (n->isText()) {
            // White space between two loose items must not split them into separate lists.
            if (!items.isEmpty() && TextLines::trimmed(n->text).isEmpty()) continue;
            flushItems();
            inlineText += renderInlineNode(n);
        } else if (n->name == u"li") {
            flushInline();
            items.push_back(renderListItem(n, false, 1, 0));
        } else {
            flushItems();
            const std::optional<QString> b = renderBlock(n);
            if (!b) {
                inlineText += renderInlineNode(n);
            } else {
                // Waits until the node is known to be a block; an inline element has to join the
                // running paragraph instead.
                flushInline();
                if (!b->isEmpty()) blocks.push_back(*b);
            }
        }
    }
    flushInline();
    flushItems();
    return blocks.join(u"\n\n"_qs);
}

}  // namespace

// None has two causes: no tag was seen, or nothing remains after rendering, as with a document
// that holds just a style element.
std::optional<QString> HTMLToMarkdownConverter::markdown(QStringView html) {
    const Tree tree = parse(html);
    if (!tree.sawTag) return std::nullopt;
    QString md = trimmed(renderBlocks(tree.root->children));
    if (md.isEmpty()) return std::nullopt;
    return md;
}

// Output is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
QString HTMLToMarkdownConverter::decodeHTMLEntities(QStringView s) {
    if (!s.contains(u'&')) return s.toString();
    QString out;
    out.reserve(s.size());
    int64_t i = 0;
    while (i < s.size()) {
        if (s[i] != u'&') {
            out += s[i++];
            continue;
        }
        // The limit allows names of up to 31 characters and keeps text with many "&" signs from
        // being searched to its end each time.
        const int64_t semi = findSemicolon(s, i, 32);
        if (semi >= 0) {
            const QStringView name = s.sliced(i + 1, semi - i - 1);
            if (!name.startsWith(u'#')) {
                const auto& table = namedEntities();
                auto it = table.find(name.toString());
                // The exact spelling is tried first, then lower case, so "&LT;" works too.
                if (it == table.end()) it = table.find(name.toString().toLower());
                if (it != table.end()) {
                    out += *it;
                    i = semi + 1;
                    continue;
                }
            } else {
                std::optional<char32_t> cp;
                // Both forms need at least one digit. "&#x;" fits neither branch and stays as
                // written.
                if (name.size() >= 3 && (name[1] == u'x' || name[1] == u'X'))
                    cp = parseCodePoint(name.sliced(2), 16);
                else if (name.size() >= 2 && name[1] != u'x' && name[1] != u'X')
                    cp = parseCodePoint(name.sliced(1), 10);
                if (cp) {
                    out += QString::fromUcs4(&*cp, 1);
                    i = semi + 1;
                    continue;
                }
            }
        }
        // An "&" that starts no known entity is kept, and reading goes on right after it.
        out += u'&';
        ++i;
    }
    return out;
}

// Handles a leading block marker first, then inline marks. The first part looks at the start of
// the given run, not of the line, so text after an inline element can be escaped there as well.
// Where it writes a character itself it moves i past it, or the loop would escape "*" a second
// time.
QString HTMLToMarkdownConverter::escapeMarkdown(QStringView s) {
    if (s.isEmpty()) return {};
    QString out;
    out.reserve(s.size() + 8);
    int64_t i = 0;
    const QChar c0 = s[0];
    if (c0 == u'#') {
        int64_t hashes = 0;
        while (hashes < s.size() && hashes < 6 && s[hashes] == u'#') ++hashes;
        // One to six hashes need a space after them to be a heading: "# a" becomes "\# a", while
        // "#tag" stays as it is.
        if (hashes < s.size() && s[hashes] == u' ') {
            out += u"\\#"_qs;
            i = 1;
        }
    } else if (c0 == u'>') {
        out += u"\\>"_qs;
        i = 1;
    } else if ((c0 == u'-' || c0 == u'*' || c0 == u'+') && s.size() > 1 && s[1] == u' ') {
        out += u'\\';
        out += c0;
        i = 1;
    } else {
        // A run of numeric characters then "." or ")".
        const int64_t k = TextLines::numericRunEnd(s, 0);
        // "1. a" becomes "1\. a". "3.14" is left alone, because a digit and not a space or the end
        // follows the dot.
        if (k > 0 && k < s.size() && (s[k] == u'.' || s[k] == u')') && (k + 1 == s.size() || s[k + 1] == u' ')) {
            out += s.first(k);
            out += u'\\';
            out += s[k];
            i = k + 1;
        }
    }
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'*' || c == u'_' || c == u'`' || c == u'[' || c == u']') out += u'\\';
        out += c;
    }
    return out;
}

// A destination can stand bare if it has no white space and its parentheses balance. "a(b)c" stays
// as it is, while "a b" and "a(b" are put between angle brackets.
QString HTMLToMarkdownConverter::formatLinkDestination(QStringView href) {
    bool plain = true;
    int64_t open = 0;
    for (QChar c : href) {
        if (isSpace(c)) {
            plain = false;
            break;
        }
        if (c == u'(') ++open;
        // The running count must not drop below zero. ")(" ends at zero, but its first parenthesis
        // would already close the link.
        if (c == u')' && --open < 0) {
            plain = false;
            break;
        }
    }
    if (plain && open == 0) return href.toString();
    QString inner = href.toString();
    // Angle brackets inside would end the bracketed form early, so they are percent-encoded.
    inner.replace(u"<"_qs, u"%3C"_qs);
    inner.replace(u">"_qs, u"%3E"_qs);
    return u"<"_qs + inner + u">"_qs;
}

}  // namespace quillset
