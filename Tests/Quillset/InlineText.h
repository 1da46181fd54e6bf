/*
 * Writes a tree of inline nodes as one line by walking it depth first, so tests can compare a
 * whole tree with a string literal.
 */
#pragma once
// Inline trees as compact text: "kind(loc,len)" with the content or the
// emphasis kind where they matter and children in braces.

#include <string>
#include <vector>

#include "Quillset/Parse/InlineParser.h"

namespace quillset {

inline std::string inlineText(const std::vector<InlineNode>& nodes) {
    // Indexed by the value of InlineNode::Kind, so the order must match the enum; the emphasis
    // entry just holds its place.
    static const char* kinds[] = {"text",       "code",          "emphasis",  "link",        "image", "wikiLink",
                                  "imageEmbed", "strikethrough", "highlight", "inlineLatex", "escape"};
    // Indexed by the node's emphasis value in the same way.
    static const char* emph[] = {"italic", "bold", "boldItalic"};
    auto r = [](Range x) { return "(" + std::to_string(x.loc) + "," + std::to_string(x.len) + ")"; };
    std::string out;
    for (const InlineNode& n : nodes) {
        // out is local to each call, so the first child gets no space after its brace.
        if (!out.empty()) out += " ";
        out += n.kind == InlineNode::Kind::emphasis ? emph[int(n.emphasis)] : kinds[int(n.kind)];
        out += r(n.range);
        switch (n.kind) {
            case InlineNode::Kind::code:
            case InlineNode::Kind::wikiLink:
            case InlineNode::Kind::imageEmbed:
            case InlineNode::Kind::inlineLatex:
            case InlineNode::Kind::escape:
            case InlineNode::Kind::image: out += ":" + r(n.content); break;
            default: break;
        }
        if (n.kind == InlineNode::Kind::link || n.kind == InlineNode::Kind::image) out += "url" + r(n.url);
        if (n.id) out += "id" + r(*n.id);
        // Nodes without children get no braces, as in "image(0,6):(2,0)url(4,1)".
        if (!n.children.empty()) out += "{" + inlineText(n.children) + "}";
    }
    return out;
}

}  // namespace quillset
