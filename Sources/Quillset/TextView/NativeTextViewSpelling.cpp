// Spelling marks in prose only: the shown and the edited paragraphs are
// checked a moment after a change, every mark passes a filter that drops it
// inside code, formulas, links, wiki links and embeds, and the marks are
// drawn as wavy underlines over the text, never written into it. The three
// switches report the user's choice to the coordinator. Also the placeholder
// shown while the document is empty.

#include <QAbstractTextDocumentLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"
#include "Quillset/TextView/PlaceholderLabelView.h"
#include "Quillset/TextView/SpellChecker.h"

namespace quillset {

namespace {

constexpr int spellingDelayMs = 250;

// Ranges are half-open: a mark from 5 to 9 is kept when 9 to 12 is cleared. An empty range
// overlaps nothing by that test, so it removes the mark its position falls in.
void eraseOverlapping(std::vector<Range>& marks, Range range) {
    std::erase_if(marks, [&](const Range& m) {
        return range.len == 0 ? m.loc <= range.loc && range.loc < m.end()
                              : std::max(m.loc, range.loc) < std::min(m.end(), range.end());
    });
}

}  // namespace

// State 0 clears marks in the range; any other state asks for a mark, which is dropped without
// notice if the range is not prose. Nothing is drawn until applySpellingMarks runs.
void NativeTextView::setSpellingState(int state, Range range) {
    if (state == 0) {
        eraseOverlapping(spellingMarks_, range);
        spellingMarksChanged_ = true;
        return;
    }
    const QString text = string();
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(delegate);
    // Looking for the character first spares the parse in text that cannot contain code. With a
    // coordinator its parsed document is used, otherwise the text is examined directly.
    if (text.contains(u'`')) {
        if (coordinator ? MarkdownDetection::isInsideCodeBlock(range, coordinator->parsedDocument(text).codeTokens)
                        : MarkdownDetection::isInsideCodeBlock(range, text))
            return;
    }
    if (text.contains(u'$')) {
        if (coordinator) {
            const auto& parsed = coordinator->parsedDocument(text);
            // Inline and block formulas are kept in separate lists, so both are asked. The start
            // of the range decides.
            if (MarkdownDetection::isInsideLatex(range.loc, parsed.latexTokens) ||
                MarkdownDetection::isInsideLatex(range.loc, parsed.blockLatexTokens))
                return;
        } else if (MarkdownDetection::isInsideLatex(range.loc, text)) {
            return;
        }
    }
    if (coordinator && coordinator->isInsideSpellcheckSuppressedToken(range, text)) return;
    // Removing overlaps before adding, then sorting, keeps the marks ordered and free of
    // duplicates.
    eraseOverlapping(spellingMarks_, range);
    spellingMarks_.push_back(range);
    std::sort(spellingMarks_.begin(), spellingMarks_.end(),
              [](const Range& a, const Range& b) { return a.loc < b.loc; });
    spellingMarksChanged_ = true;
}

// Each call restarts the timer, so a burst of typing leads to one check, 250 ms after the last
// change.
void NativeTextView::checkSpellingSoon() {
    if (!spellingTimer_) {
        spellingTimer_ = new QTimer(this);
        spellingTimer_->setSingleShot(true);
        spellingTimer_->setInterval(spellingDelayMs);
        connect(spellingTimer_, &QTimer::timeout, this, [this] { checkSpelling(); });
    }
    spellingTimer_->start();
}

bool NativeTextView::spellingSwitchIsOn(SpellingSwitch which) const {
    // The coordinator turns the view's switches off while the caret is in
    // code or a link; the user's choice is what it keeps.
    const auto* coordinator = dynamic_cast<const NativeTextViewCoordinator*>(delegate);
    switch (which) {
        case SpellingSwitch::continuous:
            return coordinator ? coordinator->userPrefersContinuousSpellChecking : continuousSpellChecking;
        case SpellingSwitch::grammar: return coordinator ? coordinator->userPrefersGrammarChecking : grammarChecking;
        case SpellingSwitch::automaticCorrection:
            return coordinator ? coordinator->userPrefersAutomaticSpellingCorrection : automaticSpellingCorrection;
    }
    return false;
}

// Rebuilds the marks of the paragraphs it visits and leaves those of paragraphs off screen as they
// are. When checking is switched off, all marks go at once.
void NativeTextView::checkSpelling() {
    if (!spellingSwitchIsOn(SpellingSwitch::continuous)) {
        if (!spellingMarks_.empty()) {
            spellingMarks_.clear();
            spellingMarksChanged_ = true;
        }
        applySpellingMarks();
        return;
    }
    // The paragraphs on screen, and the one being edited.
    double top = 0, bottom = std::numeric_limits<double>::max();
    if (ClampedScrollView* scroll = enclosingScrollView()) {
        // The clip position counts the header above the text, while block rectangles start at the
        // text. With the clip at 100 and a header of 40, the text is visible from 60.
        const double offset = container() ? container()->headerHeight : 0;
        top = scroll->clipY() - offset;
        bottom = top + scroll->clipHeight();
    }
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int64_t caret = textCursor().position();
    // Each run of letters, with inner apostrophes, is a word.
    static const QRegularExpression word(QStringLiteral(R"(\p{L}+(?:['\x{2019}]\p{L}+)*)"));
    SpellChecker& checker = SpellChecker::shared();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        const bool edited = b.contains(int(caret));
        if (!edited && (r.bottom() < top || r.top() > bottom)) continue;
        const Range paragraph{b.position(), b.length() - 1};
        // Old marks go first, otherwise a word that has since been corrected would keep its
        // underline. The block's length includes the separator, hence the 1 taken off above.
        setSpellingState(0, paragraph);
        const QString text = b.text();
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The word being typed is left alone until the caret leaves it.
            const Range range{paragraph.loc + m.capturedStart(), m.capturedLength()};
            if (edited && range.loc <= caret && caret <= range.end()) continue;
            if (!checker.isCorrect(m.capturedView())) setSpellingState(1, range);
        }
    }
    applySpellingMarks();
}

// Hands over the full list, because setExtraSelections replaces the previous one. Extra selections
// are not part of the document, so they stay out of the undo history.
void NativeTextView::applySpellingMarks() {
    if (!spellingMarksChanged_) return;
    spellingMarksChanged_ = false;
    QList<QTextEdit::ExtraSelection> selections;
    const int64_t length = string().size();
    for (const Range& m : spellingMarks_) {
        // The text may have become shorter since the mark was made, and a cursor cannot be placed
        // past its end.
        if (m.end() > length) continue;
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(int(m.loc));
        s.cursor.setPosition(int(m.end()), QTextCursor::KeepAnchor);
        s.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        s.format.setUnderlineColor(QColor(230, 60, 50));
        selections.push_back(s);
    }
    setExtraSelections(selections);
}

std::vector<Range> NativeTextView::spellingRanges() const { return spellingMarks_; }

// Loads all three of the user's choices into the view before flipping one, because the coordinator
// is then handed the view. With the caret in code the view's grammar switch may be off although
// the user wants it; without loading it, toggling another switch would report grammar as off.
void NativeTextView::toggleSpellingSwitch(SpellingSwitch which) {
    continuousSpellChecking = spellingSwitchIsOn(SpellingSwitch::continuous);
    grammarChecking = spellingSwitchIsOn(SpellingSwitch::grammar);
    automaticSpellingCorrection = spellingSwitchIsOn(SpellingSwitch::automaticCorrection);
    switch (which) {
        case SpellingSwitch::continuous: continuousSpellChecking = !continuousSpellChecking; break;
        case SpellingSwitch::grammar: grammarChecking = !grammarChecking; break;
        case SpellingSwitch::automaticCorrection: automaticSpellingCorrection = !automaticSpellingCorrection; break;
    }
    if (auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(delegate))
        coordinator->didToggleSpellCheckingPolicy(this);
    // The marks depend on this switch alone, so the others need no new check.
    if (which == SpellingSwitch::continuous) checkSpelling();
}

// Offers corrections for the first mark at the index, then the three switches. The mark's end
// counts as inside, so a click just after the last letter still finds the word.
void NativeTextView::addSpellingMenu(QMenu* menu, int64_t index) {
    if (!menu) return;
    QMenu* spelling = menu->addMenu(tr("Spelling"));
    for (const Range& m : spellingMarks_) {
        if (index < m.loc || index > m.end()) continue;
        const QStringList suggestions = SpellChecker::shared().suggestions(QStringView(string()).mid(m.loc, m.len));
        for (const QString& s : suggestions.mid(0, 6)) {
            // The mark is captured by value, as the list may be rebuilt while the menu is open.
            connect(spelling->addAction(s), &QAction::triggered, this, [this, m, s] {
                // A shorter text would yield fewer characters than the mark's length, and the
                // replacement is then skipped.
                if (string().mid(m.loc, m.len).size() == m.len) replaceCharacters(m, s);
            });
        }
        if (!suggestions.isEmpty()) spelling->addSeparator();
        break;
    }
    const struct {
        QString title;
        bool on;
        SpellingSwitch which;
    } switches[] = {
        {tr("Check Spelling While Typing"), spellingSwitchIsOn(SpellingSwitch::continuous), SpellingSwitch::continuous},
        {tr("Check Grammar With Spelling"), spellingSwitchIsOn(SpellingSwitch::grammar), SpellingSwitch::grammar},
        {tr("Correct Spelling Automatically"), spellingSwitchIsOn(SpellingSwitch::automaticCorrection),
         SpellingSwitch::automaticCorrection},
    };
    for (const auto& s : switches) {
        QAction* action = spelling->addAction(s.title);
        action->setCheckable(true);
        // Setting the state does not emit triggered, so filling the menu flips no switch.
        action->setChecked(s.on);
        // Copied because the array ends with this function, long before the action is used.
        const SpellingSwitch which = s.which;
        connect(action, &QAction::triggered, this, [this, which] { toggleSpellingSwitch(which); });
    }
}

// The horizontal inset is taken off both sides, the vertical one at the top only: a width of 400
// with an inset of 20 leaves 360. In a view smaller than its insets the size stops at 0.
QRectF NativeTextView::placeholderFrame() const {
    const double insetW = configuration_.textInsets.horizontal, insetH = configuration_.textInsets.vertical;
    return {insetW, insetH, std::max(width() - 2 * insetW, 0.0), std::max(height() - insetH, 0.0)};
}

// No text removes the label. An unchanged text is not painted again, but the frame is compared on
// each call, so calling this after a resize also moves the label.
void NativeTextView::setPlaceholder(const std::optional<QString>& text) {
    if (text) {
        if (placeholderView) {
            if (placeholderView->attributedText != text) {
                placeholderView->attributedText = text;
                placeholderView->update();
            }
        } else {
            // The view is the label's parent and deletes it with itself; the font is taken once,
            // at creation.
            auto* label = new PlaceholderLabelView(this);
            label->attributedText = text;
            label->setFont(baseFont);
            placeholderView = label;
            label->show();
        }
        const QRect frame = placeholderFrame().toRect();
        if (placeholderView->geometry() != frame) placeholderView->setGeometry(frame);
    } else if (placeholderView) {
        delete placeholderView.data();
        placeholderView = nullptr;
    }
    updatePlaceholderVisibility();
}

void NativeTextView::updatePlaceholderVisibility() {
    if (!placeholderView) return;
    const bool hide = !string().isEmpty();
    // isHidden reports what was asked of the label itself. isVisible would also be false while the
    // window is not shown, and the comparison would then go wrong.
    if (placeholderView->isHidden() != hide) placeholderView->setVisible(!hide);
}

}  // namespace quillset
