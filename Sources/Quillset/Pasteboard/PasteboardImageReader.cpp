/*
 * Looks for a picture in clipboard data, either as a local image file or as bytes turned into PNG.
 * Flavours are tried in a fixed order, and one that does not decode gives way to the next.
 */
#include "Quillset/Pasteboard/PasteboardImageReader.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>

namespace quillset {

namespace {

std::optional<QByteArray> png(const QImage& image) {
    // Data that fails to decode arrives here as a null image, and none tells imageData() to go on.
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<QUrl> PasteboardImageReader::imageFileURL(const QMimeData& mime) {
    if (!mime.hasUrls()) return std::nullopt;
    static const QMimeDatabase types;
    for (const QUrl& url : mime.urls()) {
        if (!url.isLocalFile()) continue;
        // By name only, as the file is not read until it is pasted.
        const QMimeType type = types.mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
        if (type.isValid() && type.name().startsWith(u"image/")) return url;
    }
    return std::nullopt;
}

std::optional<QByteArray> PasteboardImageReader::imageData(const QMimeData& mime) {
    const QByteArray pngBytes = mime.data(u"image/png"_qs);
    // Offered PNG bytes are passed on as they are, without decoding and encoding again.
    if (!pngBytes.isEmpty()) return pngBytes;
    const QByteArray tiff = mime.data(u"image/tiff"_qs);
    if (!tiff.isEmpty())
        if (auto p = png(QImage::fromData(tiff, "TIFF"))) return p;
    if (mime.hasImage())
        if (auto p = png(qvariant_cast<QImage>(mime.imageData()))) return p;
    for (const QString& format : mime.formats()) {
        // Both were tried above; the remaining formats are decoded by whatever their content turns
        // out to be.
        if (format == u"image/png" || format == u"image/tiff") continue;
        const QByteArray bytes = mime.data(format);
        if (bytes.isEmpty()) continue;
        if (auto p = png(QImage::fromData(bytes))) return p;
    }
    return std::nullopt;
}

bool PasteboardImageReader::canPasteImage(const QMimeData& mime) {
    // The file check comes first because it needs no image decoding.
    return imageFileURL(mime).has_value() || imageData(mime).has_value();
}

}  // namespace quillset
