/*
 * Reads and writes ![[...]] references, gets their pictures from the host through a cache, and
 * turns embed and image link tokens into attribute runs. ImageEmbedReference::init is the one
 * parser behind parse, replacingEmbeds and styleImageEmbeds. Both stylers find a picture, work out
 * its size and hand it to place, which collapses the source into the picture, previews it below an
 * active source line, or only mutes the markers. Embeds go through the cache, while image links
 * ask the provider on each pass.
 */
#include "Quillset/Style/ImageEmbeds.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>

#include "Quillset/Parse/TextLines.h"
#include "Quillset/Style/MarkdownTokenStylerShared.h"

namespace quillset {

namespace {

// The content may hold neither "]" nor a line break, so an embed stays on one line. Empty content
// does match; init then refuses it.
const QRegularExpression& markdownRegex() {
    static const QRegularExpression re(QStringLiteral("!\\[\\[([^\\]\\r\\n]*)\\]\\]"));
    return re;
}

// The whole piece must be a number: "300" gives 300, while "300px" stops early and gives none.
// from_chars ignores the locale, so the decimal sign is always a point.
std::optional<double> parseDouble(QStringView s) {
    const std::string utf8 = s.toString().toStdString();
    double v = 0;
    const auto [end, ec] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), v);
    if (utf8.empty() || ec != std::errc() || end != utf8.data() + utf8.size()) return std::nullopt;
    return v;
}

// Upper case throughout, so the id in the markdown, in the provider's request and in the cache key
// is the same text.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

// "cat.png | 300" gives the name "cat.png" and the width 300. The first id and the first positive
// width win; later ones, and pieces that are neither, are dropped without failing the whole
// reference.
std::optional<ImageEmbedReference> ImageEmbedReference::init(QStringView content) {
    ImageEmbedReference ref;
    bool first = true;
    for (QStringView piece : content.split(u'|')) {
        piece = TextLines::trimmed(piece);
        if (first) {
            if (piece.isEmpty()) return std::nullopt;
            ref.name = piece.toString();
            first = false;
            continue;
        }
        if (piece.isEmpty()) continue;
        const QUuid id = QUuid::fromString(piece);
        if (!ref.nodeID && !id.isNull()) {
            ref.nodeID = id;
        } else if (const std::optional<double> w = parseDouble(piece); !ref.requestedWidth && w && *w > 0) {
            ref.requestedWidth = *w;
        }
    }
    return ref;
}

// The delimiters take 3 + 2 characters: "![[a|40]]" has 9, so the 4 from index 3 on, "a|40", go to
// init.
std::optional<ImageEmbedReference> ImageEmbedReference::parse(QStringView markdown) {
    if (markdown.size() < 5 || !markdown.startsWith(u"![[") || !markdown.endsWith(u"]]")) return std::nullopt;
    return init(markdown.sliced(3, markdown.size() - 5));
}

QString ImageEmbedReference::widthText(double width) {
    // 300.0 is written "300" and 12.5 goes on to to_chars. The bound keeps the cast within the
    // range of long long, beyond which it would be undefined.
    if (std::isfinite(width) && width == std::floor(width) && std::fabs(width) < 9.2e18)
        return QString::number(static_cast<long long>(width));
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, width);
    return QString::fromLatin1(buf, ec == std::errc() ? end - buf : 0);
}

// The id is written before the width, whatever the order read: a reference parsed from "a|300|id"
// comes out with the id in the middle and in upper case.
QString ImageEmbedReference::markdown() const {
    QString s = QStringLiteral("![[") + name;
    if (nodeID) s += u'|' + uuidText(*nodeID);
    if (requestedWidth && *requestedWidth > 0) s += u'|' + widthText(*requestedWidth);
    return s + QStringLiteral("]]");
}

EmbeddedImageRequest ImageEmbedReference::providerRequest() const {
    return {name, nodeID ? std::optional(uuidText(*nodeID)) : std::nullopt, requestedWidth};
}

QString ImageEmbedReference::replacingEmbeds(const QString& text,
                                             const std::function<QString(const ImageEmbedReference&)>& transform) {
    // Matches are gathered first and replaced from the last to the first. A replacement may change
    // the length, and going backwards keeps the offsets of the matches still to come valid.
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = markdownRegex().globalMatch(text); it.hasNext();) matches.push_back(it.next());
    QString out = text;
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        const std::optional<ImageEmbedReference> ref = init(m->capturedView(1));
        if (ref) out.replace(m->capturedStart(0), m->capturedLength(0), transform(*ref));
    }
    return out;
}

EmbeddedImageCache& EmbeddedImageCache::shared() {
    static EmbeddedImageCache* cache = new EmbeddedImageCache;  // lives for the process
    return *cache;
}

std::optional<Picture> EmbeddedImageCache::image(const ImageEmbedReference& reference,
                                                 const MarkdownEditorServices& services) {
    if (!services.images) return std::nullopt;
    // The fingerprint is compared before the lookup, so a changed provider state is not answered
    // with an old picture. The first call has none to compare with and stores it.
    const QVariant f = services.images->fingerprint();
    if (!lastFingerprint_ || *lastFingerprint_ != f) {
        cache_.clear();
        lastFingerprint_ = f;
    }
    // The requested width is not part of the key: embeds of one picture at several widths share an
    // entry, and styleImageEmbeds does the scaling.
    const QString key = reference.nodeID ? uuidText(*reference.nodeID) : reference.name;
    if (const auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
    const std::optional<QImage> image = services.images->image(reference.providerRequest());
    // A miss is not stored, so the provider is asked again next time and a picture that turns up
    // later is found even under the same fingerprint.
    if (!image) return std::nullopt;
    return cache_[key] = Picture::fromImage(*image);
}

namespace MarkdownStyler {

namespace {

using namespace shared;

// The padding counts on both sides: a container of 600 with a padding of 5 leaves 590. A result
// that is not positive, or not below the configured limit, gives way to the fallback.
double maximumWidth(const StylingContext& c) {
    const auto& cfg = c.configuration.imageEmbed;
    if (c.layoutBridge && c.layoutBridge->containerWidth) {
        const double w = *c.layoutBridge->containerWidth - 2 * c.layoutBridge->lineFragmentPadding;
        if (w > 0 && w < cfg.unreasonableMaxWidth) return w;
    }
    return cfg.fallbackMaxWidth;
}

QStringView sub(const StylingContext& c, Range r) {
    const int64_t a = std::clamp<int64_t>(r.loc, 0, c.nsText.size());
    return QStringView(c.nsText).sliced(a, std::clamp<int64_t>(r.end(), a, c.nsText.size()) - a);
}

// Shown while the caret is in a standalone picture: below its source line.
void previewBelow(const MarkdownToken& token, Range paragraph, const Picture& image, QSizeF size,
                  const StylingContext& c, std::vector<AttributeRun>& runs) {
    const auto& cfg = c.configuration.imageEmbed;
    // Equal minimum and maximum heights hold the source at one text line, and the space after it
    // makes room for the picture. With a line of 20, a gap of 4, a spacing of 8 and a picture 100
    // high, the picture runs from 24 to 124 and the paragraph's space ends at 132.
    const double l = lineHeight(c.baseFont);
    ParagraphStyle p;
    p.spacingBefore = cfg.paragraphSpacing;
    p.alignment = TextAlignment::left;
    p.minLineHeight = l;
    p.maxLineHeight = l;
    p.spacingAfter = cfg.paragraphSpacing + cfg.imageGap + size.height();
    runs.push_back({paragraph, {.paragraph = p}});
    runs.push_back({token.range,
                    {.latexImage = image,
                     .latexBounds = QRectF(0, 0, size.width(), size.height()),
                     .latexIsBlock = true,
                     .latexBlockOffsetY = cfg.imageGap + l}});
    muteMarkers(token, c, runs);
}

// The picture in place of its source (true), or its preview, or the source muted.
bool place(size_t index, const MarkdownToken& token, const Picture& image, QSizeF size, const QString& rawContent,
           std::vector<QString> markerTexts, const StylingContext& c, std::vector<AttributeRun>& runs) {
    const std::optional<Range> paragraph = token.standaloneParagraphRange(c.nsText);
    if (!paragraph || size.width() <= 0) {
        // A picture of no width is no picture.
        muteMarkers(token, c, runs);
        return false;
    }
    if (isActive(index, c)) {
        previewBelow(token, *paragraph, image, size, c, runs);
        return false;
    }
    ParagraphStyle para;
    para.spacingBefore = c.configuration.imageEmbed.paragraphSpacing;
    para.alignment = TextAlignment::left;
    collapse({.tokenStart = token.range.loc,
              .content = token.contentRange,
              .markers = token.markerRanges,
              .rawContent = rawContent,
              .image = image,
              .imageBounds = QRectF(0, 0, size.width(), size.height()),
              .paragraphSpacing = c.configuration.imageEmbed.paragraphSpacing,
              .para = para,
              .paragraph = *paragraph,
              .advanceWidth = size.width(),
              .neededLineHeight = size.height(),
              .markerTexts = std::move(markerTexts)},
             c, runs);
    // Only true means the source is collapsed; styleImageLinks then hides the address as well.
    return true;
}

}  // namespace

std::vector<AttributeRun> styleImageEmbeds(const StylingContext& c) {
    std::vector<AttributeRun> runs;
    const auto& cfg = c.configuration.imageEmbed;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        const MarkdownToken& token = c.tokens[i];
        if (token.kind != MarkdownTokenKind::imageEmbed || touchesCode(token, c)) continue;
        const QString content = sub(c, token.contentRange).toString();
        const std::optional<QString> id = c.wikiLinkIDProvider ? c.wikiLinkIDProvider(token.range) : std::nullopt;
        QString parsed = content;
        // The host's id is added as one more piece, after the content. As init keeps the first id,
        // one written in the text wins over it. The id run is pushed even when no picture is
        // found.
        if (id && !id->isEmpty()) {
            runs.push_back({token.contentRange, {.wikiLinkID = *id}});
            parsed += u'|' + *id;
        }
        const std::optional<ImageEmbedReference> ref = ImageEmbedReference::init(parsed);
        const std::optional<Picture> image =
            ref ? EmbeddedImageCache::shared().image(*ref, c.configuration.services) : std::nullopt;
        if (!image) {
            muteMarkers(token, c, runs);
            continue;
        }
        const QSizeF natural = image->size();
        const double m = maximumWidth(c);
        // With a minimum of 50 and a maximum of 500, a requested 20 becomes 50 and 900 becomes
        // 500. Without a request the natural width is only capped, never raised to the minimum.
        const double target = ref->requestedWidth && *ref->requestedWidth > 0
                                  ? std::min(m, std::max(cfg.minimumWidth, *ref->requestedWidth))
                                  : std::min(m, natural.width());
        // A picture of 400 by 200 with a target of 200 is scaled by 0.5 to 200 by 100. A natural
        // width of zero gives an empty size, which place answers by muting the markers.
        const double s = natural.width() > 0 ? target / natural.width() : 0;
        place(i, token, *image, natural * s, content, {QStringLiteral("![["), QStringLiteral("]]")}, c, runs);
    }
    return runs;
}

std::vector<AttributeRun> styleImageLinks(const StylingContext& c) {
    std::vector<AttributeRun> runs;
    const auto& cfg = c.configuration.imageEmbed;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        const MarkdownToken& token = c.tokens[i];
        if (token.kind != MarkdownTokenKind::imageLink || touchesCode(token, c)) continue;
        // The four markers are "![", "]", "(" and ")"; the address is found from the last two, so
        // fewer cannot be indexed.
        if (token.markerRanges.size() < 4) {
            muteMarkers(token, c, runs);
            continue;
        }
        // In "![a](b.png)" the "(" ends at 5 and the ")" starts at 10, so the address is the 5
        // characters from 5 on.
        const Range url{token.markerRanges[2].end(), token.markerRanges[3].loc - token.markerRanges[2].end()};
        std::optional<QImage> found;
        if (url.len > 0 && c.configuration.services.images)
            found = c.configuration.services.images->image({sub(c, url).toString(), std::nullopt, std::nullopt});
        if (!found) {
            muteMarkers(token, c, runs);
            continue;
        }
        const Picture image = Picture::fromImage(*found);
        const QSizeF natural = image.size();
        // Here the minimum applies to the natural width, unlike for embeds: a picture 20 wide is
        // enlarged to a minimum of 50, a scale of 2.5. The maximum still has the last word.
        const double target = std::min(maximumWidth(c), std::max(cfg.minimumWidth, natural.width()));
        const double s = natural.width() > 0 ? target / natural.width() : 1;
        // Collapsed, the address is hidden too: it lies between markers, outside the content.
        if (place(i, token, image, natural * s, sub(c, token.range).toString(),
                  {QStringLiteral("!["), QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")")}, c, runs))
            runs.push_back({url, hiddenAttributes(c, sub(c, url))});
    }
    return runs;
}

}  // namespace MarkdownStyler

}  // namespace quillset
