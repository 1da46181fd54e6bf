#pragma once
// Pictures the host owns, named in the text as ![[name|id|width]], and the
// process-wide cache of the host's answers for them.

#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/Style/Picture.h"

namespace quillset {

struct ImageEmbedReference {
    QString name;
    std::optional<QUuid> nodeID;
    std::optional<double> requestedWidth;

    // `content` lies between "![[" and "]]": the name, then an id and a width
    // in either order. None when the name is empty.
    static std::optional<ImageEmbedReference> init(QStringView content);
    static std::optional<ImageEmbedReference> parse(QStringView markdown);
    QString markdown() const;
    EmbeddedImageRequest providerRequest() const;
    // Every embed whose content parses replaced by `transform`'s text.
    static QString replacingEmbeds(const QString& text,
                                   const std::function<QString(const ImageEmbedReference&)>& transform);
    // The width as written: a whole number as an integer, else the shortest
    // round-trip decimal ("inf" for infinity).
    static QString widthText(double width);

    bool operator==(const ImageEmbedReference&) const = default;
};

// Main thread only; emptied whenever the provider's fingerprint changes.
class EmbeddedImageCache {
public:
    static EmbeddedImageCache& shared();
    std::optional<Picture> image(const ImageEmbedReference& reference, const MarkdownEditorServices& services);

private:
    std::map<QString, Picture> cache_;
    std::optional<QVariant> lastFingerprint_;
};

}  // namespace quillset
