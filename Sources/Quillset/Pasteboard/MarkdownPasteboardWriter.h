#pragma once
// A markdown selection on the clipboard in five flavours: plain text, the raw
// markdown (so a paste back into this editor gets the exact source), a web
// archive, HTML with task boxes, and RTF without them. Main thread only.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

namespace quillset {

struct MarkdownPasteboardWriter {
    static constexpr const char* markdownType = "dev.quillset.raw-markdown";
    static constexpr const char* webArchiveType = "com.apple.webarchive";
    // The RTF flavour has no rule; a line of 40 box-drawing dashes stands in.
    static QString rtfRuleStandIn();

    // The flavours in their order: text, raw markdown, web archive, HTML, RTF.
    // A rich flavour that cannot be made is left out.
    static std::unique_ptr<QMimeData> mimeData(QStringView markdown);
    static void write(QStringView markdown, QClipboard& clipboard);

    // A binary property list with the document as its main resource; none
    // when it cannot be written.
    static std::optional<QByteArray> webArchiveData(const QString& htmlDocument);
};

}  // namespace quillset
