/*
 * Keeps the stored markdown, the text shown in the view and its styling in step. Stored text is
 * turned into display text with wiki link metadata, parsed into tokens and styled; an edit travels
 * the other way, back to storage and the host's binding. An edit passes shouldChangeText() first,
 * which notes its range and the active tokens, and textDidChange() then uses up both. Caret moves
 * compare the tokens now active with the previous ones to find what to restyle. Much of what the
 * host hears is queued until the current event is over.
 */
#include "Quillset/TextView/NativeTextViewCoordinator.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "Quillset/Parse/TextLines.h"
#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/Style/MarkdownLists.h"
#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/MarkdownListInput.h"
#include "Quillset/TextView/TextFormats.h"
#include "Quillset/TextView/TextStylingService.h"

namespace quillset {

// Shared by all views without a document id, which therefore share one undo history.
const QString NativeTextViewCoordinator::defaultUndoKey = QStringLiteral("__default__");

namespace {

using Kind = MarkdownTokenKind;

// The location is clamped, so a caret remembered from a longer text still gives a valid paragraph.
Range paragraphAt(QStringView text, int64_t location) {
    return TextLines::paragraphRange(text, {std::clamp<int64_t>(location, 0, text.size()), 0});
}

std::set<int> asInts(const std::set<size_t>& s) { return {s.begin(), s.end()}; }

// The list, task or rule syntax of the caret's paragraph: the look of those
// markers follows the caret even when no token changes.
std::optional<Range> caretLineMarkup(QStringView text, std::optional<int64_t> location) {
    if (!location) return std::nullopt;
    // Matches the start of an item such as "- a" or "12) a", or a whole line of three or more rule
    // characters such as "* * *".
    static const QRegularExpression markup(QStringLiteral(R"(^[\t ]*(?:[-*+•]\s|\d+[.)]\s|(?:[-*_][\t ]*){3,}$))"));
    const Range p = paragraphAt(text, *location);
    const QString line =
        text.mid(p.loc, p.len).toString().trimmed().isEmpty() ? QString() : text.mid(p.loc, p.len).toString();
    // The first line is matched without its line break, so that the end anchor of the rule pattern
    // applies to the line itself.
    if (line.isEmpty() || !markup.match(line.trimmed().isEmpty() ? line : line.section(u'\n', 0, 0)).hasMatch())
        return std::nullopt;
    // The range is returned rather than a yes, so that moving from one list item to another also
    // counts as a change.
    return p;
}

// Both ends count: for a token from 2 to 5, a caret at 5, just behind its last character, is still
// held.
bool tokenHolds(const MarkdownToken& t, int64_t location) {
    return t.range.loc <= location && location <= t.range.end();
}

}  // namespace

NativeTextViewCoordinator::NativeTextViewCoordinator(
    Binding<QString> text_, Binding<bool> isWikiLinkActive_, QString fontName_, double fontSize_,
    std::function<void(const QString&)> onLinkClick_,
    std::function<void(const std::optional<InlineSelectionState>&)> onInlineSelectionChange_)
    : text(std::move(text_)),
      isWikiLinkActive(std::move(isWikiLinkActive_)),
      fontName(std::move(fontName_)),
      fontSize(fontSize_),
      onLinkClick(std::move(onLinkClick_)),
      onInlineSelectionChange(std::move(onInlineSelectionChange_)),
      configuration_(MarkdownEditorConfiguration::defaults()) {
    // Starts equal to the binding, so that text which has not changed is not written back to the
    // host.
    lastSyncedText = text.get();
    subscribeToAppearanceNotification();
}

NativeTextViewCoordinator::~NativeTextViewCoordinator() {
    // The view may outlive this object, and may have been given another delegate meanwhile; only a
    // pointer to this one is cleared.
    if (textView && textView->delegate == this) textView->delegate = nullptr;
    for (const NotificationHub::Token& token : busObservers) NotificationHub::shared().removeObserver(token);
    if (appearanceObserver_) NotificationHub::shared().removeObserver(*appearanceObserver_);
}

void NativeTextViewCoordinator::setConfiguration(const MarkdownEditorConfiguration& configuration) {
    configuration_ = configuration;
    subscribeToBusNotifications();
    subscribeToAppearanceNotification();
}

// Runs the work once control is back in the event loop. This object is the context of the call, so
// work still queued when it is destroyed is dropped, and the queued lambdas may capture it
// directly.
void NativeTextViewCoordinator::later(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::function<std::optional<QString>(Range)> NativeTextViewCoordinator::wikiIDProvider() {
    // The styling code gets a function that may be kept longer than this object; the guarded
    // pointer then makes it answer with no id.
    QPointer<NativeTextViewCoordinator> self(this);
    return [self](Range r) -> std::optional<QString> { return self ? self->wikiLinkID(r) : std::nullopt; };
}

// Per document.

EditorUndoManager* NativeTextViewCoordinator::undoManager(NativeTextView*) {
    const QString key = documentId.value_or(defaultUndoKey);
    // Managers are made on first use. The map holds them by pointer, so an address handed out
    // earlier stays good when other documents are added.
    std::unique_ptr<EditorUndoManager>& slot = undoManagers[key];
    if (!slot) slot = std::make_unique<EditorUndoManager>();
    return slot.get();
}

// True means that a snapshot exists for the document and differs from the incoming text. Its undo
// steps were recorded against the old text and would hit the wrong places, so they are dropped.
// Without a snapshot there is nothing to compare and the history is kept.
bool NativeTextViewCoordinator::invalidateUndoIfContentDiverged(const QString& id, const QString& incomingText) {
    const auto snapshot = undoContentSnapshots.find(id);
    if (snapshot == undoContentSnapshots.end() || snapshot->second == incomingText) return false;
    if (const auto manager = undoManagers.find(id); manager != undoManagers.end() && manager->second)
        manager->second->removeAllActions();
    return true;
}

// The range has to match a link's display range exactly. For a caret somewhere within a link there
// is storageRangeContaining().
std::optional<QString> NativeTextViewCoordinator::wikiLinkID(Range displayRange) const {
    const auto found = wikiLinkMetadata.find(WikiLinkService::RangeKey(displayRange));
    return found == wikiLinkMetadata.end() ? std::nullopt : found->second.id;
}

std::optional<Range> NativeTextViewCoordinator::storageRange(Range displayRange) const {
    const auto found = wikiLinkMetadata.find(WikiLinkService::RangeKey(displayRange));
    if (found == wikiLinkMetadata.end()) return std::nullopt;
    return found->second.storageRange;
}

std::optional<Range> NativeTextViewCoordinator::storageRangeContaining(int64_t location) const {
    // The end is exclusive: a link at 10 with length 5 holds the locations 10 to 14, but not 15.
    for (const auto& [key, meta] : wikiLinkMetadata)
        if (key.location <= location && location < key.location + key.length) return meta.storageRange;
    return std::nullopt;
}

void NativeTextViewCoordinator::didToggleSpellCheckingPolicy(NativeTextView* view) {
    // What the user sets in the view becomes the preference that applySpellingSuppression() goes
    // back to once the caret leaves code, a formula or a link.
    userPrefersContinuousSpellChecking = view->continuousSpellChecking;
    userPrefersGrammarChecking = view->grammarChecking;
    userPrefersAutomaticSpellingCorrection = view->automaticSpellingCorrection;
    // Forgetting the last state makes the next caret move or edit set the view's switches again,
    // even if the suppression itself has not changed.
    cachedSpellingDisabled.reset();
    if (onSpellCheckingPolicyChanged)
        onSpellCheckingPolicyChanged(
            {userPrefersContinuousSpellChecking, userPrefersGrammarChecking, userPrefersAutomaticSpellingCorrection});
}

// Parse cache and restyling.

const NativeTextViewCoordinator::ParsedDocument& NativeTextViewCoordinator::parsedDocument(const QString& displayText) {
    // Holds the parse of one text, the latest. The returned reference is overwritten as soon as
    // another text is parsed, so a caller that may edit or restyle meanwhile has to take a copy.
    if (cachedParsedText && *cachedParsedText == displayText && cachedParsedDocument) return *cachedParsedDocument;
    ParsedDocument parsed;
    parsed.tokens = MarkdownTokenizer::parseTokensViaAST(displayText);
    // The lists hold copies in document order. Indices such as those in activeTokenIndices refer
    // to the full token list, not to these.
    for (const MarkdownToken& t : parsed.tokens) {
        switch (t.kind) {
            case Kind::codeBlock:
            case Kind::inlineCode: parsed.codeTokens.push_back(t); break;
            case Kind::inlineLatex: parsed.latexTokens.push_back(t); break;
            case Kind::blockLatex: parsed.blockLatexTokens.push_back(t); break;
            case Kind::wikiLink: parsed.wikiLinkTokens.push_back(t); break;
            case Kind::imageEmbed: parsed.imageEmbedTokens.push_back(t); break;
            default: break;
        }
    }
    cachedParsedText = displayText;
    cachedParsedDocument = std::move(parsed);
    return *cachedParsedDocument;
}

// The result holds positions in parsed.tokens and means nothing for the parse of another text.
std::set<size_t> NativeTextViewCoordinator::activeSet(const ParsedDocument& parsed, const QString& text,
                                                      Range selection, bool editable) const {
    return MarkdownDetection::computeActiveTokenIndices(selection, parsed.tokens, text, !editable);
}

void NativeTextViewCoordinator::rebuildTextStorageAndStyle(NativeTextView* view, const QString& storageText,
                                                           bool invalidateLayout) {
    const bool raw = configuration_.rawSourceMode;
    QString display;
    if (raw) {
        // Raw source is shown as stored, so no display range differs from its storage range and
        // old entries would only mislead.
        wikiLinkMetadata.clear();
        display = storageText;
    } else {
        const std::shared_ptr<WikiLinkResolver> resolver = configuration_.services.wikiLinks;
        // The resolver is held by the lambda itself. Without one no link gets a name looked up.
        WikiLinkService::DisplayState state = WikiLinkService::makeDisplayState(
            storageText, [resolver](const QString& id) { return resolver ? resolver->name(id) : std::nullopt; });
        display = std::move(state.display);
        wikiLinkMetadata = std::move(state.metadata);
    }
    if (view->string() != display) view->setStringSilently(display);
    // This is the storage form, not the display form: textDidChange() compares it with the storage
    // text it builds from the display.
    lastSyncedText = storageText;
    const auto base = TextStylingService::makeBaseFontAndStyle(fontName, fontSize, layoutBridge.get(), configuration_);
    const Attributes baseAttrs =
        TextStylingService::makeBaseTypingAttributes(base.font, base.style, configuration_.theme);
    view->beginStyling();
    if (raw) {
        activeTokenIndices.clear();
        QTextCursor all(view->document());
        // One edit block makes the two format changes a single change of the document.
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.setCharFormat(textformat::charFormat(baseAttrs));
        all.setBlockFormat(textformat::blockFormat(base.style));
        all.endEditBlock();
    } else {
        const ParsedDocument& parsed = parsedDocument(display);
        const bool editable = !view->isReadOnly();
        const Range selection = view->selectedRange();
        // Must be worked out before restyle() below, which takes it to know which tokens the caret
        // has opened. A read-only view passes -1, as there is no caret to follow.
        activeTokenIndices = activeSet(parsed, display, selection, editable);
        cachedCodeBlockTokens.clear();
        for (size_t i = 0; i < parsed.tokens.size(); ++i)
            if (parsed.tokens[i].kind == Kind::codeBlock) cachedCodeBlockTokens.emplace_back(i, parsed.tokens[i]);
        TextStylingService::restyle(view, layoutBridge.get(), {{0, int64_t(display.size())}}, base.font, base.style,
                                    editable ? selection.loc : -1, asInts(activeTokenIndices), wikiIDProvider(),
                                    parsed.tokens, configuration_);
        // Styled for this caret: its paragraph is restyled when the caret leaves.
        if (editable) previousCaretLocation = selection.loc;
    }
    view->endStyling();
    view->setCurrentCharFormat(textformat::charFormat(baseAttrs));
    if (invalidateLayout) view->document()->markContentsDirty(0, view->document()->characterCount());
    view->document()->documentLayout()->documentSize();
    scheduleWideTableOverlayUpdate(view);
}

void NativeTextViewCoordinator::scheduleWideTableOverlayUpdate(NativeTextView* view) {
    // The view can be closed before the queued update runs, hence the guarded pointer.
    QPointer<NativeTextView> weak(view);
    later([weak] {
        if (weak) weak->updateWideTableOverlays();
    });
}

// Styles the candidate paragraphs with the active tokens as they stand, so the caller has to bring
// activeTokenIndices up to date first. In raw source mode nothing is done, which keeps the uniform
// format that rebuildTextStorageAndStyle() set.
void NativeTextViewCoordinator::restyleTextView(NativeTextView* view, const std::vector<Range>& candidates,
                                                const std::optional<std::vector<MarkdownToken>>& tokens) {
    if (configuration_.rawSourceMode || !view) return;
    const auto base = TextStylingService::makeBaseFontAndStyle(fontName, fontSize, layoutBridge.get(), configuration_);
    const int64_t caret = view->isReadOnly() ? -1 : view->selectedRange().loc;
    view->beginStyling();
    TextStylingService::restyle(view, layoutBridge.get(), candidates, base.font, base.style, caret,
                                asInts(activeTokenIndices), wikiIDProvider(), tokens, configuration_);
    view->endStyling();
    scheduleWideTableOverlayUpdate(view);
}

void NativeTextViewCoordinator::restyleParagraphs(const std::vector<Range>& candidates, NativeTextView* view) {
    if (!view) return;
    const QString display = view->string();
    // A copy, since the cached parse would be replaced if the restyling led to a parse of other
    // text.
    const ParsedDocument parsed = parsedDocument(display);
    activeTokenIndices = activeSet(parsed, display, view->selectedRange(), !view->isReadOnly());
    restyleTextView(view, candidates, parsed.tokens);
}

// Lists the paragraphs a range touches. In "ab\ncd\nef" the range from 1 to 5 gives the first two.
// An empty range gives the paragraph it stands in; an empty text or a negative location gives
// none.
std::vector<Range> NativeTextViewCoordinator::paragraphRanges(QStringView text, Range range) {
    std::vector<Range> out;
    const int64_t length = text.size();
    if (length == 0 || range.loc < 0) return out;
    // A location at or past the end is moved to the last character: with length 8, location 8
    // becomes 7, so the last paragraph is found.
    int64_t start = range.loc >= length ? std::max<int64_t>(0, length - 1) : range.loc;
    const int64_t end = std::min(length, range.loc + range.len);
    if (start < end) {
        while (start < end) {
            const Range p = paragraphAt(text, start);
            out.push_back(p);
            // A paragraph that does not reach past start would make the loop run for ever.
            if (p.end() <= start) break;
            start = p.end();
        }
    } else {
        out.push_back(paragraphAt(text, start));
    }
    return out;
}

std::vector<Range> NativeTextViewCoordinator::tokenRestyleParagraphs(QStringView text,
                                                                     const std::vector<MarkdownToken>& tokens,
                                                                     const std::set<size_t>& current,
                                                                     const std::set<size_t>& previous) {
    // Tokens the caret has left are needed as much as those it has entered: the first have to hide
    // their markers again.
    std::set<size_t> all = current;
    all.insert(previous.begin(), previous.end());
    std::vector<Range> out;
    for (size_t i : all) {
        // The previous indices may stem from a longer token list, before an edit removed some.
        if (i >= tokens.size()) continue;
        const MarkdownToken& t = tokens[i];
        out.push_back(TextLines::paragraphRange(text, t.range));
        if (t.kind == Kind::codeBlock || t.kind == Kind::blockLatex)
            for (const Range& m : t.markerRanges) out.push_back(TextLines::paragraphRange(text, m));
    }
    return out;
}

// Counts without overlap, so four backticks are one fence and six are two. textDidChange() only
// asks whether the number has changed.
int64_t NativeTextViewCoordinator::fenceCount(QStringView text) {
    int64_t count = 0;
    for (qsizetype at = text.indexOf(u"```"); at >= 0; at = text.indexOf(u"```", at + 3)) ++count;
    return count;
}

// The text delegate.

bool NativeTextViewCoordinator::shouldChangeText(NativeTextView* view, Range affected,
                                                 const std::optional<QString>& replacement) {
    if (isWritingToolsActive) {
        // The session's own edits: let every one through, remember its size.
        pendingEditedRange = Range{affected.loc, replacement ? int64_t(replacement->size()) : 0};
        return true;
    }
    // The coordinator's and the typing aids' own edits pass without further checks. They are
    // counted so that the end of this method can tell whether a refused keystroke was replaced by
    // such an edit.
    if (isProgrammaticEdit) {
        ++programmaticEdits;
        return true;
    }
    if (configuration_.rawSourceMode) return true;
    // Given in places of the text after the edit: "x" typed over three characters at 4 is noted as
    // location 4, length 1.
    pendingEditedRange = Range{affected.loc, replacement ? int64_t(replacement->size()) : 0};
    const QString display = view->string();
    // A range outside the text is refused, and what was noted is cleared, as no text change will
    // come to use it up.
    if (affected.loc < 0 || affected.end() > display.size()) {
        pendingEditedRange.reset();
        pendingPreEditActiveTokenIndices.reset();
        return false;
    }
    // Undo and redo must restore the text exactly, so the typing aids are not asked. The edited
    // range stays noted for textDidChange().
    if (EditorUndoManager* undo = undoManager(view); undo->isUndoing() || undo->isRedoing()) {
        pendingPreEditActiveTokenIndices.reset();
        return true;
    }
    const ParsedDocument& parsed = parsedDocument(display);
    // Taken before the text changes: the markers these tokens show now may have to be hidden
    // afterwards.
    pendingPreEditActiveTokenIndices = activeSet(parsed, display, view->selectedRange(), !view->isReadOnly());
    // The typing aids may take the keystroke over with an edit of their own
    // (which reparses: the token lists are copied first).
    const std::vector<MarkdownToken> blockLatex = parsed.blockLatexTokens;
    const std::vector<MarkdownToken> embeds = parsed.imageEmbedTokens;
    if (MarkdownInputHandler::handleBlockAutoWrap(view, affected, replacement, blockLatex)) return false;
    if (MarkdownInputHandler::handleBlockAutoWrap(view, affected, replacement, embeds)) return false;
    const uint64_t editsBefore = programmaticEdits;
    if (MarkdownLists::handleInsertion(view, affected, replacement)) return true;
    // Refused without an edit of its own (a Tab at the deepest level): no
    // text change follows to consume the pending range, and while it is set
    // caret moves neither restyle nor report code blocks.
    if (programmaticEdits == editsBefore) {
        pendingEditedRange.reset();
        pendingPreEditActiveTokenIndices.reset();
    }
    return false;
}

void NativeTextViewCoordinator::writeBack(const QString& storage) {
    later([this, storage] {
        // Set just before the binding, so that code run by the binding's change already finds the
        // two equal.
        lastSyncedText = storage;
        text.set(storage);
    });
}

void NativeTextViewCoordinator::applySpellingSuppression(NativeTextView* view, const ParsedDocument& parsed,
                                                         int64_t location) {
    // Spelling help is switched off in formulas, code, links and embeds, where its corrections
    // would damage syntax or names.
    bool suppressed = MarkdownDetection::isInsideLatex(location, parsed.latexTokens);
    for (const MarkdownToken& t : parsed.codeTokens)
        if (tokenHolds(t, location)) suppressed = true;
    for (const MarkdownToken& t : parsed.tokens)
        if ((t.kind == Kind::link || t.kind == Kind::wikiLink || t.kind == Kind::imageEmbed) &&
            t.range.contains(location))
            suppressed = true;
    // The switches are touched only when the state flips, not at each caret move.
    if (cachedSpellingDisabled && *cachedSpellingDisabled == suppressed) return;
    cachedSpellingDisabled = suppressed;
    view->automaticSpellingCorrection = !suppressed && userPrefersAutomaticSpellingCorrection;
    view->continuousSpellChecking = !suppressed && userPrefersContinuousSpellChecking;
    view->grammarChecking = !suppressed && userPrefersGrammarChecking;
    // Quotes follow the suppression alone, with no user preference behind them, while dashes are
    // never substituted, whatever the place.
    view->automaticQuoteSubstitution = !suppressed;
    view->automaticDashSubstitution = false;
}

void NativeTextViewCoordinator::textDidChange(NativeTextView* view) {
    if (!view) return;
    ClampedScrollView* scroll = view->enclosingScrollView();
    // The overscroll is worked out first, as it changes how far the view may scroll; the position
    // is clamped to the new limits after that.
    const auto settle = [view, scroll] {
        view->recalcOverscroll(scroll, std::nullopt, QStringLiteral("textDidChange"));
        if (scroll) scroll->clampToInsets();
    };
    if (configuration_.rawSourceMode) {
        if (view->hasMarkedText()) return;
        const QString now = view->string();
        if (now != lastSyncedText) writeBack(now);
        settle();
        return;
    }
    // While an input method is composing, the text is provisional. Nothing is stored or restyled
    // until a change arrives without marked text.
    if (view->hasMarkedText()) return;
    if (isWritingToolsActive) {
        const int64_t edited = pendingEditedRange ? pendingEditedRange->len : 0;
        pendingEditedRange.reset();
        detectWritingToolsMode(edited);
        if (wtDetectedMode != WTMode::rewrite) return;
        // A rewrite is restyled over what it replaces; the host hears of it at the end.
        const QString shown = view->string();
        // The selection dates from the start of the session and the text may have shrunk since, so
        // it is clamped: location 90, length 20 in a text of 100 leaves length 10. With no
        // selection the whole text is restyled.
        const Range initial = wtInitialSelectionRange.value_or(Range{0, int64_t(shown.size())});
        const int64_t loc = std::clamp<int64_t>(initial.loc, 0, shown.size());
        restyleTextView(view, paragraphRanges(shown, {loc, std::clamp<int64_t>(initial.len, 0, shown.size() - loc)}),
                        std::nullopt);
        settle();
        return;
    }
    const QString display = view->string();
    const int64_t length = display.size();
    const int64_t caret = std::clamp<int64_t>(view->selectedRange().loc, 0, length);
    previousCaretLocation = caret;
    WikiLinkService::StorageState storage =
        WikiLinkService::makeStorageState(display, wikiLinkMetadata, view->document());
    // Renewed before any styling, because wikiIDProvider() looks links up by their display range,
    // and the edit has shifted those behind it.
    wikiLinkMetadata = std::move(storage.metadata);
    if (storage.storage != lastSyncedText) writeBack(storage.storage);

    std::vector<Range> candidates;
    const Range caretParagraph = paragraphAt(display, caret);
    candidates.push_back(caretParagraph);
    // The neighbours are restyled too, since an edit at a paragraph's edge can split it or join it
    // with the next.
    if (caretParagraph.loc > 0) candidates.push_back(paragraphAt(display, caretParagraph.loc - 1));
    if (caretParagraph.end() < length) candidates.push_back(paragraphAt(display, caretParagraph.end()));
    // Without a noted range, as for a change that did not pass shouldChangeText() in the usual
    // way, the caret stands in for the edit.
    const Range edited = pendingEditedRange.value_or(Range{caret, 0});
    pendingEditedRange.reset();
    for (const Range& p : paragraphRanges(display, edited)) candidates.push_back(p);

    const int64_t oldFences = previousBacktickCount;
    previousBacktickCount = fenceCount(display);
    const ParsedDocument parsed = parsedDocument(display);
    // The set from before the edit is preferred; after an undo or redo there is none, and that of
    // the last pass is used.
    const std::set<size_t> before = pendingPreEditActiveTokenIndices.value_or(previousActiveTokenIndices);
    pendingPreEditActiveTokenIndices.reset();
    activeTokenIndices = activeSet(parsed, display, {caret, 0}, !view->isReadOnly());
    filterImageEmbedActiveTokens(parsed, display, caret);
    applySpellingSuppression(view, parsed, caret);

    // A fence added or removed can turn all the text below it into code or back, so the whole
    // document is styled again.
    if (previousBacktickCount != oldFences) candidates = {{0, length}};
    for (const auto* list : {&parsed.latexTokens, &parsed.blockLatexTokens, &parsed.imageEmbedTokens})
        for (const MarkdownToken& t : *list) candidates.push_back(TextLines::paragraphRange(display, t.range));
    // An edit in one row can alter the layout of the others, so the table is restyled as a whole.
    for (const MarkdownToken& t : parsed.tokens)
        if (t.kind == Kind::table && t.range.intersects(edited))
            candidates.push_back(TextLines::paragraphRange(display, t.range));
    for (const Range& p : tokenRestyleParagraphs(display, parsed.tokens, activeTokenIndices, before))
        candidates.push_back(p);
    restyleTextView(view, candidates, parsed.tokens);
    updateCodeBlockSelection(view, parsed.tokens);
    settle();
    // Kept for the next pass, where a token counts as entered or left by comparison with this set.
    previousActiveTokenIndices = activeTokenIndices;
}

void NativeTextViewCoordinator::textViewDidChangeSelection(NativeTextView* view) {
    if (!view || configuration_.rawSourceMode || isWritingToolsActive) return;
    const Range selection = view->selectedRange();
    const InputEventKind event = view->currentEvent();
    const QString display = view->string();
    const int64_t length = display.size();
    // With a caret put on a link other than by a key, the host's picker is closed and the link's
    // markers are not opened. The bounds test is needed because the format is read from the
    // character at that location.
    if (event != InputEventKind::keyDown && selection.loc < length) {
        const QTextCharFormat f = textformat::charFormatAt(view->document(), selection.loc);
        if (f.isAnchor() || f.property(textformat::wikiLinkIDProperty).typeId() == QMetaType::QString) {
            isImageEmbedActive = false;
            later([this] {
                isWikiLinkActive.set(false);
                if (onInlineSelectionChange) onInlineSelectionChange(std::nullopt);
            });
            return;
        }
    }
    const ParsedDocument parsed = parsedDocument(display);
    const std::set<size_t> old = activeTokenIndices;
    activeTokenIndices = activeSet(parsed, display, selection, !view->isReadOnly());
    filterImageEmbedActiveTokens(parsed, display, selection.loc);
    // A link the caret just left shows its current name.
    for (size_t i : previousActiveTokenIndices) {
        if (activeTokenIndices.count(i) || i >= parsed.tokens.size()) continue;
        // A caret returned here belongs to the link's renewed text. The parse taken above no
        // longer fits, so the selection is set and this pass ends.
        if (const std::optional<int64_t> caret = resyncWikiLinkNameOnLeave(view, parsed.tokens[i], selection.loc)) {
            later([this] {
                isWikiLinkActive.set(false);
                if (onInlineSelectionChange) onInlineSelectionChange(std::nullopt);
            });
            view->setSelectedRange({*caret, selection.len});
            return;
        }
    }
    applySpellingSuppression(view, parsed, selection.loc);
    updateSelectionStates(view);

    std::vector<Range> candidates;
    const Range here = paragraphAt(display, selection.loc);
    candidates.push_back(here);
    // An empty paragraph has no text of its own to style, so the one before the caret is added.
    if (here.len == 0 && selection.loc > 0) candidates.push_back(paragraphAt(display, selection.loc - 1));
    // The paragraph the caret came from must lose its open look. The old location is held within
    // the text, which may have become shorter.
    if (previousCaretLocation && *previousCaretLocation != selection.loc)
        candidates.push_back(paragraphAt(display, std::min(*previousCaretLocation, length)));
    for (const auto* list : {&parsed.latexTokens, &parsed.blockLatexTokens, &parsed.imageEmbedTokens})
        for (const MarkdownToken& t : *list) candidates.push_back(TextLines::paragraphRange(display, t.range));
    for (const Range& p :
         tokenRestyleParagraphs(display, parsed.tokens, activeTokenIndices, previousActiveTokenIndices))
        candidates.push_back(p);

    const bool dragging = event == InputEventKind::leftMouseDragged || event == InputEventKind::periodic;
    bool refreshCodeBlocks = true;
    // This caret move belongs to an edit whose text change is still to come. textDidChange() does
    // the restyling and refreshes the code blocks, so doing it here would be double work on a
    // half-finished state.
    if (pendingEditedRange) {
        needsRestyleAfterDrag = false;
        refreshCodeBlocks = false;
    } else if (dragging) {
        // Markers that appear or vanish under the mouse would shift the text during the drag. The
        // restyling is put off to the first event that is not part of it.
        needsRestyleAfterDrag = true;
    } else {
        const bool markupMoved =
            caretLineMarkup(display, selection.loc) != caretLineMarkup(display, previousCaretLocation);
        if (activeTokenIndices != old || markupMoved || needsRestyleAfterDrag) {
            needsRestyleAfterDrag = false;
            restyleTextView(view, candidates, parsed.tokens);
        }
    }
    // A click into a formula or embed that was hidden selects its content.
    if (!dragging && selection.len == 0 &&
        (event == InputEventKind::leftMouseDown || event == InputEventKind::leftMouseUp)) {
        for (size_t i : activeTokenIndices) {
            // Only what this click has just opened is selected. A second click into the same
            // formula places the caret as usual.
            if (previousActiveTokenIndices.count(i) || i >= parsed.tokens.size()) continue;
            const MarkdownToken& t = parsed.tokens[i];
            if ((t.kind == Kind::blockLatex || t.kind == Kind::inlineLatex || t.kind == Kind::imageEmbed) &&
                t.contentRange.len >= 1) {
                // Stored before the selection is set, because that can call this method again; the
                // nested call then finds nothing newly opened.
                previousActiveTokenIndices = activeTokenIndices;
                previousCaretLocation = selection.loc;
                view->setSelectedRange(t.contentRange);
                return;
            }
        }
    }

    // The inline link or embed the caret is in, for the host's picker.
    const int64_t at = view->selectedRange().loc;
    std::optional<MarkdownToken> context;
    bool embed = false;
    bool inside = false;
    for (const MarkdownToken& t : parsed.imageEmbedTokens) {
        if (!tokenHolds(t, at) || MarkdownDetection::isInsideCodeBlock(t.range, parsed.codeTokens)) continue;
        context = t;
        embed = true;
        // The caret must be between the brackets: for an embed from 10 to 20, "![[" ends at 13 and
        // "]]" begins at 18, so 13 to 18 counts.
        inside = t.range.loc + 3 <= at && at <= t.range.end() - 2;
        break;
    }
    if (!context) {
        for (const MarkdownToken& t : parsed.wikiLinkTokens) {
            // The same test with the two characters of "[[": a link from 10 to 20 is entered from
            // 12 to 18.
            if (t.range.loc + 2 <= at && at <= t.range.end() - 2) {
                if (!MarkdownDetection::isInsideCodeBlock(t.range, parsed.codeTokens)) context = t;
                break;
            }
        }
    }
    std::optional<InlineSelectionState> state;
    std::optional<QRectF> rect;
    if (context) {
        WikiLinkSelection chosen;
        chosen.displayRange = context->range;
        if (embed) {
            // Rebuilt in its stored form, as the display leaves out the id: a name "cat" with the
            // id "7" gives "![[cat|7]]".
            QString placeholder =
                QStringLiteral("![[") + display.mid(context->contentRange.loc, context->contentRange.len);
            if (const std::optional<QString> id = wikiLinkID(context->range); id && !id->isEmpty())
                placeholder += u'|' + *id;
            chosen.placeholder = placeholder + QStringLiteral("]]");
        } else {
            chosen.placeholder = display.mid(context->range.loc, context->range.len);
            // The lookup by caret comes first; the link's exact range is the fallback, for a caret
            // right at the end, where the first lookup excludes it.
            chosen.storageRange = storageRangeContaining(at);
            if (!chosen.storageRange) chosen.storageRange = storageRange(context->range);
        }
        rect = viewRect(chosen.displayRange, layoutBridge.get());
        // When the link has no box of its own, the picker can still be placed at the selection.
        if (!rect) rect = viewRect(view->selectedRange(), layoutBridge.get());
        // Only a key opens the picker. With a mouse click or a missing rectangle the state stays
        // empty, which tells the host to close it.
        if (event == InputEventKind::keyDown && (!embed || inside) && rect)
            state =
                InlineSelectionState{embed ? InlineSelectionKind::imageEmbed : InlineSelectionKind::wikiLink, chosen};
    }
    const bool linkActive = state && state->kind == InlineSelectionKind::wikiLink;
    later([this, state, rect, linkActive, embed] {
        // The place is reported before the state, so the host knows where to show the picker when
        // it hears of it.
        if (state && rect && onCaretRectChange) onCaretRectChange(*rect);
        isWikiLinkActive.set(linkActive);
        isImageEmbedActive = embed;
        if (onInlineSelectionChange) onInlineSelectionChange(state);
    });
    previousActiveTokenIndices = activeTokenIndices;
    previousCaretLocation = selection.loc;
    if (refreshCodeBlocks) updateCodeBlockSelection(view, parsed.tokens);
}

// True tells the view that the key is used up. Apart from the backtab, keys are taken only while a
// link or embed is active and the host listens; any other selector leaves the key unset and gives
// false.
bool NativeTextViewCoordinator::doCommand(NativeTextView* view, const QString& selector) {
    if (configuration_.rawSourceMode) return false;
    if (selector == QLatin1String("insertBacktab:")) return handleBacktab(view);
    if ((!isWikiLinkActive.get() && !isImageEmbedActive) || !onInlinePreviewKey) return false;
    std::optional<InlinePreviewKey> key;
    if (selector == QLatin1String("moveUp:")) key = InlinePreviewKey::moveUp;
    if (selector == QLatin1String("moveDown:")) key = InlinePreviewKey::moveDown;
    if (selector == QLatin1String("insertNewline:")) key = InlinePreviewKey::confirm;
    if (selector == QLatin1String("cancelOperation:")) key = InlinePreviewKey::cancel;
    return key && onInlinePreviewKey(*key);
}

bool NativeTextViewCoordinator::handleBacktab(NativeTextView* view) {
    const QString display = view->string();
    const Range selection = view->selectedRange();
    const Range line = TextLines::lineRange(display, selection);
    const QString lineText = display.mid(line.loc, line.len);
    static const QRegularExpression item(QStringLiteral(R"(^([\t ]*)((\d+)\.|[-•*+])\s)"));
    const auto remove = [&](int64_t at, int64_t width) {
        // The flag lets this edit through shouldChangeText() without the typing aids acting on it.
        // It has to be cleared right after, or the user's next keystroke would be taken for a
        // programmatic one.
        isProgrammaticEdit = true;
        view->replaceCharacters({at, width}, QString());
        isProgrammaticEdit = false;
        view->setSelectedRange({std::max<int64_t>(0, selection.loc - width), 0});
    };
    const QRegularExpressionMatch m = item.match(lineText);
    if (m.hasMatch()) {
        const QString indent = m.captured(1);
        const int64_t level = MarkdownLists::indentLevel(indent);
        // An item already at its top level takes the key and changes nothing. For the round bullet
        // that level is 1, for the other markers it is 0.
        if (m.captured(2).startsWith(u'•') ? level <= 1 : level < 1) return true;
        if (indent.isEmpty()) return true;
        int64_t width = 1;
        // A tab is removed whole, spaces up to two at a time: an item indented by three spaces
        // keeps one.
        if (!indent.startsWith(u'\t')) {
            width = 0;
            while (width < indent.size() && width < 2 && indent[width] == u' ') ++width;
        }
        remove(line.loc + m.capturedStart(1), width);
        return true;
    }
    // A line that is no list item loses one leading tab. Without one, false leaves the key to the
    // view.
    if (lineText.startsWith(u'\t')) {
        remove(line.loc, 1);
        return true;
    }
    return false;
}

// Decides between following a link and placing the caret beside it. In an editable view, a click
// on the outer part of the first or last character sets the caret; a read-only view goes straight
// on to the link.
bool NativeTextViewCoordinator::clickedOnLink(NativeTextView* view, const QVariant& link, int64_t index) {
    view->linkClickDidFire = true;
    if (!view->isReadOnly()) {
        const QTextDocument* doc = view->document();
        const auto sameLink = [&](int64_t i) {
            const QTextCharFormat f = textformat::charFormatAt(doc, i);
            return f.isAnchor() || f.property(textformat::wikiLinkIDProperty).typeId() == QMetaType::QString;
        };
        // The document counts a closing paragraph separator that is not part of the text.
        const int64_t length = doc->characterCount() - 1;
        int64_t start = index, end = index + 1;
        while (start > 0 && sameLink(start - 1)) --start;
        while (end < length && sameLink(end)) ++end;
        // A link of one or two characters would be nearly all edge and hardly clickable, so it is
        // always followed.
        if (end - start >= 3) {
            const ParsedDocument& parsed = parsedDocument(view->string());
            std::optional<MarkdownToken> token;
            for (const MarkdownToken& t : parsed.tokens)
                if ((t.kind == Kind::link || t.kind == Kind::wikiLink) && t.range.contains(index)) {
                    token = t;
                    break;
                }
            std::optional<double> fraction;
            if (layoutBridge) {
                // Where in the character the click fell: with its box from 100 to 110, a click at
                // 102 gives 0.2, which is within the first 0.3 and sets the caret before the link.
                // Without a box the whole character counts as edge.
                const QRectF box = layoutBridge->boundingRect({index, 1});
                if (box.width() > 0) fraction = (view->lastClickPoint.x() - box.left()) / box.width();
            }
            if (index == start && (!fraction || *fraction <= 0.3)) {
                // The token's range takes in the link's syntax, so the caret lands outside its
                // brackets too; the run of link characters may be narrower.
                view->setSelectedRange({token ? token->range.loc : index, 0});
                return true;
            }
            if (index == end - 1 && (!fraction || *fraction >= 0.7)) {
                view->setSelectedRange({token ? token->range.end() : end, 0});
                return true;
            }
        }
    }
    // A target with an identifier goes to the host, queued so that the click is finished first.
    // Otherwise false leaves the link to the view's own handling.
    if (const std::optional<QString> id = WikiLinkService::resolveIdentifier(link, view->document(), index)) {
        view->linkClickDidNavigate = true;
        isWikiLinkActive.set(false);
        later([this, id] {
            if (onLinkClick) onLinkClick(*id);
        });
        return true;
    }
    view->linkClickDidNavigate = true;
    return false;
}

QTextCharFormat NativeTextViewCoordinator::shouldChangeTypingAttributes(NativeTextView*,
                                                                        const QTextCharFormat& proposed) {
    const auto base = TextStylingService::makeBaseFontAndStyle(fontName, fontSize, layoutBridge.get(), configuration_);
    QTextCharFormat out = proposed;
    // The base format is merged last and wins where both set a property, so text typed after a
    // heading or code does not take on its look. Properties the base does not set are kept.
    out.merge(textformat::charFormat(
        TextStylingService::makeBaseTypingAttributes(base.font, base.style, configuration_.theme)));
    return out;
}

// The box of a range in the coordinates of the scroll view's visible area, or of the text view
// when it is not in a scroll view. Nothing is returned while there is no layout, no view or an
// empty box.
std::optional<QRectF> NativeTextViewCoordinator::viewRect(Range range, const LayoutBridge* bridge) const {
    if (range.loc < 0 || !bridge || !textView) return std::nullopt;
    const QRectF r = bridge->boundingRect(range);
    if (r.isNull()) return std::nullopt;
    ClampedScrollView* scroll = textView->enclosingScrollView();
    const QPoint origin = scroll ? textView->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)) : QPoint(0, 0);
    return r.translated(origin);
}

void NativeTextViewCoordinator::updateCodeBlockSelection(NativeTextView* view,
                                                         const std::optional<std::vector<MarkdownToken>>& tokens) {
    if (!view) return;
    // Fresh tokens renew the cache; a scroll or resize reuses it.
    if (tokens) {
        // Renewed before the test for a listener, so the cache is right even if one is set later.
        cachedCodeBlockTokens.clear();
        for (size_t i = 0; i < tokens->size(); ++i)
            if ((*tokens)[i].kind == Kind::codeBlock) cachedCodeBlockTokens.emplace_back(i, (*tokens)[i]);
    }
    if (!onCodeBlockSelectionChange) return;
    if (!didEnsureLayoutForCurrentDocument) {
        view->document()->documentLayout()->documentSize();
        didEnsureLayoutForCurrentDocument = true;
    }
    const QString display = view->string();
    std::vector<CodeBlockSelection> out;
    for (const auto& [i, t] : cachedCodeBlockTokens) {
        // A block whose fences show (the caret touches it) has no button.
        if (activeTokenIndices.count(i) || t.range.loc < 0 || t.range.end() > display.size() || !layoutBridge) continue;
        CodeBlockSelection s;
        // The id is the block's place in the token list, so it can change when text before it is
        // edited.
        s.id = int64_t(i);
        s.rect = viewRect(t.range, layoutBridge.get()).value_or(QRectF());
        s.language = MarkdownTokenizer::extractLanguage(t, display);
        s.code = display.mid(t.contentRange.loc, t.contentRange.len);
        out.push_back(s);
    }
    // Sent even when the list is empty, so that the host can remove the buttons it showed before.
    onCodeBlockSelectionChange(out);
}

const char* inlineSelectionKindName(InlineSelectionKind kind) {
    return kind == InlineSelectionKind::wikiLink ? "wikiLink" : "imageEmbed";
}

const char* inlinePreviewKeyName(InlinePreviewKey key) {
    switch (key) {
        case InlinePreviewKey::moveUp: return "moveUp";
        case InlinePreviewKey::moveDown: return "moveDown";
        case InlinePreviewKey::confirm: return "confirm";
        case InlinePreviewKey::confirmAndOpen: return "confirmAndOpen";
        case InlinePreviewKey::cancel: return "cancel";
    }
    // Reached only by a value outside the enumeration; the switch names each of its cases without
    // a default.
    return "";
}

}  // namespace quillset
