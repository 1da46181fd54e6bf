#pragma once
// Wiki links and embeds in their two forms: stored "[[name|id]]" and
// "![[name|id]]", shown "[[name]]" and "![[name]]". The conversions keep, for
// every shown link, its identifier and its place in the stored text, so that
// an edited display text goes back to storage without losing identifiers.
// Both scans are linear: an attempt that fails resumes where it stopped
// looking, never one unit after where it started.

#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

#include "Quillset/Parse/TextRange.h"

class QTextDocument;

namespace quillset {

struct WikiLinkService {
    struct RangeKey {
        int64_t location = 0;
        int64_t length = 0;
        RangeKey() = default;
        RangeKey(int64_t loc, int64_t len) : location(loc), length(len) {}
        explicit RangeKey(Range r) : location(r.loc), length(r.len) {}
        Range range() const { return {location, length}; }
        auto operator<=>(const RangeKey&) const = default;
    };
    struct LinkMetadata {
        std::optional<QString> id;
        Range storageRange;
        bool operator==(const LinkMetadata&) const = default;
    };
    using Metadata = std::map<RangeKey, LinkMetadata>;
    using NameLookup = std::function<std::optional<QString>(const QString&)>;

    struct DisplayState {
        QString display;
        Metadata metadata;
    };
    struct StorageState {
        QString storage;
        Metadata metadata;
    };
    struct FragmentAndID {
        QString fragment;
        std::optional<QString> id;
    };
    struct LinkRange {
        Range range;
        bool isImage = false;
        bool operator==(const LinkRange&) const = default;
    };

    // The stored form, as a pattern for other tools; the service scans by hand.
    static const QString storagePattern;
    // A shown link that is no embed.
    static const QString displayPattern;

    static DisplayState makeDisplayState(const QString& storage, const NameLookup& nameForID);
    // `textStorage` (may be null): its "NodeLinkID" property on a link's first
    // content character wins over the old metadata.
    static StorageState makeStorageState(const QString& display, const Metadata& existingMetadata,
                                         const QTextDocument* textStorage);
    // The "NodeLinkID" property at `index`, else the link value when it is a string.
    static std::optional<QString> resolveIdentifier(const QVariant& link, const QTextDocument* textStorage,
                                                    int64_t index);
    static FragmentAndID displayFragmentAndID(const QString& fragment);
    static Range caretRangeAfterReplacing(Range displayRange, const QString& fragment);
    // The links of a display text in text order.
    static std::vector<LinkRange> displayLinkRanges(const QString& display);

    // One stored link found by the storage scan.
    struct StorageMatch {
        Range range;
        bool isImage = false;
        Range name;
        std::optional<Range> tail;  // after the first bar, at least one unit
    };
    static std::vector<StorageMatch> storageMatches(const QString& storage);
};

}  // namespace quillset
