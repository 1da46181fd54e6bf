// The text view's edit funnel: keys, committed input-method text, paste,
// drop, cut and delete go through the delegate's change filter with the
// affected range and replacement before they are applied, then are
// announced; caret moves are announced once the edit is done.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/Style/NotificationHub.h"
#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/EditorUndoManager.h"
#include "Quillset/TextView/MarkdownListInput.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/TextFormats.h"

namespace quillset {

// The kind of event being handled, for the callbacks it causes.
class EventScope {
public:
    // Keeps the kind that was in force before and puts it back on destruction, so a handler run
    // inside another leaves the outer kind intact, and each early return in the handlers below
    // restores it too.
    EventScope(NativeTextView* view, InputEventKind kind) : view_(view), previous_(view->currentEvent_) {
        view->currentEvent_ = kind;
    }
    ~EventScope() { view_->currentEvent_ = previous_; }

private:
    NativeTextView* view_;
    InputEventKind previous_;
};

void NativeTextView::wireEditing() {
    // The document's own history would hold every restyle.
    document()->setUndoRedoEnabled(false);
    // The baseline that contentsDidChange diffs against. It is taken before the signals are
    // connected, so the first change is compared with the text already in the document.
    shadow_ = string();
    connect(document(), &QTextDocument::contentsChanged, this, [this] { contentsDidChange(); });
    // One caret move can raise both signals; selectionDidChange compares anchor and position with
    // the last pair it saw, so the second one is dropped.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { selectionDidChange(); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { selectionDidChange(); });
}

// The separator is swapped one character for one, so an index into this string is also a position
// in the document. Ranges, the shadow copy and the find code all rely on that.
QString NativeTextView::string() const {
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Replaces the whole text without an undo record and without a call to the delegate. While silent_
// is set, contentsDidChange still refreshes the shadow, the placeholder and the spelling check,
// but stops before the announcements.
void NativeTextView::setStringSilently(const QString& text) {
    silent_ = true;
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.setPosition(0);
    setTextCursor(c);
    // Set here as well, because contentsDidChange leaves the shadow alone while styling_ is
    // raised. Shadow and lastSelection_ must match the new document before silent_ drops, or the
    // next signal would be taken for a user change.
    shadow_ = string();
    lastSelection_ = {0, 0};
    silent_ = false;
}

// Start and length only: which end holds the caret is lost. Code that needs the direction has to
// read the text cursor, as selectionDidChange does.
Range NativeTextView::selectedRange() const {
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void NativeTextView::setSelectedRange(Range range) {
    // characterCount includes the closing paragraph separator, so the last caret position is one
    // less. With "abc" the count is 4 and length 3; a range {2, 5} ends at 7, is cut to 3 and
    // selects only the "c".
    const int64_t length = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(int(std::clamp<int64_t>(range.loc, 0, length)));
    c.setPosition(int(std::clamp<int64_t>(range.end(), 0, length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// Works out what changed by comparing the text with shadow_, whoever made the change. It runs from
// the document's signal and directly from perform; whichever comes second finds the texts equal
// and returns.
void NativeTextView::contentsDidChange() {
    if (styling_ > 0) return;
    QString now = string();
    if (now == shadow_) return;  // formats only
    if (!silent_ && delegate) {
        if (EditorUndoManager* undo = delegate->undoManager(this)) {
            // Narrows the change to the part between the common start and the common end. The tail
            // may use only what the head left over, or the two would overlap: "aa" to "aaa" gives
            // limit 2, head 2, tail 0, so "a" inserted at 2 is recorded.
            int64_t head = 0;
            const int64_t limit = std::min(now.size(), shadow_.size());
            while (head < limit && now[head] == shadow_[head]) ++head;
            int64_t tail = 0;
            while (tail < limit - head && now[now.size() - 1 - tail] == shadow_[shadow_.size() - 1 - tail]) ++tail;
            undo->record(
                {head, shadow_.mid(head, shadow_.size() - head - tail), now.mid(head, now.size() - head - tail)});
        }
    }
    // Moved on before anything is announced, so an edit made from inside a delegate callback is
    // diffed against this text and not recorded together with it.
    shadow_ = std::move(now);
    updatePlaceholderVisibility();
    checkSpellingSoon();
    if (silent_) return;
    // Only marks the change; flushAnnouncements holds it back while an edit is in progress.
    textChangePending_ = true;
    flushAnnouncements();
}

void NativeTextView::selectionDidChange() {
    if (silent_) return;
    const QTextCursor c = textCursor();
    // Anchor and position are compared as a pair, so turning a selection around counts as a change
    // although selectedRange stays the same.
    const std::pair<int, int> now{c.anchor(), c.position()};
    if (now == lastSelection_) return;
    lastSelection_ = now;
    selectionChangePending_ = true;
    flushAnnouncements();
}

// Text is announced before the caret, and nothing goes out while editing_ is above zero, so the
// delegate sees the finished edit. Each flag is cleared before its call, so a callback that comes
// back here does not announce the same change twice.
void NativeTextView::flushAnnouncements() {
    if (editing_ > 0 || !delegate) return;
    if (textChangePending_) {
        textChangePending_ = false;
        delegate->textDidChange(this);
    }
    if (selectionChangePending_) {
        selectionChangePending_ = false;
        delegate->textViewDidChangeSelection(this);
    }
}

// Applies one change: asks the delegate if `ask` is set, edits, decorates, announces the text,
// closes the block, then settles the scroll position and announces the caret. False means that the
// delegate refused or the range does not fit, and no edit was made here.
bool NativeTextView::perform(Range affected, const std::optional<QString>& replacement, bool ask,
                             const std::function<void(QTextDocument*, Range)>& decorate) {
    const int64_t length = document()->characterCount() - 1;
    if (ask && delegate && !delegate->shouldChangeText(this, affected, replacement)) return false;
    // Refused, not clamped as in setSelectedRange: in a text of 5 characters the range {3, 3} ends
    // at 6 and is turned down.
    if (affected.loc < 0 || affected.end() > length) return false;
    // Holds back the announcements that the cursor and document signals would otherwise send from
    // the middle of the edit.
    ++editing_;
    // One edit block around the change and its restyle: the document lays
    // the paragraph out once, which counts on very long lines.
    QTextCursor c(document());
    c.beginEditBlock();
    c.setPosition(int(affected.loc));
    c.setPosition(int(affected.end()), QTextCursor::KeepAnchor);
    // An absent and an empty replacement both end up as a deletion.
    if (replacement && !replacement->isEmpty()) {
        const QTextCharFormat typing =
            delegate ? delegate->shouldChangeTypingAttributes(this, currentCharFormat()) : currentCharFormat();
        c.insertText(*replacement, typing);
    } else {
        c.removeSelectedText();
    }
    // Gets the range the new text now occupies, length 0 for a deletion, and runs inside the block
    // so its formats join the same layout pass.
    if (decorate) decorate(document(), {affected.loc, replacement ? int64_t(replacement->size()) : 0});
    // The edit was made with a separate cursor; this puts the view's caret behind the inserted
    // text, or where the deleted text began.
    setTextCursor(c);
    contentsDidChange();  // the document announces it only when the block ends
    --editing_;
    // Announced by the outermost edit while the block is still open, so that the delegate's
    // restyle is laid out together with the change. Clearing the flag keeps flushAnnouncements
    // below from repeating it.
    if (editing_ == 0 && textChangePending_ && delegate) {
        textChangePending_ = false;
        delegate->textDidChange(this);
    }
    c.endEditBlock();
    // The restyle measured the old layout.
    if (ClampedScrollView* scroll = enclosingScrollView(); scroll && editing_ == 0) {
        recalcOverscroll(scroll, std::nullopt, QStringLiteral("edit"));
        scroll->clampToInsets();
    }
    // What is usually left by now is the caret move, sent after the text change and once the
    // layout and scroll position are settled.
    flushAnnouncements();
    return true;
}

bool NativeTextView::replaceCharacters(Range range, const QString& replacement) {
    return replaceCharacters(range, replacement, {});
}

bool NativeTextView::replaceCharacters(Range range, const QString& replacement,
                                       const std::function<void(QTextDocument*, Range)>& decorate) {
    // An empty string is turned into an absent replacement, the form in which the delegate expects
    // a deletion.
    return perform(range, replacement.isEmpty() ? std::nullopt : std::optional<QString>(replacement), true, decorate);
}

// Does nothing without a delegate, or when the delegate has no undo manager to give.
void NativeTextView::breakUndoCoalescing() {
    if (!delegate) return;
    if (EditorUndoManager* undo = delegate->undoManager(this)) undo->breakUndoCoalescing();
}

void NativeTextView::undo() { stepHistory(false); }

void NativeTextView::redo() { stepHistory(true); }

// Runs one history step through perform, so the delegate's filter sees undone and redone edits
// too. Raising editing_ around the step means that several edits in it lead to one text
// announcement and one caret announcement.
void NativeTextView::stepHistory(bool forward) {
    EditorUndoManager* manager = delegate ? delegate->undoManager(this) : nullptr;
    if (!manager || isReadOnly()) return;
    ++editing_;
    const auto apply = [this](const EditorUndoManager::Edit& e) {
        // A link name put back in place keeps the link's identifier.
        const QVariant id =
            e.removed.isEmpty()
                ? QVariant()
                : textformat::charFormatAt(document(), e.location).property(textformat::wikiLinkIDProperty);
        const auto keepID = [id](QTextDocument* doc, Range r) {
            if (id.typeId() != QMetaType::QString || r.len == 0) return;
            QTextCharFormat f;
            f.setProperty(textformat::wikiLinkIDProperty, id);
            QTextCursor c(doc);
            c.setPosition(int(r.loc));
            c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
            c.mergeCharFormat(f);
        };
        // `removed` has to be what the document holds now, so an undo needs the edit already
        // inverted: typing "b" at 4 is undone with removed "b" and nothing inserted, which becomes
        // a deletion of {4, 1}.
        perform({e.location, e.removed.size()},
                e.inserted.isEmpty() ? std::nullopt : std::optional<QString>(e.inserted), true, keepID);
    };
    const int64_t caret = forward ? manager->redo(apply) : manager->undo(apply);
    // A negative result leaves the caret alone. The caret is placed before editing_ drops, so only
    // its final position is announced.
    if (caret >= 0) setSelectedRange({caret, 0});
    --editing_;
    flushAnnouncements();
}

// The character before the insertion point decides the side. At the start of the text, or after a
// space, an opening bracket or an opening quote, the quote opens; otherwise it closes, so the
// apostrophe typed after "don" becomes U+2019.
QString NativeTextView::substitutedQuote(QChar typed, int64_t at) const {
    const QString text = shadow_;
    const QChar before = at > 0 && at <= text.size() ? text[at - 1] : QChar(u' ');
    const bool opening = before.isSpace() || QStringLiteral("([{<\u201C\u2018").contains(before);
    if (typed == u'"') return QString(opening ? QChar(0x201C) : QChar(0x201D));
    return QString(opening ? QChar(0x2018) : QChar(0x2019));
}

// Turns a key into a command name and offers it to the delegate first. True means the key is used
// up; false lets keyPressEvent go on with it.
bool NativeTextView::handleCommandKey(QKeyEvent* e) {
    // The keypad flag is masked out so that Enter on the keypad counts as pressed without
    // modifiers.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    QString selector;
    switch (e->key()) {
        case Qt::Key_Up:
            if (mods == Qt::NoModifier) selector = QStringLiteral("moveUp:");
            break;
        case Qt::Key_Down:
            if (mods == Qt::NoModifier) selector = QStringLiteral("moveDown:");
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) selector = QStringLiteral("insertNewline:");
            break;
        case Qt::Key_Escape: selector = QStringLiteral("cancelOperation:"); break;
        case Qt::Key_Tab:
            if (mods == Qt::NoModifier) selector = QStringLiteral("insertTab:");
            break;
        case Qt::Key_Backtab: selector = QStringLiteral("insertBacktab:"); break;
        default: break;
    }
    // Keys with modifiers not listed above end here: Shift+Up stays with QTextEdit, which extends
    // the selection.
    if (selector.isEmpty()) return false;
    if (delegate && delegate->doCommand(this, selector)) {
        e->accept();
        return true;
    }
    // With or without Shift, Return inserts "\n", which insertText turns into a new paragraph.
    // QTextEdit's own Shift+Return would insert a line separator, which string() does not map to a
    // newline.
    if (selector == QLatin1String("insertNewline:") || selector == QLatin1String("insertTab:")) {
        perform(selectedRange(), selector == QLatin1String("insertTab:") ? QStringLiteral("\t") : QStringLiteral("\n"),
                true);
        e->accept();
        return true;
    }
    if (selector == QLatin1String("insertBacktab:")) {
        e->accept();
        return true;
    }
    breakUndoCoalescing();
    return false;
}

// The order matters: history keys come first, then the read-only case, then the confirm and
// command handlers, then deletions, and plain text last. Edits go through perform, because
// QTextEdit's own key handling would change the text without asking the delegate.
void NativeTextView::keyPressEvent(QKeyEvent* e) {
    EventScope scope(this, InputEventKind::keyDown);
    // Taken even in a read-only view, where stepHistory returns at once. The document's own
    // history is switched off, so QTextEdit has nothing to undo.
    if (e->matches(QKeySequence::Undo)) {
        undo();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Redo)) {
        redo();
        e->accept();
        return;
    }
    if (isReadOnly()) {
        QTextEdit::keyPressEvent(e);
        return;
    }
    if (handleConfirmAndOpen(e)) return;
    if (handleCommandKey(e)) return;
    Range range = selectedRange();
    std::optional<QTextCursor::MoveOperation> deletion;
    // Backspace with Control is left to the word deletion matched further down.
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & Qt::ControlModifier)) {
        deletion = QTextCursor::PreviousCharacter;
    } else if (e->matches(QKeySequence::Delete)) {
        deletion = QTextCursor::NextCharacter;
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        deletion = QTextCursor::PreviousWord;
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        deletion = QTextCursor::EndOfWord;
    } else if (e->matches(QKeySequence::DeleteEndOfLine)) {
        deletion = QTextCursor::EndOfLine;
    } else if (e->matches(QKeySequence::Cut)) {
        // Copy and removal are separate steps because QTextEdit's own cut would bypass the
        // delegate's filter.
        if (range.len > 0) {
            copy();
            perform(range, std::nullopt, true);
        }
        e->accept();
        return;
    }
    if (deletion) {
        // With a selection, any of the deletion keys removes just that. Otherwise the move
        // operation finds the range on a copy of the cursor; at the edge of the document it finds
        // nothing, and the key is accepted without an edit.
        if (range.len == 0) {
            QTextCursor c = textCursor();
            c.movePosition(*deletion, QTextCursor::KeepAnchor);
            range = {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
        }
        if (range.len > 0) perform(range, std::nullopt, true);
        e->accept();
        return;
    }
    QString text = e->text();
    const bool command = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Control characters, such as the one Escape carries, are not printable and fall through to
    // QTextEdit, as do Control and Meta shortcuts.
    if (!command && !text.isEmpty() && text[0].isPrint()) {
        if (automaticQuoteSubstitution && text.size() == 1 && (text[0] == u'"' || text[0] == u'\''))
            text = substitutedQuote(text[0], range.loc);
        perform(range, text, true);
        e->accept();
        return;
    }
    // Caret movement and other keys end the current run of typing, so that what is typed
    // afterwards starts a new undo step.
    breakUndoCoalescing();
    QTextEdit::keyPressEvent(e);
}

// The base class applies committed text here, not perform. The undo record comes from
// contentsDidChange, which diffs against the shadow, and editing_ delays the announcements until
// the base class is done.
void NativeTextView::inputMethodEvent(QInputMethodEvent* e) {
    EventScope scope(this, InputEventKind::keyDown);
    preedit_ = e->preeditString();
    // The input method's own caret inside its text, at the end unless it says.
    preeditCursor_ = preedit_.size();
    for (const QInputMethodEvent::Attribute& a : e->attributes())
        if (a.type == QInputMethodEvent::Cursor) preeditCursor_ = std::clamp<int>(a.start, 0, preedit_.size());
    ++editing_;
    if (!e->commitString().isEmpty() && delegate && !isReadOnly()) {
        Range affected = selectedRange();
        // The replaced range is given relative to the caret: with the caret at 10, a start of -3
        // and a length of 3 give {7, 3}.
        if (e->replacementLength() > 0)
            affected = {textCursor().position() + e->replacementStart(), e->replacementLength()};
        if (!delegate->shouldChangeText(this, affected, e->commitString())) {
            // A refused commit is passed on without its commit string, so the composition on
            // screen still follows the input method.
            QInputMethodEvent preeditOnly(e->preeditString(), e->attributes());
            QTextEdit::inputMethodEvent(&preeditOnly);
            --editing_;
            flushAnnouncements();
            return;
        }
    }
    QTextEdit::inputMethodEvent(e);
    --editing_;
    flushAnnouncements();
    // The composition moved the caret without moving the text cursor.
    updateInsertionPointState();
}

// Empty when the character is neither an anchor nor carries a string identifier. Otherwise the
// address wins, then the stored link text, then the identifier.
std::optional<QVariant> NativeTextView::linkAt(int64_t index) const {
    const QTextCharFormat f = textformat::charFormatAt(document(), index);
    const QVariant id = f.property(textformat::wikiLinkIDProperty);
    if (!f.isAnchor() && id.typeId() != QMetaType::QString) return std::nullopt;
    if (!f.anchorHref().isEmpty()) return QVariant(QUrl(f.anchorHref()));
    const QVariant text = f.property(textformat::linkTextProperty);
    if (text.typeId() == QMetaType::QString) return text;
    return id;
}

void NativeTextView::mousePressEvent(QMouseEvent* e) {
    EventScope scope(this, e->button() == Qt::LeftButton ? InputEventKind::leftMouseDown : InputEventKind::none);
    pressPoint_ = e->position().toPoint();
    dragged_ = false;
    doubleClicked_ = false;
    if (e->button() == Qt::LeftButton) {
        const QPointF at = documentPoint(e->position());
        const bool plain = !(e->modifiers() & Qt::ShiftModifier);
        // Clicks on a task box or in paragraph spacing are used up here, before the drag boost
        // starts and before QTextEdit can move the caret.
        if (plain && !isReadOnly() && toggleTaskCheckboxIfHit(at)) {
            e->accept();
            return;
        }
        if (plain && remapClickInParagraphSpacing(at, e->modifiers())) {
            e->accept();
            return;
        }
        pressOnLink_ = isOverLink(at);
        pressDocumentPoint_ = at;
        startDragBoost(e->globalPosition().toPoint());
    }
    linkClickDidFire = false;
    linkClickDidNavigate = false;
    // Taken before QTextEdit moves the caret, so that mouseReleaseEvent can put the selection back
    // after a click that navigated.
    pressSelection_ = selectedRange();
    breakUndoCoalescing();
    QTextEdit::mousePressEvent(e);
}

void NativeTextView::mouseDoubleClickEvent(QMouseEvent* e) {
    // A second quick click on a task box toggles it again.
    if (e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ShiftModifier) && !isReadOnly() &&
        toggleTaskCheckboxIfHit(documentPoint(e->position()))) {
        e->accept();
        return;
    }
    doubleClicked_ = true;
    QTextEdit::mouseDoubleClickEvent(e);
}

void NativeTextView::mouseMoveEvent(QMouseEvent* e) {
    // The distance is the sum of both axes: 3 across and 2 down count as 5. Once set, dragged_
    // stays until the next press, so returning to the starting point does not turn a drag back
    // into a click.
    const bool left = e->buttons() & Qt::LeftButton;
    if (left &&
        (e->position().toPoint() - pressPoint_).manhattanLength() >= configuration_.dragSelection.movementThreshold)
        dragged_ = true;
    EventScope scope(this, left ? InputEventKind::leftMouseDragged : InputEventKind::none);
    QTextEdit::mouseMoveEvent(e);
    if (!left) updatePointerShape(e->position());
}

void NativeTextView::mouseReleaseEvent(QMouseEvent* e) {
    EventScope scope(this, e->button() == Qt::LeftButton ? InputEventKind::leftMouseUp : InputEventKind::none);
    QTextEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    // Read before stopDragBoost runs. Without a running boost the release does nothing more, and
    // no link is followed.
    const bool boosting = dragStartMouseScreenLoc.has_value();
    stopDragBoost();
    if (!boosting) return;
    const QPointF at = documentPoint(e->position());
    lastClickPoint = at;
    followLinkAfterClick(at, e->modifiers(), pressOnLink_ && !dragged_);
    if (linkClickDidNavigate) {
        // The text may have become shorter since the press. A selection {8, 4} in a text now 10
        // long becomes {8, 2}; in one 5 long it becomes {5, 0}.
        const int64_t length = string().size();
        setSelectedRange({std::min(pressSelection_.loc, length),
                          std::min(pressSelection_.len, length - std::min(pressSelection_.loc, length))});
    }
}

void NativeTextView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    // The event gives a point in the visible area; adding the scroll offsets turns it into the
    // document point that hitTest expects.
    const QPointF at = e->pos() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int64_t index = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    addSpellingMenu(menu, index);
    QMenu* shown = delegate ? delegate->menuForEvent(this, menu, index) : menu;
    if (shown) shown->exec(e->globalPos());
    // The view deletes whatever menu the delegate returned, so the delegate must not keep it. A
    // menu other than the proposed one goes first: if it is a submenu of that one, it leaves its
    // parent before the parent is deleted. A null return shows nothing.
    if (shown != menu) delete shown;
    delete menu;
}

void NativeTextView::changeEvent(QEvent* e) {
    QTextEdit::changeEvent(e);
    if (e->type() != QEvent::PaletteChange && e->type() != QEvent::ThemeChange) return;
    // The highlighter's appearance name, posted with this view as its object.
    const std::shared_ptr<SyntaxHighlighter> highlighter = configuration_.services.syntaxHighlighter;
    // Nothing is posted when there is no highlighter, or when it names no notification.
    if (const std::optional<QString> name = highlighter ? highlighter->appearanceDidChangeNotification() : std::nullopt)
        NotificationHub::shared().post(*name, {}, this);
}

}  // namespace quillset
