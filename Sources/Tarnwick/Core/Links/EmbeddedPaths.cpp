/*
 * Guesses which parts of a token could be a path when no spaces set it off. The token is split
 * into grapheme clusters, and possible starts and ends are collected with a weight for how
 * strongly each marks a border. Each start is then paired with each end around the pointer,
 * unlikely texts are dropped, and the rest is ranked by weight and then length. Nothing here
 * touches the file system; the caller resolves the candidates in order.
 */
#include "Tarnwick/Core/Links/EmbeddedPaths.h"

#include <QChar>

#include <algorithm>
#include <set>
#include <tuple>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Links/TuiLineJoin.h"

namespace tarnwick {

namespace {

// Held as whole clusters because the token is compared cluster by cluster; single bytes would
// never match the full-width marks.
const std::set<std::string>& pathBreakPunct() {
    static const std::set<std::string> set = [] {
        std::set<std::string> s;
        for (const auto& c : graphemeClusters("、。，．・：；（）「」『』【】〈〉《》…！？!?,;:()[]{}<>\"'`|"))
            s.insert(c);
        return s;
    }();
    return set;
}

char32_t firstScalar(const std::string& ch) {
    const auto scalars = ansiloom::utf8ToScalars(ch);
    return scalars.empty() ? 0 : scalars.front();
}

bool isWideScript(const std::string& ch) {
    const char32_t c = firstScalar(ch);
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60);
}

bool isLetterOrNumber(const std::string& ch) {
    const char32_t c = firstScalar(ch);
    return c != 0 && QChar::isLetterOrNumber(c);
}

}  // namespace

std::vector<std::string> embeddedPathCandidates(std::string_view text, int tappedAt, int limit) {
    auto chars = graphemeClusters(text);
    if (tappedAt < 0 || tappedAt >= static_cast<int>(chars.size())) return {};
    // Look only at a window around the pointer; the window's edges act as
    // the token's ends.
    const int from = std::max(0, tappedAt - embeddedPathWindow);
    // The end is exclusive, so the window holds at most 256 + 1 + 256 = 513 characters.
    const int to = std::min(static_cast<int>(chars.size()), tappedAt + embeddedPathWindow + 1);
    const bool windowed = from > 0 || to < static_cast<int>(chars.size());
    chars = std::vector<std::string>(chars.begin() + from, chars.begin() + to);
    const int t = tappedAt - from;
    const int n = static_cast<int>(chars.size());
    if (n <= 2) return {};
    const std::string whole = [&] {
        std::string s;
        for (const auto& c : chars) s += c;
        return s;
    }();

    // Pairs of index and weight; a start is inclusive, an end exclusive. The token's own edges
    // weigh 3, like punctuation.
    std::vector<std::pair<int, int>> starts{{0, 3}}, ends{{n, 3}};
    const auto& punct = pathBreakPunct();
    for (int i = 1; i < n; ++i) {
        const auto& p = chars[static_cast<std::size_t>(i - 1)];
        const auto& c = chars[static_cast<std::size_t>(i)];
        if (punct.count(p)) starts.emplace_back(i, 3);
        if (punct.count(c)) ends.emplace_back(i, 3);
        // A change of script is the strongest border. In "见src/a.ts中" it gives start 1 and end 9,
        // so "src/a.ts" scores 4 + 4 = 8 and beats the 3 + 3 of the edges.
        if (isWideScript(p) && !isWideScript(c)) starts.emplace_back(i, 4);
        if (!isWideScript(p) && isWideScript(c)) ends.emplace_back(i, 4);
    }
    const auto first = std::find(chars.begin(), chars.end(), "/");
    if (first != chars.end()) {
        const int f = static_cast<int>(first - chars.begin());
        const int l = static_cast<int>(chars.rend() - std::find(chars.rbegin(), chars.rend(), "/")) - 1;
        auto hasIndex = [](const auto& list, int index) {
            return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == index; });
        };
        // Weak borders for prose glued on without punctuation or a change of script: positions
        // before the first slash may start a path, and those after the last slash may end one.
        // Indexes that already have a stronger border are left alone.
        if (f >= 2)
            for (int j = 1; j < f; ++j)
                if (!hasIndex(starts, j)) starts.emplace_back(j, 1);
        for (int j = l + 1; j <= n; ++j)
            if (!hasIndex(ends, j)) ends.emplace_back(j, 1);
    }

    struct Record {
        std::string text;
        std::tuple<int, int, int> key;
    };
    std::vector<Record> records;
    std::set<std::string> collected;
    for (const auto& [s, ws] : starts) {
        if (s > t) continue;
        for (const auto& [e, we] : ends) {
            if (e <= t) continue;
            const int length = e - s;
            if (length < 3) continue;
            std::string sub;
            bool hasSlash = false;
            for (int i = s; i < e; ++i) {
                sub += chars[static_cast<std::size_t>(i)];
                hasSlash = hasSlash || chars[static_cast<std::size_t>(i)] == "/";
            }
            // Without a slash the text must look like a file name: "main.cpp" passes, while ".env"
            // fails because nothing precedes its last dot.
            if (!hasSlash) {
                int dot = -1;
                for (int i = e - 1; i >= s; --i)
                    if (chars[static_cast<std::size_t>(i)] == ".") {
                        dot = i;
                        break;
                    }
                const int extension = e - dot - 1;
                if (dot < 0 || dot == s || extension < 1 || extension > 16) continue;
                bool ok = true;
                for (int i = dot + 1; i < e && ok; ++i) ok = isLetterOrNumber(chars[static_cast<std::size_t>(i)]);
                if (!ok) continue;
            }
            // linkTarget has already tried the whole token, so it is repeated only when the window
            // cut it. For a text found twice, the first pair sets the rank.
            if ((!windowed && sub == whole) || !collected.insert(sub).second) continue;
            // Keys sort ascending, so the negated weight puts strong borders first, and n - length
            // puts longer texts first among equals.
            records.push_back({std::move(sub), {-(ws + we), n - length, -length}});
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (static_cast<int>(out.size()) >= limit) break;
        out.push_back(r.text);
    }
    return out;
}

}  // namespace tarnwick
