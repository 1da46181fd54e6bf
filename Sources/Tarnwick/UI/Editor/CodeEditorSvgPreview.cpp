/*
 * Turns SVG text into a transparent-backed image, first from memory and then, if that fails,
 * through a file named after the document id. Both attempts share paint(), which picks the size
 * and rejects what the renderer could not load. Every failure, from an unusable id to a failed
 * write, comes back as an empty optional.
 */
#include "Tarnwick/UI/Editor/CodeEditorSvgPreview.h"

#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <cctype>

namespace tarnwick {

namespace {

// Uses the SVG's default size, or its view box when that is empty. An 800x400 drawing with a
// 400x400 fit becomes 400x200.
std::optional<QImage> paint(QSvgRenderer& renderer, QSize fit) {
    if (!renderer.isValid()) return std::nullopt;
    QSize size = renderer.defaultSize();
    if (size.isEmpty()) size = renderer.viewBox().size();
    if (size.isEmpty()) return std::nullopt;
    if (fit.isValid() && !fit.isEmpty() && (size.width() > fit.width() || size.height() > fit.height()))
        size = size.scaled(fit, Qt::KeepAspectRatio);
    // Scaling can round a side to zero: 1000x1 fitted into 100x100 gives 100x0, which is raised to
    // 100x1.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

}  // namespace

std::optional<QImage> CodeEditorSvgPreview::renderBytes(const QByteArray& bytes, QSize fit) {
    QSvgRenderer renderer(bytes);
    return paint(renderer, fit);
}

std::optional<std::string> CodeEditorSvgPreview::retryPath(const std::string& docID) {
    // The id becomes part of a file name, so only letters, digits and hyphens pass; a slash would
    // lead to another folder.
    if (docID.empty() ||
        !std::all_of(docID.begin(), docID.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
        return std::nullopt;
    // The runtime folder belongs to the user alone (mode 0700), unlike /tmp.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return std::nullopt;
    return (folder + QStringLiteral("/tw-svg-preview-") + QString::fromStdString(docID) + QStringLiteral(".svg"))
        .toStdString();
}

std::optional<QImage> CodeEditorSvgPreview::render(const std::string& text, const std::string& docID, QSize fit) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (auto image = renderBytes(bytes, fit)) return image;
    const auto path = retryPath(docID);
    if (!path) return std::nullopt;
    // QSaveFile puts the file in place only on commit(), so the renderer below reads complete
    // contents.
    QSaveFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return std::nullopt;
    QSvgRenderer renderer(QString::fromStdString(*path));
    return paint(renderer, fit);
}

}  // namespace tarnwick
