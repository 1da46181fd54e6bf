// Find and replace for the host's find field, over the command bus: matches
// ignore case and accents, are painted with the theme's find colours, the
// current one scrolled into view, and their count is posted back. Each
// replacement is one undo step.

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

namespace {

// Text folded for comparison (decomposed, combining marks dropped, case
// folded), with the span of the original text each folded unit came from.
struct Folded {
    QString text;
    // Holds one entry for each UTF-16 unit of `text`, so a position found in the folded text can
    // be used directly as an index here.
    std::vector<std::pair<int64_t, int64_t>> origin;  // [start, end) in the original
};

// One character can give no units, one or several. U+00C9 decomposes into "E" and an accent and
// leaves "e"; the Hangul syllable U+AC00 gives two letters, both pointing back to the one original
// character.
Folded fold(const QString& text) {
    Folded out;
    out.text.reserve(text.size());
    out.origin.reserve(text.size());
    for (int64_t i = 0; i < text.size();) {
        const int64_t start = i;
        char32_t cp = text[i].unicode();
        // A surrogate pair is folded as one code point, and its span covers both units, so a match
        // cannot begin or end in the middle of it.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        QString piece;
        // ASCII has no marks and nothing to decompose, so lower-casing is enough and the costly
        // normalization is skipped.
        if (cp < 0x80) {
            piece = QChar(char16_t(cp)).toLower();
        } else {
            const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_D);
            for (const char32_t unit : decomposed.toUcs4()) {
                const QChar::Category category = QChar::category(unit);
                if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                    category == QChar::Mark_Enclosing)
                    continue;
                piece += QString::fromUcs4(&unit, 1);
            }
            piece = piece.toCaseFolded();
        }
        for (QChar c : piece) {
            out.text += c;
            out.origin.emplace_back(start, i);
        }
    }
    return out;
}

void clearBackgrounds(QTextDocument* doc) {
    // Collected first: changing a format merges fragments under the iterator.
    std::vector<std::pair<Range, QTextCharFormat>> painted;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            if (!f.hasProperty(QTextFormat::BackgroundBrush)) continue;
            f.clearBackground();
            painted.emplace_back(Range{fragment.position(), fragment.length()}, f);
        }
    }
    // Set, not merged: a merge can add or change properties but not remove one. The other
    // properties of the fragment are kept, since `f` started as its full format.
    for (const auto& [r, f] : painted) {
        QTextCursor c(doc);
        c.setPosition(int(r.loc));
        c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        c.setCharFormat(f);
    }
}

// Empty when the key is missing or holds another type. An empty string still counts as a value,
// which is how a replacement with nothing differs from a request that lacks one.
std::optional<QString> stringValue(const Notification& n, const char* key) {
    const QVariant v = n.userInfo.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

// Accepts integer types only; a floating-point number or a numeric string counts as absent, and
// the callers then choose their own default.
std::optional<int64_t> integerValue(const Notification& n, const char* key) {
    const QVariant v = n.userInfo.value(QString::fromLatin1(key));
    const int type = v.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong)
        return std::nullopt;
    return v.toLongLong();
}

}  // namespace

// Searches the folded text and maps each hit back. "cafe" in "Un Café" is found at 3; the first
// unit's start is 3 and the last unit's end is 7, giving {3, 4}. The ranges come out in ascending
// order without overlap, which handleReplaceAll depends on.
std::vector<Range> NativeTextViewCoordinator::findMatches(const QString& query, const QString& text) {
    std::vector<Range> out;
    if (query.isEmpty()) return out;
    const QString needle = fold(query).text;
    // A query made only of combining marks folds to nothing and matches nothing.
    if (needle.isEmpty()) return out;
    const Folded hay = fold(text);
    int64_t lastEnd = 0;
    // Continues behind the whole hit, so "aa" occurs once in "aaa".
    for (qsizetype at = hay.text.indexOf(needle); at >= 0; at = hay.text.indexOf(needle, at + needle.size())) {
        const int64_t start = hay.origin[at].first;
        const int64_t end = hay.origin[at + needle.size() - 1].second;
        if (start < lastEnd) continue;  // inside a character that folded to several
        out.push_back({start, end - start});
        lastEnd = end;
    }
    return out;
}

// Repaints from scratch: old backgrounds go first, then each range gets its colour. An index
// outside the list only paints and does not scroll.
void NativeTextViewCoordinator::renderFindMatches(const std::vector<Range>& matches, int64_t currentIndex) {
    NativeTextView* view = textView;
    if (!view) return;
    const int64_t length = view->string().size();
    QColor match = configuration().theme.findMatchHighlight;
    match.setAlphaF(float(configuration().markers.findMatchHighlightAlpha));
    const QColor current = configuration().theme.findCurrentMatchHighlight;
    view->beginStyling();
    clearBackgrounds(view->document());
    for (size_t i = 0; i < matches.size(); ++i) {
        const Range r = matches[i];
        // Ranges can come straight from a notification, so those outside the text are skipped. The
        // counter still advances, and currentIndex keeps pointing at the same entry.
        if (r.loc < 0 || r.end() > length) continue;
        QTextCharFormat f;
        f.setBackground(int64_t(i) == currentIndex ? current : match);
        QTextCursor c(view->document());
        c.setPosition(int(r.loc));
        c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        c.mergeCharFormat(f);
    }
    view->endStyling();
    // Called for its effect, not its value: it makes the document finish its layout, so the
    // rectangle measured below is up to date.
    view->document()->documentLayout()->documentSize();
    if (currentIndex < 0 || currentIndex >= int64_t(matches.size())) return;
    const Range target = matches[size_t(currentIndex)];
    if (target.end() > length) return;
    ClampedScrollView* scroll = view->enclosingScrollView();
    const std::optional<QRectF> rect = viewRect(target, layoutBridge.get());
    // Without a scroll view or a rectangle, the caret is moved to the match instead, and QTextEdit
    // scrolls to it.
    if (!scroll || !rect) {
        QTextCursor c(view->document());
        c.setPosition(int(target.loc));
        view->setTextCursor(c);
        view->ensureCursorVisible();
        return;
    }
    // Off the visible band: a fifth of the view's height below the top inset.
    if (rect->top() < scroll->topContentInset || rect->bottom() > scroll->clipHeight()) {
        // With clipY 1000, a match at 900, an inset of 40 and a height of 500 the new position is
        // 1760. The match then sits at 140, the inset plus a fifth of the height. Clamping covers
        // matches near either end of the document.
        scroll->scrollClipTo(scroll->clipY() + rect->top() - scroll->topContentInset - 0.2 * scroll->clipHeight());
        scroll->clampToInsets();
    }
}

void NativeTextViewCoordinator::postFindResults(int64_t count, const QString& query) {
    // The query rides along so a listener can drop the answer to one it has replaced.
    if (const MarkdownEditorBus::Name& name = configuration().services.bus.findResults)
        NotificationHub::shared().post(*name,
                                       {{QStringLiteral("count"), qlonglong(count)}, {QStringLiteral("query"), query}});
}

// An empty query is let through: it finds nothing, so the old highlights are cleared and a count
// of 0 is posted.
void NativeTextViewCoordinator::handleFindQuery(const Notification& n) {
    if (!textView) return;
    const std::optional<QString> query = stringValue(n, "query");
    if (!query) return;
    const std::vector<Range> matches = findMatches(*query, textView->string());
    // A missing index counts as 0 and one too large is cut to the last match: 9 with five matches
    // becomes 4.
    const int64_t index =
        matches.empty() ? 0 : std::clamp<int64_t>(integerValue(n, "currentIndex").value_or(0), 0, matches.size() - 1);
    renderFindMatches(matches, index);
    postFindResults(int64_t(matches.size()), *query);
}

void NativeTextViewCoordinator::handleFindScrollToRange(const Notification& n) {
    const std::optional<int64_t> index = integerValue(n, "currentIndex");
    const QVariant all = n.userInfo.value(QStringLiteral("allRanges"));
    if (!textView || !index || all.typeId() != QMetaType::QVariantList) return;
    std::vector<Range> ranges;
    for (const QVariant& v : all.toList()) {
        const QVariantList pair = v.toList();
        // Each entry is a location and a length. One malformed entry drops the whole request, and
        // the current highlights stay.
        if (pair.size() != 2) return;
        ranges.push_back({pair[0].toLongLong(), pair[1].toLongLong()});
    }
    renderFindMatches(ranges, *index);
}

void NativeTextViewCoordinator::handleFindClearHighlights(const Notification&) {
    NativeTextView* view = textView;
    if (!view) return;
    ClampedScrollView* scroll = view->enclosingScrollView();
    // Noted before the formats change, because the new layout can shift the view; it is put back
    // if it moved by more than half a pixel.
    const double before = scroll ? scroll->clipY() : 0;
    view->beginStyling();
    clearBackgrounds(view->document());
    view->endStyling();
    view->document()->documentLayout()->documentSize();
    if (scroll && std::abs(scroll->clipY() - before) > 0.5) scroll->scrollClipTo(before);
}

void NativeTextViewCoordinator::handleReplaceCurrent(const Notification& n) {
    NativeTextView* view = textView;
    if (!view || view->isReadOnly()) return;
    const std::optional<QString> query = stringValue(n, "query");
    const std::optional<QString> replacement = stringValue(n, "replacement");
    if (!query || query->isEmpty() || !replacement) return;
    // Searched afresh, because the text may have changed since the host last received a count.
    const std::vector<Range> matches = findMatches(*query, view->string());
    if (matches.empty()) {
        postFindResults(0, *query);
        return;
    }
    const int64_t index = std::clamp<int64_t>(integerValue(n, "currentIndex").value_or(0), 0, matches.size() - 1);
    EditorUndoManager* undo = undoManager(view);
    // Broken before and after the edit, so that the replacement does not merge with typing on
    // either side of it.
    view->breakUndoCoalescing();
    isProgrammaticEdit = true;
    undo->beginUndoGrouping(QStringLiteral("Replace"));
    // Set before the edit, because the delegate is called from inside replaceCharacters. It is the
    // range the new text will fill: a match of 5 at 10 replaced by 2 characters gives {10, 2}.
    pendingEditedRange = Range{matches[size_t(index)].loc, replacement->size()};
    const bool changed = view->replaceCharacters(matches[size_t(index)], *replacement);
    undo->endUndoGrouping();
    view->breakUndoCoalescing();
    if (changed) {
        const std::vector<Range> now = findMatches(*query, view->string());
        // The replaced match has normally left the list, so the same index now means the next one.
        // After the last of three it is cut from 2 to 1. isProgrammaticEdit stays set until this
        // is painted and posted.
        renderFindMatches(now, now.empty() ? 0 : std::min<int64_t>(index, now.size() - 1));
        postFindResults(int64_t(now.size()), *query);
    }
    isProgrammaticEdit = false;
}

void NativeTextViewCoordinator::handleReplaceAll(const Notification& n) {
    NativeTextView* view = textView;
    if (!view || view->isReadOnly()) return;
    const std::optional<QString> query = stringValue(n, "query");
    const std::optional<QString> replacement = stringValue(n, "replacement");
    if (!query || query->isEmpty() || !replacement) return;
    // The list is fixed before the first edit, so a replacement that contains the query, such as
    // "a" by "aa", is not found and replaced again.
    const std::vector<Range> matches = findMatches(*query, view->string());
    if (matches.empty()) {
        postFindResults(0, *query);
        return;
    }
    EditorUndoManager* undo = undoManager(view);
    view->breakUndoCoalescing();
    isProgrammaticEdit = true;
    undo->beginUndoGrouping(QStringLiteral("Replace All"));
    bool changed = false;
    // Last match first: the earlier ranges stay where they are.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        pendingEditedRange = Range{it->loc, replacement->size()};
        // A refusal ends the loop. Matches already replaced stay replaced and belong to the one
        // undo group, which is closed below in either case.
        if (!view->replaceCharacters(*it, *replacement)) break;
        changed = true;
    }
    undo->endUndoGrouping();
    view->breakUndoCoalescing();
    if (changed) {
        const std::vector<Range> now = findMatches(*query, view->string());
        // The search runs again because the replacement itself may contain the query; the first of
        // the new matches becomes the current one.
        renderFindMatches(now, 0);
        postFindResults(int64_t(now.size()), *query);
    }
    isProgrammaticEdit = false;
}

}  // namespace quillset
