// Wiki-link edits in place: a link's shown name follows the resolver when
// the caret leaves it, and the host's picker choice replaces the link being
// typed. Each is one named undo step inside the programmatic-edit guard.

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"
#include "Quillset/TextView/TextFormats.h"

namespace quillset {

namespace {

// Puts `id` on the characters at `range` of the new text.
std::function<void(QTextDocument*, Range)> tagWithID(const QString& id, int64_t offset, int64_t length) {
    // The values are captured by copy because the function runs later, inside the replacement.
    // With text inserted at 100, an offset of 3 and a length of 5, positions 103 to 108 are
    // tagged.
    return [id, offset, length](QTextDocument* doc, Range inserted) {
        if (length <= 0) return;
        QTextCharFormat f;
        f.setProperty(textformat::wikiLinkIDProperty, id);
        QTextCursor c(doc);
        c.setPosition(int(inserted.loc + offset));
        c.setPosition(int(inserted.loc + offset + length), QTextCursor::KeepAnchor);
        // Merging adds the identifier and leaves the other character properties alone.
        c.mergeCharFormat(f);
    };
}

// Runs `change` as one undo step named `name`.
bool namedStep(NativeTextView* view, EditorUndoManager* undo, const QString& name,
               const std::function<bool()>& change) {
    // Coalescing is broken on both sides so that typing before or after does not join the step.
    // The group is closed even when the change reports failure, which keeps begin and end paired.
    view->breakUndoCoalescing();
    undo->beginUndoGrouping(name);
    const bool changed = change();
    undo->endUndoGrouping();
    view->breakUndoCoalescing();
    return changed;
}

}  // namespace

// Returns the caret position to use in the changed text, or nothing when the link was left alone.
std::optional<int64_t> NativeTextViewCoordinator::resyncWikiLinkNameOnLeave(NativeTextView* view,
                                                                            const MarkdownToken& token,
                                                                            int64_t caretLoc) {
    // The programmatic-edit flag also stops this method from running again on account of its own
    // replacement.
    if (!view || isProgrammaticEdit || view->hasMarkedText() || isWritingToolsActive) return std::nullopt;
    if (token.kind != MarkdownTokenKind::imageEmbed && token.kind != MarkdownTokenKind::wikiLink) return std::nullopt;
    const QString display = view->string();
    const Range R = token.contentRange;
    if (R.loc < 0 || R.len < 1 || R.end() > display.size()) return std::nullopt;
    // The range is half open: a caret at its end, just before the closing brackets, already counts
    // as having left.
    if (caretLoc >= R.loc && caretLoc < R.end()) return std::nullopt;
    QString id;
    const QVariant attribute =
        textformat::charFormatAt(view->document(), R.loc).property(textformat::wikiLinkIDProperty);
    if (attribute.typeId() == QMetaType::QString) id = attribute.toString();
    if (id.isEmpty()) return std::nullopt;
    // The identifier may hold several parts split by bars, and the first is the resolver's key:
    // "a|b" is looked up as "a", yet the whole "a|b" is put back on the new name.
    const QStringList pieces = id.split(u'|', Qt::SkipEmptyParts);
    const QString key = pieces.isEmpty() ? id : pieces.first();
    const std::shared_ptr<WikiLinkResolver> resolver = configuration().services.wikiLinks;
    const std::optional<QString> name = resolver ? resolver->name(key) : std::nullopt;
    if (!name || name->isEmpty()) return std::nullopt;
    // These characters would end or split the link's own markup if they appeared in its name.
    for (QChar unsafe : {u'|', u']', u'[', u'\n', u'\r'})
        if (name->contains(unsafe)) return std::nullopt;
    // Without this check, leaving an up-to-date link would still add an undo step.
    if (display.mid(R.loc, R.len) == *name) return std::nullopt;

    isProgrammaticEdit = true;
    const bool changed = namedStep(view, undoManager(view), QStringLiteral("Update Link Name"), [&] {
        view->suppressAutoRevealOnce = true;
        return view->replaceCharacters(R, *name, tagWithID(id, 0, name->size()));
    });
    isProgrammaticEdit = false;
    if (!changed) return std::nullopt;
    // A caret behind the name moves with the change in length: name at 10 with length 4, new name
    // of 7, caret 16 becomes 19. A caret in front stays.
    return caretLoc >= R.end() ? caretLoc + (name->size() - R.len) : caretLoc;
}

void NativeTextViewCoordinator::applyInlineReplacement(const InlineReplacementRequest& request, NativeTextView* view) {
    // Recorded before the checks below, so a request that cannot be carried out is marked as
    // handled too.
    lastAppliedInlineReplacementID = request.id;
    if (!view) return;
    const Range target = request.selection.displayRange;
    if (target.loc < 0 || target.end() > view->string().size()) return;
    // The stored form is split into shown text and link metadata; the lookup passed in returns
    // nothing, so no other name is supplied from here.
    const WikiLinkService::DisplayState state =
        WikiLinkService::makeDisplayState(request.storageFragment, [](const QString&) { return std::nullopt; });
    const QString replacement = state.display;
    std::optional<QString> id;
    if (!state.metadata.empty()) id = state.metadata.begin()->second.id;
    // The opening is three characters for an embed and two for a link, the closing two. "![[cat]]"
    // has 8, so the name is 8 - 3 - 2 = 3 long. A fragment too short for a name gives zero or less
    // and is not tagged.
    const int64_t marker = replacement.startsWith(QStringLiteral("![[")) ? 3 : 2;
    const int64_t nameLength = replacement.size() - marker - 2;
    std::function<void(QTextDocument*, Range)> decorate;
    if (id && !id->isEmpty() && nameLength > 0) decorate = tagWithID(*id, marker, nameLength);
    const QString name =
        request.isImageEmbedMode ? QStringLiteral("Insert Image Embed") : QStringLiteral("Insert Link");

    isProgrammaticEdit = true;
    const bool changed = namedStep(view, undoManager(view), name,
                                   [&] { return view->replaceCharacters(target, replacement, decorate); });
    // The caret goes behind the inserted link while the programmatic-edit flag is still up, so the
    // selection change falls under the same guard as the edit.
    if (changed) {
        view->suppressAutoRevealOnce = true;
        view->setFocus();
        view->setSelectedRange({std::clamp<int64_t>(target.loc + replacement.size(), 0, view->string().size()), 0});
    }
    isProgrammaticEdit = false;
}

}  // namespace quillset
