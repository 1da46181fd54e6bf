/*
 * Scans the range once from left to right and reacts to three characters: a colon looks back for a
 * scheme, a "w" looks forward for a host, and an "@" looks both ways. Each candidate is cut at its
 * end and then handed to emit, which builds the URL and moves the scan past it. As nothing may
 * start before the end of the last address, matches come out in order and do not overlap.
 */
#include "Quillset/Style/URLFinder.h"

#include <algorithm>

namespace quillset {

namespace {

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Characters that end an address: white space, controls and the brackets and
// quotes that delimit addresses in prose.
bool endsAddress(QChar c) {
    // Round and square brackets are not listed, because they can belong to an address; trimEnd
    // decides about those at the end.
    const char16_t u = c.unicode();
    return c.isSpace() || u < 0x20 || u == 0x7f || u == u'<' || u == u'>' || u == u'"' || u == u'`' || u == u'{' ||
           u == u'}' || u == u'|' || u == u'\\' || u == u'^';
}

bool isEmailLocalChar(QChar c) {
    const char16_t u = c.unicode();
    return isAsciiAlpha(u) || isAsciiDigit(u) || QStringView(u"!#$%&'*+-/=?^_{|}~.").contains(c);
}

// Letters and digits of any script count, so international host names pass. A colon or slash ends
// the host.
bool isHostChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'.'; }

// Drops trailing sentence punctuation and unmatched closing brackets.
int64_t trimEnd(QStringView text, int64_t start, int64_t end) {
    while (end > start) {
        const char16_t c = text[end - 1].unicode();
        if (QStringView(u".,:;!?'*_~\u3002\u3001\uff0c\uff01\uff1f").contains(QChar(c))) {
            --end;
            continue;
        }
        if (c == u')' || c == u']') {
            const char16_t open = c == u')' ? u'(' : u'[';
            const QStringView body = text.mid(start, end - start);
            // Counted anew on each pass over the shortened text. "/f(x))" has one opening and two
            // closing brackets, so one is dropped; "/f(x)" then balances and stays.
            if (body.count(QChar(open)) < body.count(QChar(c))) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

// The scheme that ends just before `colon`, if it starts at a word boundary.
int64_t schemeStart(QStringView text, int64_t from, int64_t colon) {
    // Walks back over scheme characters, then forward over leading digits and signs: "1https:"
    // starts at the "h". With no letter at all, as in "12:", the result is -1.
    int64_t s = colon;
    while (s > from) {
        const char16_t c = text[s - 1].unicode();
        if (isAsciiAlpha(c) || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.')
            --s;
        else
            break;
    }
    while (s < colon && !isAsciiAlpha(text[s].unicode())) ++s;  // a scheme starts with a letter
    return s == colon ? -1 : s;
}

int64_t addressEnd(QStringView text, int64_t pos, int64_t limit) {
    while (pos < limit && !endsAddress(text[pos])) ++pos;
    // A start beyond the limit comes back unchanged, which the caller sees as an empty body.
    return pos;
}

// A host with at least one dot and a final label of two or more letters.
bool plausibleHost(QStringView host) {
    const qsizetype dot = host.lastIndexOf(u'.');
    if (dot <= 0 || host.size() - dot - 1 < 2) return false;
    for (QChar c : host.mid(dot + 1))
        if (!c.isLetter()) return false;
    return !host.startsWith(u'.') && !host.contains(QStringView(u".."));
}

}  // namespace

std::vector<URLMatch> URLFinder::find(QStringView text, Range within) {
    std::vector<URLMatch> out;
    const int64_t from = std::clamp<int64_t>(within.loc, 0, text.size());
    const int64_t limit = std::clamp<int64_t>(within.end(), from, text.size());
    int64_t pos = from;
    int64_t floor = from;  // the end of the last address: nothing found starts before it
    auto emit = [&](int64_t s, int64_t e, const QString& address) {
        QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) out.push_back({{s, e - s}, url});
        pos = e;
        floor = e;
    };
    while (pos < limit) {
        const QChar c = text[pos];
        // scheme "://" or "mailto:"
        if (c == u':') {
            // Bounded by floor, so a scheme cannot reach back into the previous address.
            const int64_t s = schemeStart(text, floor, pos);
            if (s >= 0) {
                const QString scheme = text.mid(s, pos - s).toString().toLower();
                const bool slashes = text.mid(pos).startsWith(u"://");
                if (slashes || scheme == u"mailto") {
                    const int64_t bodyStart = pos + (slashes ? 3 : 1);
                    const int64_t e = trimEnd(text, bodyStart, addressEnd(text, bodyStart, limit));
                    if (e > bodyStart) {
                        emit(s, e, text.mid(s, e - s).toString());
                        continue;
                    }
                }
            }
        }
        // "www." at a word start
        if ((c == u'w' || c == u'W') && (pos == floor || !isWordChar(text[pos - 1])) &&
            text.mid(pos, std::min<int64_t>(4, limit - pos)).compare(u"www.", Qt::CaseInsensitive) == 0) {
            const int64_t e = trimEnd(text, pos, addressEnd(text, pos, limit));
            int64_t hostEnd = pos;
            while (hostEnd < e && isHostChar(text[hostEnd])) ++hostEnd;
            if (plausibleHost(text.mid(pos + 4, hostEnd - pos - 4))) {
                emit(pos, e, QStringLiteral("http://") + text.mid(pos, e - pos).toString());
                continue;
            }
        }
        // local@host
        if (c == u'@' && pos > from && isEmailLocalChar(text[pos - 1])) {
            int64_t s = pos;
            while (s > floor && isEmailLocalChar(text[s - 1])) --s;
            while (s < pos && text[s] == u'.') ++s;
            int64_t e = pos + 1;
            while (e < limit && isHostChar(text[e])) ++e;
            while (e > pos + 1 && (text[e - 1] == u'.' || text[e - 1] == u'-')) --e;
            if (s < pos && plausibleHost(text.mid(pos + 1, e - pos - 1))) {
                emit(s, e, QStringLiteral("mailto:") + text.mid(s, e - s).toString());
                continue;
            }
        }
        ++pos;
    }
    return out;
}

}  // namespace quillset
