#pragma once
// The editor's typing aids, asked by the coordinator's change filter before a
// keystroke lands: list, task and quote continuation on Return, leaving a
// list or quote on an empty item, Tab indentation of items, closing a code
// fence, "->" to an arrow, bracket pairs; and keeping text typed next to a
// block formula or picture off that block's line.

#include <QString>
#include <optional>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"
#include "Quillset/Parse/TextRange.h"
#include "Quillset/Style/MarkdownLists.h"

namespace quillset {

class NativeTextView;

namespace MarkdownLists {

// True: apply the typed change. False: the aid made its own edit (or
// swallowed the key) and the typed change is dropped.
bool handleInsertion(NativeTextView* view, Range affected, const std::optional<QString>& replacement);
// The one way the aids change the text: clamped to the text, through the
// view's change protocol with the coordinator's programmatic guard up. The
// selection is the caller's to place.
void performEdit(NativeTextView* view, Range range, const QString& replacement);
// A multi-line paste onto a quote line: every pasted line after the first
// gets that line's quote prefix.
QString blockquoteContinuedPaste(const QString& pasted, int64_t location, QStringView document);

}  // namespace MarkdownLists

namespace MarkdownInputHandler {

// True: handled, the typed change is dropped (the opposite sense to
// `MarkdownLists::handleInsertion`).
bool handleBlockAutoWrap(NativeTextView* view, Range affected, const std::optional<QString>& replacement,
                         const std::vector<MarkdownToken>& tokens);

}  // namespace MarkdownInputHandler

}  // namespace quillset
