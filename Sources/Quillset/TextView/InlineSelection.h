#pragma once
// What the editor and a host's inline picker exchange: where the caret is in
// a wiki link or embed, the picker's keys, and the host's replacement.

#include <QString>
#include <QUuid>
#include <optional>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

struct WikiLinkSelection {
    Range displayRange;
    std::optional<Range> storageRange;  // absent for an embed
    QString placeholder;
};

enum class InlineSelectionKind { wikiLink, imageEmbed };

struct InlineSelectionState {
    InlineSelectionKind kind = InlineSelectionKind::wikiLink;
    WikiLinkSelection selection;
};

enum class InlinePreviewKey { moveUp, moveDown, confirm, confirmAndOpen, cancel };

struct InlineReplacementRequest {
    QUuid id;
    QString documentId;
    WikiLinkSelection selection;
    QString storageFragment;
    bool isImageEmbedMode = false;
};

const char* inlineSelectionKindName(InlineSelectionKind kind);
const char* inlinePreviewKeyName(InlinePreviewKey key);

}  // namespace quillset
