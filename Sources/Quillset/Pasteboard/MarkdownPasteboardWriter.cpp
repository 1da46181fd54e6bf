/*
 * Builds the clipboard flavours of a markdown selection from one rendering to HTML. The HTML
 * flavour keeps the task boxes, while the web archive and the RTF start from a copy with the boxes
 * removed. An archive or RTF that comes back empty-handed is skipped and the others are still set.
 */
#include "Quillset/Pasteboard/MarkdownPasteboardWriter.h"

#include <QClipboard>
#include <QMimeData>

#include "PropertyList/BinaryWriter.h"
#include "Quillset/Pasteboard/RTFWriter.h"
#include "Quillset/Render/MarkdownHTMLRenderer.h"

namespace quillset {

namespace {

// mimeData() removes these by literal match, so they must equal the renderer's markup character
// for character.
const QString checkedBox = u"<input type=\"checkbox\" checked disabled> "_qs;
const QString uncheckedBox = u"<input type=\"checkbox\" disabled> "_qs;

QString wrap(const QString& fragment) {
    return u"<html><head><meta charset=\"utf-8\"></head><body>"_qs + fragment + u"</body></html>"_qs;
}

}  // namespace

QString MarkdownPasteboardWriter::rtfRuleStandIn() { return QString(40, QChar(0x2500)); }

std::optional<QByteArray> MarkdownPasteboardWriter::webArchiveData(const QString& htmlDocument) {
    const QByteArray bytes = htmlDocument.toUtf8();
    plist::BinaryWriter w;
    w.beginDictionary();
    w.key("WebMainResource");
    w.beginDictionary();
    w.key("WebResourceData");
    w.data({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())});
    w.key("WebResourceMIMEType");
    w.string("text/html");
    w.key("WebResourceTextEncodingName");
    w.string("UTF-8");
    w.key("WebResourceURL");
    w.string("about:blank");
    w.end();
    w.end();
    auto list = w.finish();
    if (!list) return std::nullopt;
    // Copies the bytes, as the list they come from ends with this function.
    return QByteArray(reinterpret_cast<const char*>(list->data()), qsizetype(list->size()));
}

std::unique_ptr<QMimeData> MarkdownPasteboardWriter::mimeData(QStringView markdown) {
    auto mime = std::make_unique<QMimeData>();
    const QString md = markdown.toString();
    mime->setText(md);
    mime->setData(QString::fromLatin1(markdownType), md.toUtf8());
    const QString html = MarkdownHTMLRenderer::html(markdown);
    QString plainHTML = html;
    plainHTML.remove(checkedBox).remove(uncheckedBox);
    const QString plainDocument = wrap(plainHTML);
    if (const std::optional<QByteArray> archive = webArchiveData(plainDocument))
        mime->setData(QString::fromLatin1(webArchiveType), *archive);
    mime->setData(u"text/html"_qs, wrap(html).toUtf8());
    QString rtfSource = plainDocument;
    // Done on a copy made for RTF, so the web archive keeps its real rules.
    rtfSource.replace(u"<hr>"_qs, u"<p>"_qs + rtfRuleStandIn() + u"</p>"_qs);
    if (const std::optional<QByteArray> rtf = RTFWriter::fromHtml(rtfSource)) mime->setData(u"text/rtf"_qs, *rtf);
    return mime;
}

void MarkdownPasteboardWriter::write(QStringView markdown, QClipboard& clipboard) {
    // The clipboard takes ownership of the object, hence release().
    clipboard.setMimeData(mimeData(markdown).release());
}

}  // namespace quillset
