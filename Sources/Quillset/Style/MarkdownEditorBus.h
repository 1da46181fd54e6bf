#pragma once
// The command bus between host controls and the editor: optional notification
// names posted and observed on the process-wide `NotificationHub`. A name left
// unset is neither observed nor posted.

#include <QString>
#include <optional>
#include <vector>

namespace quillset {

struct MarkdownEditorBus {
    using Name = std::optional<QString>;
    // Host to editor; no payload unless noted.
    Name applyBoldRequest;
    Name applyItalicRequest;
    Name applyHeadingRequest;  // "level": integer
    Name applyHighlightRequest;
    Name applyStrikethroughRequest;
    Name applyInlineCodeRequest;
    Name applyBlockquoteRequest;
    Name applyUnorderedListRequest;
    Name applyOrderedListRequest;
    Name applyLinkRequest;  // "url": optional string
    Name applyCodeBlockRequest;
    Name applyHorizontalRuleRequest;
    Name applyImageRequest;  // "url": optional string
    // Editor to host.
    Name selectionBoldDidChange;       // "isBold"
    Name selectionItalicDidChange;     // "isItalic"
    Name selectionHighlightDidChange;  // "isHighlight"
    // Find and replace.
    Name findScrollToRange;    // host to editor: "currentIndex", "allRanges"
    Name findClearHighlights;  // host to editor
    Name findQuery;            // host to editor: "query", "currentIndex" (optional)
    Name findResults;          // editor to host: "count"
    Name replaceCurrent;       // host to editor: "query", "replacement", "currentIndex" (optional)
    Name replaceAll;           // host to editor: "query", "replacement"

    bool operator==(const MarkdownEditorBus&) const = default;
    // Every name unset.
    static MarkdownEditorBus defaults() { return {}; }
    // The names the editor observes: the set ones among the 18 requests.
    std::vector<QString> requestNames() const;
    // The names the editor posts under: the set ones among the 4 announcements.
    std::vector<QString> announcementNames() const;
};

}  // namespace quillset
