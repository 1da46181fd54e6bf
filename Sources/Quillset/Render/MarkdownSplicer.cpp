#include "Quillset/Render/MarkdownSplicer.h"

#include <QStringList>
#include <algorithm>

#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

bool isBlank(QStringView line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

int64_t leadingSpaces(QStringView line) {
    int64_t n = 0;
    while (n < line.size() && line[n] == u' ') ++n;
    return n;
}

// Lines at every LF; the empty piece after a final LF is not a line, and a
// lone LF has no line at all.
std::vector<QStringView> cutLines(QStringView text) {
    std::vector<QStringView> lines;
    if (text == u"\n") return lines;
    int64_t start = 0;
    while (start < text.size()) {
        int64_t lf = text.indexOf(u'\n', start);
        if (lf < 0) lf = text.size();
        lines.push_back(text.sliced(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

QString runText(const std::vector<MarkdownSplicer::Block>& blocks, int64_t start, int64_t span) {
    QString out = blocks[start].text;
    for (int64_t l = start + 1; l < start + span; ++l) out += blocks[l - 1].separatorAfter + blocks[l].text;
    return out;
}

}  // namespace

std::optional<MarkdownSplicer::Fence> MarkdownSplicer::fenceOpen(QStringView line) {
    const int64_t at = leadingSpaces(line);
    if (at > 3 || at >= line.size()) return std::nullopt;
    const QChar c = line[at];
    if (c != u'`' && c != u'~') return std::nullopt;
    int64_t end = at;
    while (end < line.size() && line[end] == c) ++end;
    if (end - at < 3) return std::nullopt;
    if (c == u'`' && line.sliced(end).contains(u'`')) return std::nullopt;
    return Fence{c, end - at};
}

bool MarkdownSplicer::isFenceClose(QStringView line, QChar ch, int64_t minLen) {
    const int64_t at = leadingSpaces(line);
    if (at > 3) return false;
    int64_t end = at;
    while (end < line.size() && line[end] == ch) ++end;
    if (end - at < minLen) return false;
    return isBlank(line.sliced(end));
}

MarkdownSplicer::Kind MarkdownSplicer::classify(QStringView line) {
    if (fenceOpen(line)) return Kind::fence;
    const int64_t at = leadingSpaces(line);
    if (at == line.size()) return Kind::other;
    const QChar c = line[at];
    if (c == u'#') return Kind::heading;
    if (c == u'>') return Kind::quote;
    if (c == u'|') return Kind::table;
    if (c == u'<') return Kind::html;
    if (c == u'-' || c == u'*' || c == u'+')
        return at + 1 < line.size() && line[at + 1] == u' ' ? Kind::list : Kind::other;
    const int64_t k = TextLines::numericRunEnd(line, at);
    if (k == at || k >= line.size()) return Kind::other;
    return line[k] == u'.' || line[k] == u')' ? Kind::list : Kind::other;
}

std::vector<MarkdownSplicer::Block> MarkdownSplicer::scanBlocks(QStringView text) {
    std::vector<Block> blocks;
    if (text.isEmpty()) return blocks;
    const std::vector<QStringView> lines = cutLines(text);
    if (lines.empty()) {
        blocks.push_back(Block{QString(), text.toString(), Kind::other});
        return blocks;
    }
    const int64_t n = int64_t(lines.size());
    struct Span {
        int64_t first, last;
        Kind kind;
    };
    std::vector<Span> spans;
    int64_t i = 0;
    if (n >= 2 && lines[0] == u"---") {
        for (int64_t k = 1; k < n; ++k) {
            if (lines[k] == u"---" || lines[k] == u"...") {
                spans.push_back({0, k, Kind::frontmatter});
                i = k + 1;
                break;
            }
        }
    }
    while (i < n) {
        if (isBlank(lines[i])) {
            ++i;
            continue;
        }
        const int64_t s = i;
        std::optional<Fence> fence = fenceOpen(lines[s]);
        int64_t j = s + 1;
        while (j < n) {
            if (fence) {
                if (isFenceClose(lines[j], fence->ch, fence->len)) fence.reset();
            } else {
                if (isBlank(lines[j])) break;
                fence = fenceOpen(lines[j]);
            }
            ++j;
        }
        spans.push_back({s, j - 1, classify(lines[s])});
        i = j;
    }
    for (size_t b = 0; b < spans.size(); ++b) {
        QStringList parts;
        for (int64_t l = spans[b].first; l <= spans[b].last; ++l) parts.push_back(lines[l].toString());
        const int64_t gap = b + 1 < spans.size() ? spans[b + 1].first - spans[b].last
                                                 : n - 1 - spans[b].last + (text.endsWith(u'\n') ? 1 : 0);
        blocks.push_back(Block{parts.join(u'\n'), QString(gap, u'\n'), spans[b].kind});
    }
    return blocks;
}

MarkdownSplicer::Sources MarkdownSplicer::groupSources(QStringView original) {
    Sources out;
    const std::vector<Block> blocks = scanBlocks(original);
    const int64_t n = int64_t(blocks.size());
    for (int64_t span = 1; span <= std::min<int64_t>(3, n); ++span) {
        for (int64_t start = 0; start + span <= n; ++start) {
            out.groups.push_back(Group{start, span});
            out.texts.push_back(runText(blocks, start, span));
        }
    }
    return out;
}

std::optional<MarkdownSplicer> MarkdownSplicer::make(QStringView original, const std::vector<Group>& groups,
                                                     const QStringList& normalizedTexts) {
    if (original.isEmpty() || original[0] == u'\n') return std::nullopt;
    MarkdownSplicer splicer;
    splicer.originals = scanBlocks(original);
    const int64_t n = int64_t(splicer.originals.size());
    if (n == 0 || qsizetype(groups.size()) != normalizedTexts.size()) return std::nullopt;
    for (const Group& g : groups)
        if (g.start < 0 || g.span < 1 || g.start + g.span > n) return std::nullopt;
    for (size_t i = 0; i < groups.size(); ++i) {
        QString key = normalizedTexts[qsizetype(i)];
        while (key.endsWith(u'\n')) key.chop(1);
        if (key.isEmpty()) continue;
        splicer.map[key].push_back(groups[i]);
    }
    for (auto& list : splicer.map)
        std::stable_sort(list.begin(), list.end(), [](const Group& a, const Group& b) { return a.span < b.span; });
    return splicer;
}

QString MarkdownSplicer::splice(QStringView current) const {
    const std::vector<Block> out = scanBlocks(current);
    if (out.empty()) return current.toString();
    struct Piece {
        std::optional<Group> orig;
        size_t block;
    };
    std::vector<Piece> pieces;
    int64_t expected = -1;  // the source block a continuing run would start at
    size_t i = 0;
    while (i < out.size()) {
        bool matched = false;
        QString key;
        for (size_t j = 1; j <= std::min<size_t>(4, out.size() - i); ++j) {
            key = j == 1 ? out[i].text : key + out[i + j - 2].separatorAfter + out[i + j - 1].text;
            // The normalised texts lost their trailing LFs; a fence left open
            // at the end keeps its blank last lines, so this key must too or
            // an untouched document changes before it.
            QStringView lookup = key;
            while (lookup.endsWith(u'\n')) lookup.chop(1);
            const auto it = map.constFind(lookup.toString());
            if (it == map.constEnd()) continue;
            const std::vector<Group>& list = *it;
            auto chosen = list.begin();
            const auto at = std::find_if(list.begin(), list.end(), [&](const Group& g) { return g.start == expected; });
            if (at != list.end()) chosen = at;
            pieces.push_back({*chosen, i});
            expected = chosen->start + chosen->span;
            i += j;
            matched = true;
            break;
        }
        if (!matched) {
            pieces.push_back({std::nullopt, i});
            expected = -1;
            ++i;
        }
    }
    const int64_t n = int64_t(originals.size());
    QString text;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const bool last = p + 1 == pieces.size();
        if (!pieces[p].orig) {
            text += out[pieces[p].block].text;
            text += last ? out[pieces[p].block].separatorAfter : u"\n\n"_qs;
            continue;
        }
        const Group g = *pieces[p].orig;
        text += runText(originals, g.start, g.span);
        const QString& sep = originals[g.start + g.span - 1].separatorAfter;
        if (last)
            text += g.start + g.span == n ? sep : u"\n"_qs;
        else
            text += pieces[p + 1].orig && pieces[p + 1].orig->start == g.start + g.span ? sep : u"\n\n"_qs;
    }
    return text;
}

}  // namespace quillset
