// The editor's formatting commands: inline markers toggle (removed inside a
// span of their kind, else wrapped around the selection or the word at the
// caret, else inserted empty); headings, lists, quotes, links, pictures,
// code blocks and rules insert or change line prefixes. Every change goes
// through the view's change protocol like a keystroke.

#include <QAction>

#include "Quillset/Parse/TextLines.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

namespace {

using Kind = MarkdownTokenKind;

// Judges one UTF-16 unit at a time, so either half of a surrogate pair ends a word. The underscore
// counts as part of a word, hyphens and apostrophes do not: with the caret inside "don" of
// "don't", wordRange finds just "don".
bool isWordUnit(QChar c) {
    if (c.isSurrogate()) return false;
    return c.isLetterOrNumber() || c == u'_';
}

// A null sender, a missing entry or a value that is not a QString (a QUrl, for instance) gives an
// empty string; the link and picture commands then write empty parentheses.
QString urlOf(const Notification* sender) {
    if (!sender) return {};
    const QVariant url = sender->userInfo.value(QStringLiteral("url"));
    return url.typeId() == QMetaType::QString ? url.toString() : QString();
}

}  // namespace

// The formatting commands change text through here. The range is measured in the text before the
// change, the selection in the text after it. False means no view, a read-only view or a refused
// change; the selection is then left alone, and callers use the result to skip the binding
// refresh.
bool NativeTextViewCoordinator::edit(Range range, const QString& replacement, std::optional<Range> selection) {
    NativeTextView* view = textView;
    if (!view || view->isReadOnly()) return false;
    // A command's own edit: the typing aids stay out of it.
    isProgrammaticEdit = true;
    // Describes the new text, not the replaced text: same start, length of the replacement. It is
    // set before the replacement so that whatever runs during the change already finds it.
    pendingEditedRange = Range{range.loc, replacement.size()};
    const bool changed = view->replaceCharacters(range, replacement);
    isProgrammaticEdit = false;
    if (!changed) return false;
    if (selection) view->setSelectedRange(*selection);
    return true;
}

// The text is read when the deferred call runs, not when it is scheduled, so edits made in between
// are included. The view can be gone by then, hence the second check.
void NativeTextViewCoordinator::scheduleBindingRefresh() {
    later([this] {
        if (!textView) return;
        const QString storage =
            WikiLinkService::makeStorageState(textView->string(), wikiLinkMetadata, textView->document()).storage;
        // Recorded before the binding is set, so code that reacts to the new value already finds
        // the two equal.
        lastSyncedText = storage;
        text.set(storage);
    });
}

// Returns the first token of the wanted kinds that holds the whole selection. The token's range
// includes its markers and both ends count: in "**ab**" at 0, a caret at 0 or at 6 is still
// inside. It returns a copy, which stays usable after an edit changes the text.
std::optional<MarkdownToken> NativeTextViewCoordinator::enclosingToken(const std::vector<Kind>& kinds, Range selection,
                                                                       const QString& text) {
    for (const MarkdownToken& t : parsedDocument(text).tokens)
        if (std::find(kinds.begin(), kinds.end(), t.kind) != kinds.end() && t.range.loc <= selection.loc &&
            t.range.end() >= selection.end())
            return t;
    return std::nullopt;
}

// Text that is bold and italic at once is a single token of its own kind, so both this lookup and
// the italic one must accept it.
std::optional<MarkdownToken> NativeTextViewCoordinator::enclosingBoldToken(Range selection, const QString& text) {
    return enclosingToken({Kind::bold, Kind::boldItalic}, selection, text);
}

std::optional<MarkdownToken> NativeTextViewCoordinator::enclosingItalicToken(Range selection, const QString& text) {
    return enclosingToken({Kind::italic, Kind::boldItalic}, selection, text);
}

std::optional<MarkdownToken> NativeTextViewCoordinator::enclosingHighlightToken(Range selection, const QString& text) {
    return enclosingToken({Kind::highlight}, selection, text);
}

// Grows left and right from the caret, so a caret touching either edge of a word finds it: in "foo
// bar", location 3 gives {0, 3}. Between two blanks nothing grows and there is no word.
std::optional<Range> NativeTextViewCoordinator::wordRange(int64_t location, QStringView text) {
    if (location < 0 || location > text.size()) return std::nullopt;
    int64_t start = location, end = location;
    while (start > 0 && isWordUnit(text[start - 1])) --start;
    while (end < text.size() && isWordUnit(text[end])) ++end;
    if (end == start) return std::nullopt;
    return Range{start, end - start};
}

// Keeps blanks at the ends of the selection outside the markers, because Markdown does not read
// "** ab **" as bold. For " ab " selected at 10, lead and tail are 1, the text becomes " **ab** "
// and the new selection is {13, 2}, just the letters.
void NativeTextViewCoordinator::wrapSelection(const QString& marker) {
    if (!textView) return;
    const Range selection = textView->selectedRange();
    const QString selected = textView->string().mid(selection.loc, selection.len);
    int64_t lead = 0;
    while (lead < selected.size() && selected[lead].isSpace()) ++lead;
    int64_t tail = 0;
    // In a selection of blanks only, lead has already taken everything. The markers then follow
    // the blanks with nothing between them, and the caret lands inside the pair.
    if (lead < selected.size())
        while (tail < selected.size() - lead && selected[selected.size() - 1 - tail].isSpace()) ++tail;
    const QString core = selected.mid(lead, selected.size() - lead - tail);
    const QString replacement = selected.left(lead) + marker + core + marker + selected.right(tail);
    edit(selection, replacement, Range{selection.loc + lead + marker.size(), core.size()});
}

// The offset is the caret's distance from the start of the word, so the caret stays at the same
// letter. For a word at 4, the caret at 6 and the marker "**", it moves to 4 + 2 + 2 = 8.
void NativeTextViewCoordinator::wrapWordRange(Range word, const QString& marker, int64_t cursorOffset) {
    if (!textView) return;
    const QString w = textView->string().mid(word.loc, word.len);
    if (edit(word, marker + w + marker, Range{word.loc + marker.size() + cursorOffset, 0})) scheduleBindingRefresh();
}

// Replaces the selection, so it suits a bare caret; toggleInline gets here only after selected
// text has been dealt with.
void NativeTextViewCoordinator::insertEmptyMarkers(const QString& marker) {
    if (!textView) return;
    const Range selection = textView->selectedRange();
    edit(selection, marker + marker, Range{selection.loc + marker.size(), 0});
}

// The order of the attempts matters. An enclosing token is looked for first, since otherwise a
// selection inside bold text would be wrapped a second time. keptMarker names the marker that must
// survive removal, which is empty unless the token combines two styles.
void NativeTextViewCoordinator::toggleInline(const std::vector<Kind>& kinds, const QString& marker,
                                             const std::function<QString(Kind)>& keptMarker, bool wrapWord) {
    NativeTextView* view = textView;
    if (!view) return;
    const QString display = view->string();
    const Range selection = view->selectedRange();
    if (const std::optional<MarkdownToken> token = enclosingToken(kinds, selection, display)) {
        const QString kept = keptMarker(token->kind);
        const QString content = display.mid(token->contentRange.loc, token->contentRange.len);
        // The token is replaced whole, markers included, and its content stays selected. With
        // "**abc**" at 5 and nothing kept, the text becomes "abc" and the selection {5, 3}, so
        // repeating the command puts the markers back.
        edit(token->range, kept + content + kept, Range{token->range.loc + kept.size(), content.size()});
        return;
    }
    if (selection.len > 0) {
        wrapSelection(marker);
        return;
    }
    if (wrapWord) {
        if (const std::optional<Range> word = wordRange(selection.loc, display)) {
            wrapWordRange(*word, marker, selection.loc - word->loc);
            return;
        }
    }
    insertEmptyMarkers(marker);
}

// Taking bold away from "***x***" must leave the italics, so one asterisk is kept on each side and
// the result is "*x*".
void NativeTextViewCoordinator::didMarkdownBold(const Notification*) {
    toggleInline(
        {Kind::bold, Kind::boldItalic}, QStringLiteral("**"),
        [](Kind k) { return k == Kind::boldItalic ? QStringLiteral("*") : QString(); }, true);
}

// The mirror case of bold: "***x***" keeps two asterisks on each side and becomes "**x**".
void NativeTextViewCoordinator::didMarkdownItalic(const Notification*) {
    toggleInline(
        {Kind::italic, Kind::boldItalic}, QStringLiteral("*"),
        [](Kind k) { return k == Kind::boldItalic ? QStringLiteral("**") : QString(); }, true);
}

void NativeTextViewCoordinator::didMarkdownStrikethrough(const Notification*) {
    toggleInline(
        {Kind::strikethrough}, QStringLiteral("~~"), [](Kind) { return QString(); }, true);
}

void NativeTextViewCoordinator::didMarkdownInlineCode(const Notification*) {
    toggleInline(
        {Kind::inlineCode}, QStringLiteral("`"), [](Kind) { return QString(); }, true);
}

// Does not wrap the word at the caret. Without a selection or an enclosing highlight, it inserts
// "====" at the caret, even in the middle of a word, and puts the caret between the pairs.
void NativeTextViewCoordinator::didMarkdownHighlight(const Notification*) {
    toggleInline(
        {Kind::highlight}, QStringLiteral("=="), [](Kind) { return QString(); }, false);
}

void NativeTextViewCoordinator::didMarkdownHeading(int64_t tag) { applyHeading(tag); }

// Replaces an existing heading prefix instead of adding to it. At level 3, "## Title" with its
// line break becomes "### Title" with the same break, and the selection covers the 5 letters after
// the 4-unit prefix. Applying the same level again does not remove the heading.
void NativeTextViewCoordinator::applyHeading(int64_t level) {
    NativeTextView* view = textView;
    if (!view || level < 0) return;
    const QString display = view->string();
    const Range lines = TextLines::lineRange(display, view->selectedRange());
    const QString lineText = display.mid(lines.loc, lines.len);
    QString content = lineText.trimmed();
    while (content.startsWith(u'#')) content.remove(0, 1);
    int64_t a = 0, b = content.size();
    while (a < b && (content[a] == u' ' || content[a] == u'\t')) ++a;
    while (b > a && (content[b - 1] == u' ' || content[b - 1] == u'\t')) --b;
    content = content.mid(a, b - a);
    const QString prefix = QString(level, u'#') + u' ';
    // Trimming also removed the line break. It is put back only if there was one, so the next line
    // is not pulled up and the last line of the document gains no extra line.
    const bool endsWithBreak = lineText.endsWith(u'\n');
    edit(lines, prefix + content + (endsWithBreak ? QStringLiteral("\n") : QString()),
         Range{lines.loc + prefix.size(), content.size()});
}

// Strips the same prefix before adding it, so repeating the command on "- a" gives "- a" again
// rather than "- - a". Only line breaks are cut from the ends; blanks stay in the body.
void NativeTextViewCoordinator::applyList(const QString& prefix) {
    NativeTextView* view = textView;
    if (!view) return;
    const QString display = view->string();
    const Range lines = TextLines::lineRange(display, view->selectedRange());
    const QString lineText = display.mid(lines.loc, lines.len);
    int64_t a = 0, b = lineText.size();
    while (a < b && TextLines::isNewline(lineText[a].unicode())) ++a;
    while (b > a && TextLines::isNewline(lineText[b - 1].unicode())) --b;
    QString body = lineText.mid(a, b - a);
    if (body.startsWith(prefix)) body.remove(0, prefix.size());
    const bool endsWithBreak = lineText.endsWith(u'\n');
    edit(lines, prefix + body + (endsWithBreak ? QStringLiteral("\n") : QString()),
         Range{lines.loc + prefix.size(), body.size()});
}

void NativeTextViewCoordinator::didMarkdownUnorderedList(const Notification*) { applyList(QStringLiteral("- ")); }

void NativeTextViewCoordinator::didMarkdownOrderedList(const Notification*) { applyList(QStringLiteral("1. ")); }

// Toggles by looking at the start of the first touched line only.
void NativeTextViewCoordinator::didMarkdownBlockquote(const Notification*) {
    NativeTextView* view = textView;
    if (!view) return;
    const QString display = view->string();
    const Range selection = view->selectedRange();
    const Range lines = TextLines::lineRange(display, selection);
    const QString lineText = display.mid(lines.loc, lines.len);
    bool changed = false;
    if (lineText.startsWith(QStringLiteral("> "))) {
        // The caret moves back by the two removed units but not past the line's start: for a line
        // at 10, a caret at 15 goes to 13 and one at 11 stays at 10.
        changed = edit(lines, lineText.mid(2), Range{std::max(selection.loc - 2, lines.loc), 0});
    } else {
        changed = edit(lines, QStringLiteral("> ") + lineText, Range{lines.loc + 2, selection.len});
    }
    if (changed) scheduleBindingRefresh();
}

// With nothing selected the caret goes between the brackets, ready for the label. Otherwise the
// selected text becomes the label and the caret goes past the closing parenthesis.
void NativeTextViewCoordinator::didMarkdownLink(const Notification* sender) {
    NativeTextView* view = textView;
    if (!view) return;
    const Range selection = view->selectedRange();
    const QString url = urlOf(sender);
    bool changed = false;
    if (selection.len == 0) {
        changed = edit(selection, QStringLiteral("[](") + url + u')', Range{selection.loc + 1, 0});
    } else {
        const QString replacement =
            u'[' + view->string().mid(selection.loc, selection.len) + QStringLiteral("](") + url + u')';
        changed = edit(selection, replacement, Range{selection.loc + replacement.size(), 0});
    }
    if (changed) scheduleBindingRefresh();
}

void NativeTextViewCoordinator::didMarkdownImage(const Notification* sender) {
    NativeTextView* view = textView;
    if (!view) return;
    const Range selection = view->selectedRange();
    const QString replacement = QStringLiteral("![](") + urlOf(sender) + u')';
    if (edit(selection, replacement, Range{selection.loc + replacement.size(), 0})) scheduleBindingRefresh();
}

// A fence has to begin its own line, so a line break is put first when the selection starts
// further along. The caret goes to the empty line between the fences, 4 units in for three
// backticks and a break: from 7 in mid-line that is 7 + 1 + 4 = 12. Selected text is replaced.
void NativeTextViewCoordinator::didMarkdownCodeBlock(const Notification*) {
    NativeTextView* view = textView;
    if (!view) return;
    const Range selection = view->selectedRange();
    const Range lines = TextLines::lineRange(view->string(), selection);
    const QString prefix = lines.loc < selection.loc ? QStringLiteral("\n") : QString();
    if (edit(selection, prefix + QStringLiteral("```\n\n```\n"), Range{selection.loc + prefix.size() + 4, 0}))
        scheduleBindingRefresh();
}

// Breaks the line first when the selection starts in the middle of one. The caret ends after the
// rule's own line break, at the start of the following line.
void NativeTextViewCoordinator::didMarkdownHorizontalRule(const Notification*) {
    NativeTextView* view = textView;
    if (!view) return;
    const Range selection = view->selectedRange();
    const Range lines = TextLines::lineRange(view->string(), selection);
    const QString replacement =
        (lines.loc < selection.loc ? QStringLiteral("\n") : QString()) + QStringLiteral("---\n");
    if (edit(selection, replacement, Range{selection.loc + replacement.size(), 0})) scheduleBindingRefresh();
}

// Without a proposed menu the host's builder is not called. The builder's result is what gets
// shown, and it may be another menu than the one passed in.
QMenu* NativeTextViewCoordinator::menuForEvent(NativeTextView* view, QMenu* proposed, int64_t) {
    if (!proposed) return proposed;
    for (QAction* action : proposed->actions()) {
        // Qt marks a menu item's shortcut letter with an ampersand, so it is removed before
        // comparing.
        if (action->text().remove(u'&') == QLatin1String("Font")) {
            proposed->removeAction(action);
            break;
        }
    }
    if (onBuildContextMenu) return onBuildContextMenu(proposed, view ? view->selectedRange() : Range{0, 0});
    return proposed;
}

}  // namespace quillset
