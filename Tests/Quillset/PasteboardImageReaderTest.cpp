/*
 * Builds QMimeData objects in memory and checks what PasteboardImageReader takes from them: the
 * URL of a local picture file, or picture data as PNG bytes. canPasteImage is checked next to
 * both, since it has to agree with what the reader then delivers. The flavour cases use pictures
 * of differing sizes, so the size read back tells which entry was used.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>

#include "Quillset/Pasteboard/PasteboardImageReader.h"

using namespace quillset;

namespace {

QByteArray encoded(const char* format, QSize size = {3, 2}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs an open, writable device; what it writes through the buffer lands in
    // bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An absent result, or bytes without the PNG signature, gives the default QSize, which is (-1,-1)
// and not valid. The cases without a picture expect this same value.
QSize pngSize(const std::optional<QByteArray>& png) {
    if (!png || !png->startsWith("\x89PNG")) return {};
    return QImage::fromData(*png, "PNG").size();
}

TEST(PasteboardImageReaderTest, FileUrls) {
    // Neither file is created here, so the answer has to come from the URL itself.
    const QUrl photo = QUrl::fromLocalFile(u"/tmp/photo.png"_qs), notes = QUrl::fromLocalFile(u"/tmp/notes.txt"_qs);
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<QUrl> image;
    } cases[] = {
        {"picture file", {photo}, photo},
        {"text file", {notes}, std::nullopt},
        {"text then picture", {notes, photo}, photo},
        {"picture then text", {photo, notes}, photo},
        {"remote picture", {QUrl(u"https://x.org/a.png"_qs)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        mime.setUrls(c.urls);
        EXPECT_EQ(PasteboardImageReader::imageFileURL(mime), c.image);
        EXPECT_EQ(PasteboardImageReader::canPasteImage(mime), c.image.has_value());
    }
}

TEST(PasteboardImageReaderTest, ImageFlavours) {
    const QByteArray png = encoded("PNG");
    QImage variant(QSize(5, 4), QImage::Format_ARGB32);
    variant.fill(Qt::blue);
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        QSize size;
    } cases[] = {
        {"png as is", [&](QMimeData& m) { m.setData(u"image/png"_qs, png); }, {3, 2}},
        {"empty png falls to tiff",
         [](QMimeData& m) {
             // Data of zero length counts as no PNG, so the reader must go on to the TIFF entry; a
             // size of 7 by 1 shows that it did.
             m.setData(u"image/png"_qs, QByteArray());
             m.setData(u"image/tiff"_qs, encoded("TIFF", {7, 1}));
         },
         {7, 1}},
        {"image variant", [&](QMimeData& m) { m.setImageData(variant); }, {5, 4}},
        {"other format",
         [](QMimeData& m) {
             m.setData(u"image/bmp"_qs, encoded("BMP", {2, 9}));
         },
         {2, 9}},
        {"text only", [](QMimeData& m) { m.setText(u"not a picture"_qs); }, {}},
        {"unreadable picture", [](QMimeData& m) { m.setData(u"image/tiff"_qs, "II*\0junk"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        c.fill(mime);
        const std::optional<QByteArray> data = PasteboardImageReader::imageData(mime);
        EXPECT_EQ(pngSize(data), c.size);
        EXPECT_EQ(PasteboardImageReader::canPasteImage(mime), c.size.isValid());
    }
    // A PNG entry is handed on unchanged.
    QMimeData mime;
    mime.setData(u"image/png"_qs, png);
    EXPECT_EQ(PasteboardImageReader::imageData(mime), png);
}

}  // namespace
