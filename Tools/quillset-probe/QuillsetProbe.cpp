/*
 * Runs the parsing and conversion code on text from a file or stdin and prints what it finds,
 * mostly as JSON, so that results can be compared from outside. run picks the command by name and
 * argument count, reads the input, converts it from UTF-8 and passes it to the library. Small
 * functions turn tokens, inline nodes and blocks into JSON, with every range written as [loc,
 * len]. Results go to `out` and messages to `err`, and the return value is the exit status: 0 for
 * success, 1 for no result, 2 for bad usage or input.
 */
#include "QuillsetProbe.h"

#include <QString>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/DocumentAST.h"
#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownStyler.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "Quillset/Render/HTMLToMarkdownConverter.h"
#include "Quillset/Render/MarkdownHTMLRenderer.h"
#include "Quillset/Render/MarkdownSplicer.h"

namespace quillset::probe {

namespace {

using json = nlohmann::ordered_json;

const char* usage =
    "usage: quillset-probe blocks FILE\n"
    "       quillset-probe tokens FILE [--edits EDITS.json]\n"
    "       quillset-probe tree FILE\n"
    "       quillset-probe table FILE\n"
    "       quillset-probe active FILE --sel L,N [--suppressed]\n"
    "       quillset-probe html [FILE]\n"
    "       quillset-probe html --batch   (JSON array of texts on stdin)\n"
    "       quillset-probe md-from-html [FILE]\n"
    "       quillset-probe splice-groups FILE\n"
    "       quillset-probe splice --source FILE --normalized NORM.json CURRENT\n"
    "       quillset-probe copy FILE [--hold S]      (under a display)\n"
    "       quillset-probe paste-image [--out PNG]   (under a display)\n"
    "       quillset-probe style FILE [--caret N] [--scope L,N]... [--font NAME] [--size PT]\n"
    "                            [--config JSON|FILE] [--wiki NAME...] [--merged]\n";

// nullopt means that the file could not be opened. An empty file gives an empty string, so callers
// can tell the two apart. Binary mode keeps line endings as they are, which matters because ranges
// count every unit.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string readAll(std::istream& in) {
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The size is passed explicitly, so text with a NUL inside is not cut short there.
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toUtf8(const QString& s) { return s.toStdString(); }

json range(Range r) { return json::array({r.loc, r.len}); }

// "markers" is written even when it is empty, unlike in inlineJson, which leaves the key out.
json tokenJson(const MarkdownToken& t) {
    json markers = json::array();
    for (const Range& m : t.markerRanges) markers.push_back(range(m));
    return {{"kind", tokenKindName(t.kind)},
            {"range", range(t.range)},
            {"content", range(t.contentRange)},
            {"markers", markers}};
}

std::string_view inlineKindName(InlineNode::Kind k) {
    using K = InlineNode::Kind;
    switch (k) {
        case K::text: return "text";
        case K::code: return "code";
        case K::emphasis: return "emphasis";
        case K::link: return "link";
        case K::image: return "image";
        case K::wikiLink: return "wikiLink";
        case K::imageEmbed: return "imageEmbed";
        case K::strikethrough: return "strikethrough";
        case K::highlight: return "highlight";
        case K::inlineLatex: return "inlineLatex";
        case K::escape: return "escape";
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // that checks enum switches can point out a newly added kind.
    return "?";
}

json inlineJson(const InlineNode& n) {
    json j = {{"kind", inlineKindName(n.kind)}, {"range", range(n.range)}};
    using K = InlineNode::Kind;
    if (n.kind == K::emphasis) {
        // Indexed by the enum's numeric value with no bounds check, so the names must stay in the
        // order of its enumerators.
        static const char* names[] = {"italic", "bold", "boldItalic"};
        j["emphasis"] = names[int(n.emphasis)];
    }
    // Keys are written only where they apply: "content" is left out for the four kinds listed
    // here, and "url" appears only for links and images. A reader of the output must treat a
    // missing key as not applicable.
    if (n.kind != K::text && n.kind != K::emphasis && n.kind != K::strikethrough && n.kind != K::highlight)
        j["content"] = range(n.content);
    if (n.kind == K::link || n.kind == K::image) j["url"] = range(n.url);
    if (n.id) j["id"] = range(*n.id);
    if (!n.markers.empty()) {
        json m = json::array();
        for (const Range& r : n.markers) m.push_back(range(r));
        j["markers"] = m;
    }
    if (!n.children.empty()) {
        json c = json::array();
        // Nested nodes recurse, so a link inside bold text appears under the bold node's
        // "children", and the output has the depth of the tree.
        for (const InlineNode& k : n.children) c.push_back(inlineJson(k));
        j["children"] = c;
    }
    return j;
}

json inlinesJson(const std::vector<InlineNode>& nodes) {
    json a = json::array();
    for (const InlineNode& n : nodes) a.push_back(inlineJson(n));
    return a;
}

json blockNodeJson(const BlockNode& b) {
    // As with the emphasis names, the position in this array is the enum value; a new block kind
    // needs its name at the matching index.
    static const char* names[] = {"paragraph",  "heading", "blockquote",    "list", "codeBlock",
                                  "blockLatex", "table",   "thematicBreak", "blank"};
    json j = {{"kind", names[int(b.kind)]}, {"range", range(b.range)}};
    if (b.kind == BlockNode::Kind::heading) {
        j["level"] = b.level;
        // Only the first marker is printed, though as a one-element array. at(0) throws when there
        // is none, so a heading node must carry at least one.
        j["markers"] = json::array({range(b.markers.at(0))});
    }
    // Code blocks, LaTeX blocks, tables, thematic breaks and blanks get only "kind" and "range". A
    // list carries its inlines inside its items.
    if (b.kind == BlockNode::Kind::paragraph || b.kind == BlockNode::Kind::heading ||
        b.kind == BlockNode::Kind::blockquote)
        j["inlines"] = inlinesJson(b.inlines);
    if (b.kind == BlockNode::Kind::list) {
        json items = json::array();
        for (const ListItem& it : b.items) {
            json i = {{"range", range(it.range)},
                      {"marker", range(it.marker)},
                      {"ordered", it.ordered},
                      {"indent", it.indent},
                      {"content", range(it.contentRange)},
                      {"checked", it.checked},
                      {"inlines", inlinesJson(it.inlines)}};
            // Number and checkbox are always present, as null when the item has none, so every
            // item has the same keys.
            i["number"] = it.number ? json(*it.number) : json(nullptr);
            i["checkbox"] = it.checkbox ? range(*it.checkbox) : json(nullptr);
            items.push_back(i);
        }
        j["items"] = items;
    }
    return j;
}

// Applies one edit [loc, len, "text"]; false when it does not fit the text.
bool applyEdit(QString& text, const json& edit, std::ostream& err) {
    // The shape is checked before any element is converted, since reading a string as an integer
    // would throw.
    if (!edit.is_array() || edit.size() != 3 || !edit[0].is_number_integer() || !edit[1].is_number_integer() ||
        !edit[2].is_string()) {
        err << "quillset-probe: an edit is [loc, len, \"text\"]\n";
        return false;
    }
    const int64_t loc = edit[0], len = edit[1];
    // The length is compared with what remains after loc, so loc + len is never computed and
    // cannot overflow. In a text of 10 units, [8, 2, ""] fits, while [8, 3, ""] fails because 3 >
    // 2. [10, 0, "x"] is allowed and appends. Units are QString's UTF-16 code units, not bytes.
    if (loc < 0 || len < 0 || loc > text.size() || len > text.size() - loc) {
        err << "quillset-probe: edit [" << loc << ", " << len << "] lies outside the text of " << text.size()
            << " units\n";
        return false;
    }
    text.replace(loc, len, fromUtf8(edit[2].get<std::string>()));
    return true;
}

int tokens(const QString& start, const std::optional<std::string>& editsPath, std::ostream& out, std::ostream& err) {
    QString text = start;
    // The text is parsed once before the edits, so the first edit already has an earlier parse
    // behind it.
    std::vector<MarkdownToken> toks = MarkdownTokenizer::parseTokensViaAST(text);
    if (editsPath) {
        const std::optional<std::string> raw = readFile(*editsPath);
        // An unreadable file becomes a null value and malformed JSON a discarded one. Neither is
        // an array, so one message covers both.
        const json edits = raw ? json::parse(*raw, nullptr, false) : json();
        if (!edits.is_array()) {
            err << "quillset-probe: " << *editsPath << " is not a JSON array of edits\n";
            return 2;
        }
        for (const json& e : edits) {
            // Each edit applies to the text left by the ones before it, so later locations must
            // allow for earlier insertions and deletions. A bad edit ends the command before any
            // token is printed, though the err lines of earlier edits have already been written.
            if (!applyEdit(text, e, err)) return 2;
            toks = MarkdownTokenizer::parseTokensViaAST(text);
            // Both counters describe the latest parse, so they must be read before the next one. A
            // negative value is printed as null.
            const int64_t w = BlockParser::lastWindow(), r = MarkdownTokenizer::lastRetok();
            err << json{{"window", w < 0 ? json(nullptr) : json(w)}, {"retok", r < 0 ? json(nullptr) : json(r)}}.dump()
                << "\n";
        }
    }
    // Only the tokens of the final text are printed, one JSON object per line.
    for (const MarkdownToken& t : toks) out << tokenJson(t).dump() << "\n";
    return 0;
}

std::optional<Range> parseSelection(const std::string& s) {
    const auto comma = s.find(',');
    if (comma == std::string::npos) return std::nullopt;
    try {
        size_t used = 0;
        const long long l = std::stoll(s.substr(0, comma), &used);
        // stoll stops at the first character that is not a digit, so `used` shows whether the
        // whole part was a number. For "12,3" the comma is at 2 and used is 2; for "1x,3" used is
        // 1 and the selection is refused.
        if (used != comma) return std::nullopt;
        const std::string rest = s.substr(comma + 1);
        const long long n = std::stoll(rest, &used);
        if (used != rest.size() || l < 0 || n < 0) return std::nullopt;
        // Whether the range fits the text is not checked here; only its form and sign are.
        return Range{l, n};
    } catch (...) {
        return std::nullopt;
    }
}

int htmlBatch(std::istream& in, std::ostream& out, std::ostream& err) {
    const json texts = json::parse(readAll(in), nullptr, false);
    if (!texts.is_array()) {
        err << "quillset-probe: --batch reads a JSON array of strings\n";
        return 2;
    }
    // The results are gathered first, so nothing reaches `out` when an item turns out not to be a
    // string. Result i belongs to text i.
    json result = json::array();
    for (const json& t : texts) {
        if (!t.is_string()) {
            err << "quillset-probe: --batch reads a JSON array of strings\n";
            return 2;
        }
        result.push_back(toUtf8(MarkdownHTMLRenderer::html(fromUtf8(t.get<std::string>()))));
    }
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    out << result.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}

// The markdown of pasted HTML; exit 1 and nothing written when there is none.
int mdFromHtml(const std::string& html, std::ostream& out) {
    const std::optional<QString> md = HTMLToMarkdownConverter::markdown(fromUtf8(html));
    if (!md) return 1;
    // No newline is added, so the output is exactly the converted text.
    out << toUtf8(*md);
    return 0;
}

// `splice --source FILE --normalized NORM.json CURRENT`: NORM.json holds the
// normalised text of every run `splice-groups` printed, in its order.
int splice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 6 || args[1] != "--source" || args[3] != "--normalized") {
        err << usage;
        return 2;
    }
    const std::optional<std::string> source = readFile(args[2]), norm = readFile(args[4]), current = readFile(args[5]);
    if (!source || !norm || !current) {
        err << "quillset-probe: cannot read the source, the normalised runs or the current text\n";
        return 2;
    }
    const json texts = json::parse(*norm, nullptr, false);
    QStringList normalized;
    for (const json& t : texts.is_array() ? texts : json::array()) {
        // Stopping at the first item that is not a string leaves the list shorter than the array,
        // which the size comparison below catches. For ["a", 1, "b"] that is 1 against 3.
        if (!t.is_string()) break;
        normalized.push_back(fromUtf8(t.get<std::string>()));
    }
    if (!texts.is_array() || qsizetype(texts.size()) != normalized.size()) {
        err << "quillset-probe: " << args[4] << " is not a JSON array of strings\n";
        return 2;
    }
    const QString original = fromUtf8(*source);
    // The groups are computed again from the source by the same function that `splice-groups`
    // uses, so the normalised texts match them by position. The source must therefore be the same
    // file in both steps.
    const std::optional<MarkdownSplicer> splicer =
        MarkdownSplicer::make(original, MarkdownSplicer::groupSources(original).groups, normalized);
    if (!splicer) {
        err << "quillset-probe: no splicer for this source and these runs\n";
        return 1;
    }
    out << toUtf8(splicer->splice(fromUtf8(*current)));
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << usage;
        return 2;
    }
    const std::string& cmd = args[0];
    // This has to come before the general file reading, which would take "--batch" for a file
    // name.
    if (cmd == "html" && args.size() == 2 && args[1] == "--batch") return htmlBatch(in, out, err);
    if (cmd == "md-from-html" && args.size() == 1) return mdFromHtml(readAll(in), out);
    if (cmd == "splice") return splice(args, out, err);
    std::optional<std::string> raw;
    // `html` without a file reads stdin. Any other command that gets this far needs a FILE as its
    // second argument, and it is read before the command name is fully checked.
    if (cmd == "html" && args.size() == 1) {
        raw = readAll(in);
    } else if (args.size() >= 2) {
        raw = readFile(args[1]);
        if (!raw) {
            err << "quillset-probe: cannot read " << args[1] << "\n";
            return 2;
        }
    } else {
        err << usage;
        return 2;
    }
    const QString text = fromUtf8(*raw);
    if (cmd == "blocks" && args.size() == 2) {
        for (const Block& b : BlockParser::parse(text))
            out << json{{"kind", blockKindName(b.kind)}, {"loc", b.range.loc}, {"len", b.range.len}}.dump() << "\n";
        return 0;
    }
    if (cmd == "tokens" && (args.size() == 2 || (args.size() == 4 && args[2] == "--edits")))
        return tokens(text, args.size() == 4 ? std::optional(args[3]) : std::nullopt, out, err);
    if (cmd == "tree" && args.size() == 2) {
        for (const BlockNode& b : DocumentAST::parse(text)) out << blockNodeJson(b).dump() << "\n";
        return 0;
    }
    if (cmd == "table" && args.size() == 2) {
        // Text that is not a table is a valid answer, printed as null with status 0, not an error.
        const std::optional<MarkdownStyler::ParsedTable> t = MarkdownStyler::parseTableSource(text);
        if (!t) {
            out << "null\n";
            return 0;
        }
        // The order must match the alignment enum, whose value is used as the index.
        static const char* names[] = {"left", "center", "right"};
        json header = json::array(), aligns = json::array(), rows = json::array();
        for (const QString& c : t->header) header.push_back(toUtf8(c));
        for (auto a : t->alignments) aligns.push_back(names[int(a)]);
        for (const auto& row : t->rows) {
            json r = json::array();
            for (const QString& c : row) r.push_back(toUtf8(c));
            rows.push_back(r);
        }
        out << json{{"header", header}, {"alignments", aligns}, {"rows", rows}}.dump() << "\n";
        return 0;
    }
    if (cmd == "active" && args.size() >= 4 && args[2] == "--sel" &&
        (args.size() == 4 || (args.size() == 5 && args[4] == "--suppressed"))) {
        const std::optional<Range> sel = parseSelection(args[3]);
        if (!sel) {
            err << "quillset-probe: --sel takes LOC,LEN\n";
            return 2;
        }
        const std::vector<MarkdownToken> toks = MarkdownTokenizer::parseTokensViaAST(text);
        json a = json::array();
        // The printed numbers are indices into the same token list that `tokens` prints for this
        // file without edits. A fifth argument can only be --suppressed here, so the argument
        // count serves as the flag.
        for (size_t i : MarkdownDetection::computeActiveTokenIndices(*sel, toks, text, args.size() == 5))
            a.push_back(i);
        out << a.dump() << "\n";
        return 0;
    }
    if (cmd == "md-from-html" && args.size() == 2) return mdFromHtml(*raw, out);
    if (cmd == "splice-groups" && args.size() == 2) {
        json a = json::array();
        // The texts keep their group order, because `splice` expects the normalised versions in
        // that order.
        for (const QString& t : MarkdownSplicer::groupSources(text).texts) a.push_back(toUtf8(t));
        out << a.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        return 0;
    }
    // The text may have come from FILE or from stdin; both forms meet here.
    if (cmd == "html" && args.size() <= 2) {
        out << toUtf8(MarkdownHTMLRenderer::html(text));
        return 0;
    }
    err << usage;
    return 2;
}

}  // namespace quillset::probe
