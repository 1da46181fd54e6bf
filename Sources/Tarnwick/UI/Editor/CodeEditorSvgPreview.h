#pragma once
// Renders an SVG document's text for the code editor's preview. The bytes
// are rendered directly; when that gives no image they are written to
// "tw-svg-preview-ID.svg" in the user's private runtime folder and rendered
// from there. No image: the caller keeps what it showed.

#include <QImage>
#include <QSize>

#include <optional>
#include <string>

namespace tarnwick {

class CodeEditorSvgPreview {
public:
    CodeEditorSvgPreview() = delete;

    // At its own size, scaled down (never up) to fit `fit` when given.
    static std::optional<QImage> render(const std::string& text, const std::string& docID, QSize fit);
    static std::optional<QImage> renderBytes(const QByteArray& bytes, QSize fit);
    // The retry file's path, or nothing when the id cannot name a file.
    static std::optional<std::string> retryPath(const std::string& docID);
};

}  // namespace tarnwick
