/*
 * Converts text between the stored and the shown form of wiki links with two hand-written scans.
 * storageMatches feeds makeDisplayState and displayLinkRanges feeds makeStorageState; both
 * converters copy the text between links unchanged, rebuild each link, and record it under its
 * range in the shown text. No state is kept between calls: the caller passes the metadata of an
 * earlier conversion back in when the edited text returns to storage. The fragment helpers run the
 * same conversion without a name lookup, so they show names as written.
 */
#include "Quillset/TextView/WikiLinkService.h"

#include <QStringList>
#include <QTextDocument>

#include "Quillset/TextView/TextFormats.h"

namespace quillset {

const QString WikiLinkService::storagePattern = QStringLiteral(R"(!?\[\[([^\|\]\r\n]*)(?:\|([^\]\r\n]+))?\]\])");
const QString WikiLinkService::displayPattern = QStringLiteral(R"((?<!!)\[\[([^\]\r\n]*)\]\])");

namespace {

bool isBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// A name from the lookup is placed between the brackets. With a closing bracket, a bar or a break
// in it, the link would not scan back under the same name, so the caller keeps the stored name
// instead.
bool usableName(const std::optional<QString>& name) {
    if (!name || name->isEmpty()) return false;
    for (QChar c : *name)
        if (c == u']' || c == u'|' || isBreak(c)) return false;
    return true;
}

}  // namespace

// The stored link "!?[[name(|tail)?]]": name without bar, bracket or break;
// tail without bracket or break. Neither part can give back a unit that
// would let the rest match, so each attempt is one forward pass, and every
// start inside a failed attempt would stop at the same place and fail too.
std::vector<WikiLinkService::StorageMatch> WikiLinkService::storageMatches(const QString& s) {
    std::vector<StorageMatch> out;
    const int64_t n = s.size();
    int64_t i = 0;
    // Four units are the shortest link, "[[]]", with an empty name. The bound also keeps the reads
    // just after `i` inside the string.
    while (i + 4 <= n) {
        int64_t open = -1;
        if (s[i] == u'!' && i + 2 < n && s[i + 1] == u'[' && s[i + 2] == u'[') {
            open = i + 3;
        } else if (s[i] == u'[' && s[i + 1] == u'[') {
            open = i + 2;
        }
        if (open < 0) {
            ++i;
            continue;
        }
        // An opening bracket may be part of a name: "[[a[[b]]" is one link named "a[[b".
        int64_t k = open;
        while (k < n && s[k] != u'|' && s[k] != u']' && !isBreak(s[k])) ++k;
        int64_t stop = k;
        if (k < n && s[k] == u'|') {
            int64_t m = k + 1;
            while (m < n && s[m] != u']' && !isBreak(s[m])) ++m;
            // The tail needs at least one unit, so "[[a|]]" is no link.
            if (m > k + 1 && m + 1 < n && s[m] == u']' && s[m + 1] == u']') {
                // For "![[a|b7]]" the scan has i = 0, open = 3, k = 4 and m = 7: the whole range
                // is {0, 9}, the name {3, 1} and the tail {5, 2}.
                out.push_back({{i, m + 2 - i}, s[i] == u'!', {open, k - open}, Range{k + 1, m - k - 1}});
                i = m + 2;
                continue;
            }
            if (m > k + 1) stop = m;
        } else if (k + 1 < n && s[k] == u']' && s[k + 1] == u']') {
            out.push_back({{i, k + 2 - i}, s[i] == u'!', {open, k - open}, std::nullopt});
            i = k + 2;
            continue;
        }
        // In "[[a]b [[c]]" the first attempt stops at 3, the lone bracket, and the scan goes on
        // from there to find "[[c]]".
        i = std::max(i + 1, stop);
    }
    return out;
}

WikiLinkService::DisplayState WikiLinkService::makeDisplayState(const QString& storage, const NameLookup& nameForID) {
    DisplayState out;
    out.display.reserve(storage.size());
    int64_t cursor = 0;
    for (const StorageMatch& m : storageMatches(storage)) {
        out.display += QStringView(storage).mid(cursor, m.range.loc - cursor);
        QString name = storage.mid(m.name.loc, m.name.len);
        std::optional<QString> id;
        if (m.tail) {
            id = storage.mid(m.tail->loc, m.tail->len);
            if (nameForID) {
                const QStringList parts = id->split(u'|', Qt::SkipEmptyParts);
                // A tail may hold several parts. For "[[Old|7|x]]" the lookup is asked for "7",
                // while the whole "7|x" is kept as the identifier.
                const std::optional<QString> looked = nameForID(parts.isEmpty() ? *id : parts.first());
                if (usableName(looked)) name = *looked;
            }
        }
        const QString segment =
            (m.isImage ? QStringLiteral("![[") : QStringLiteral("[[")) + name + QStringLiteral("]]");
        // Recorded before the segment is appended, while the display's size is still the link's
        // start. The key is a range in the shown text, the value's range one in the stored text;
        // both include an embed's exclamation mark.
        out.metadata[RangeKey(out.display.size(), segment.size())] = {id, m.range};
        out.display += segment;
        cursor = m.range.end();
    }
    out.display += QStringView(storage).mid(cursor);
    return out;
}

// After a failed attempt every start up to where it stopped looking would
// stop there too, so the scan resumes at that place.
std::vector<WikiLinkService::LinkRange> WikiLinkService::displayLinkRanges(const QString& d) {
    std::vector<LinkRange> out;
    const int64_t n = d.size();
    if (n < 4) return out;
    int64_t i = 0;
    while (n - i >= 2) {
        if (d[i] != u'[' || d[i + 1] != u'[') {
            ++i;
            continue;
        }
        // The scan looks for brackets alone, so an embed's mark is found by looking back one unit,
        // and the range then starts there.
        const bool image = i >= 1 && d[i - 1] == u'!';
        const int64_t start = image ? i - 1 : i;
        int64_t j = i + 2;
        while (j < n && d[j] != u']' && !isBreak(d[j])) ++j;
        if (j + 1 < n && d[j] == u']' && d[j + 1] == u']') {
            out.push_back({{start, j + 2 - start}, image});
            i = j + 2;
            continue;
        }
        i = std::max(i + 1, j);
    }
    return out;
}

WikiLinkService::StorageState WikiLinkService::makeStorageState(const QString& display,
                                                                const Metadata& existingMetadata,
                                                                const QTextDocument* textStorage) {
    StorageState out;
    if (!display.contains(QStringLiteral("[["))) {
        out.storage = display;
        return out;
    }
    out.storage.reserve(display.size() + 16);
    int64_t cursor = 0;
    for (const LinkRange& link : displayLinkRanges(display)) {
        out.storage += QStringView(display).mid(cursor, link.range.loc - cursor);
        const int64_t contentStart = link.range.loc + (link.isImage ? 3 : 2);
        // The marks are taken off: "![[ab]]" is 7 long and leaves a content of 2, starting 3 units
        // in.
        const int64_t contentLength = std::max<int64_t>(link.range.len - (link.isImage ? 5 : 4), 0);
        const QString content = display.mid(contentStart, contentLength);
        std::optional<QString> id;
        // Empty content has no character of its own to carry the property, so such a link can get
        // its identifier from the old metadata alone.
        if (!content.isEmpty() && textStorage) {
            const QVariant v =
                textformat::charFormatAt(textStorage, contentStart).property(textformat::wikiLinkIDProperty);
            // An empty string counts as an answer too: the old metadata is then not asked, and the
            // link is stored without a bar.
            if (v.typeId() == QMetaType::QString) id = v.toString();
        }
        if (!id) {
            // Found only when the link's shown range is exactly the old one. A link that has moved
            // or changed length depends on the property in the text.
            const auto found = existingMetadata.find(RangeKey(link.range));
            if (found != existingMetadata.end()) id = found->second.id;
        }
        QString segment = (link.isImage ? QStringLiteral("![[") : QStringLiteral("[[")) + content;
        if (id && !id->isEmpty()) segment += u'|' + *id;
        segment += QStringLiteral("]]");
        out.metadata[RangeKey(link.range)] = {id, {int64_t(out.storage.size()), int64_t(segment.size())}};
        out.storage += segment;
        cursor = link.range.end();
    }
    out.storage += QStringView(display).mid(cursor);
    return out;
}

std::optional<QString> WikiLinkService::resolveIdentifier(const QVariant& link, const QTextDocument* textStorage,
                                                          int64_t index) {
    if (textStorage) {
        const QVariant v = textformat::charFormatAt(textStorage, index).property(textformat::wikiLinkIDProperty);
        if (v.typeId() == QMetaType::QString) return v.toString();
    }
    if (link.typeId() == QMetaType::QString) return link.toString();
    return std::nullopt;
}

WikiLinkService::FragmentAndID WikiLinkService::displayFragmentAndID(const QString& fragment) {
    DisplayState d = makeDisplayState(fragment, nullptr);
    std::optional<QString> id;
    // Keys sort by location first, so this is the fragment's first link. It has no identifier when
    // that link has no tail.
    if (!d.metadata.empty()) id = d.metadata.begin()->second.id;
    return {d.display, id};
}

Range WikiLinkService::caretRangeAfterReplacing(Range displayRange, const QString& fragment) {
    // Measured in the shown form: "[[ab|7]]" is stored with 8 units but shown with 6, so a
    // replacement at 10 puts the caret at 16.
    return {displayRange.loc + int64_t(makeDisplayState(fragment, nullptr).display.size()), 0};
}

}  // namespace quillset
