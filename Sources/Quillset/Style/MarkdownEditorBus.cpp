/*
 * Gathers the notification names that are set into two lists, one for what the editor observes and
 * one for what it posts. Both methods pass their members to one helper that drops the unset names,
 * so either list may be empty.
 */
#include "Quillset/Style/MarkdownEditorBus.h"

#include <initializer_list>

namespace quillset {

namespace {

// Keeps the order of the arguments and does not merge equal names.
std::vector<QString> setNames(std::initializer_list<const MarkdownEditorBus::Name*> names) {
    std::vector<QString> out;
    for (const MarkdownEditorBus::Name* n : names)
        if (*n) out.push_back(**n);
    return out;
}

}  // namespace

std::vector<QString> MarkdownEditorBus::requestNames() const {
    return setNames({&applyBoldRequest, &applyItalicRequest, &applyHeadingRequest, &applyHighlightRequest,
                     &applyStrikethroughRequest, &applyInlineCodeRequest, &applyBlockquoteRequest,
                     &applyUnorderedListRequest, &applyOrderedListRequest, &applyLinkRequest, &applyCodeBlockRequest,
                     &applyHorizontalRuleRequest, &applyImageRequest, &findScrollToRange, &findClearHighlights,
                     &findQuery, &replaceCurrent, &replaceAll});
}

std::vector<QString> MarkdownEditorBus::announcementNames() const {
    return setNames({&selectionBoldDidChange, &selectionItalicDidChange, &selectionHighlightDidChange, &findResults});
}

}  // namespace quillset
