#pragma once
// Whether the clipboard holds a picture or a picture file, and the picture as
// PNG. Main thread only.

#include <QByteArray>
#include <QUrl>
#include <optional>

class QMimeData;

namespace quillset {

struct PasteboardImageReader {
    // Answers by producing the data, as a paste would.
    static bool canPasteImage(const QMimeData& mime);
    // The first local file URL whose name types as an image.
    static std::optional<QUrl> imageFileURL(const QMimeData& mime);
    // PNG bytes from the first offered flavour that reads as an image.
    static std::optional<QByteArray> imageData(const QMimeData& mime);
};

}  // namespace quillset
