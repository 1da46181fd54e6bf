// Copy writes every flavour the pasteboard writer makes; paste takes the
// richest useful one in a fixed order (a host embed for pictures, raw
// markdown, HTML with real block structure, plain text, a copied text file),
// cleans it and keeps quotes and tables whole. Each paste is one undo step.

#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <algorithm>
#include <array>

#include "Quillset/Pasteboard/MarkdownPasteboardWriter.h"
#include "Quillset/Pasteboard/PasteboardImageReader.h"
#include "Quillset/Render/HTMLToMarkdownConverter.h"
#include "Quillset/TextView/EditorUndoManager.h"
#include "Quillset/TextView/MarkdownListInput.h"
#include "Quillset/TextView/NativeTextView.h"
#include "TarnwickBase/RegularFile.h"

namespace quillset {

namespace {

// One opening tag from this list is enough for HTML to be converted. The paragraph tag is left
// out, as htmlHasBlockStructure() holds it to a stricter test.
constexpr std::array<const char*, 13> blockTags{"ul", "ol", "li",    "h1",         "h2",  "h3", "h4",
                                                "h5", "h6", "table", "blockquote", "pre", "hr"};
// These count only beside two or more paragraphs, since a lone bold word is no reason to leave the
// plain text flavour.
constexpr std::array<const char*, 10> inlineTags{"strong", "em", "b", "i", "code", "mark", "del", "s", "a", "u"};

// Tries the encodings from the strictest to the one that cannot fail, so the caller gets text for
// whatever bytes the file holds.
QString decodeText(const QByteArray& data) {
    // Valid UTF-8 is exactly what comes back when the text is encoded again.
    QString text = QString::fromUtf8(data);
    // Invalid bytes decode to U+FFFD and encode differently: a lone E9 comes back as EF BF BD, so
    // the comparison fails and the next encoding is tried.
    if (text.toUtf8() == data) {
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        return text;
    }
    if (const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data)) {
        // Stateless makes a sequence cut off at the end an error, where a stateful decoder would
        // keep it and wait for more data.
        QStringDecoder decoder(*bom, QStringDecoder::Flag::Stateless);
        text = decoder.decode(data);
        if (!decoder.hasError()) return text;
    }
    // The locale's encoding, when it reads the bytes back exactly.
    QStringDecoder locale(QStringDecoder::System);
    text = locale.decode(data);
    QStringEncoder again(QStringEncoder::System);
    if (!locale.hasError() && QByteArray(again.encode(text)) == data) return text;
    // A UTF-8 locale cannot read a legacy file: every byte is a Latin-1 character.
    return QString::fromLatin1(data);
}

// Plain text the source really carries, not its file URLs written out
// (what a clipboard with only a URL list answers for text).
bool hasPlainText(const QMimeData& source) {
    if (!source.hasText()) return false;
    if (!source.hasUrls()) return true;
    const QList<QUrl> urls = source.urls();
    const QStringList lines = source.text().split(u'\n', Qt::SkipEmptyParts);
    // One line that is not among the URLs makes the whole text real. Text that is nothing but
    // listed files gives false, and the paste can go on to read the file itself.
    for (const QString& line : lines) {
        const QString item = line.trimmed();
        if (item.isEmpty()) continue;
        const bool isListed = std::any_of(urls.begin(), urls.end(), [&](const QUrl& url) {
            return QUrl(item) == url || item == url.toString() || item == url.toLocalFile();
        });
        if (!isListed) return true;
    }
    return false;
}

// Looks at the name alone, not at the disk: "Notes.MD" passes as md, "README" has no dot and
// fails, and a remote URL fails whatever its name.
bool pastableName(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && NativeTextView::pastableTextExtensions().contains(name.mid(dot + 1).toLower());
}

}  // namespace

const QSet<QString>& NativeTextView::pastableTextExtensions() {
    static const QSet<QString> extensions{QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("mdown"),
                                          QStringLiteral("mkd"), QStringLiteral("txt"),      QStringLiteral("text")};
    return extensions;
}

QMimeData* NativeTextView::createMimeDataFromSelection() const {
    const Range selection = selectedRange();
    if (selection.len == 0) return QTextEdit::createMimeDataFromSelection();
    // The clipboard code that calls this override owns the returned object, so the unique pointer
    // has to let go of it.
    return MarkdownPasteboardWriter::mimeData(QStringView(string()).mid(selection.loc, selection.len)).release();
}

// HTML is accepted without a look at its structure, which keeps this cheap; insertFromMimeData()
// still decides which flavour is used.
bool NativeTextView::canInsertFromMimeData(const QMimeData* source) const {
    if (!source) return false;
    if (PasteboardImageReader::canPasteImage(*source) || pastedTextFileReadable(*source)) return true;
    if (hasPlainText(*source) || source->hasHtml()) return true;
    return source->hasFormat(QString::fromLatin1(MarkdownPasteboardWriter::markdownType));
}

void NativeTextView::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    // The host is asked before any text flavour. No embed or an empty one means the source is not
    // handled as a picture, and the paste goes on with text.
    if (onPasteImage) {
        if (const std::optional<QString> embed = onPasteImage(source); embed && !embed->isEmpty()) {
            insertBlockEmbed(*embed);
            return;
        }
    }
    // Each flavour from here on returns only when something is left after cleaning, so a flavour
    // that is present but blank falls through to the next.
    if (source->hasFormat(QString::fromLatin1(MarkdownPasteboardWriter::markdownType))) {
        const QString raw =
            QString::fromUtf8(source->data(QString::fromLatin1(MarkdownPasteboardWriter::markdownType)));
        if (const QString cleaned = sanitizePastedText(raw); !cleaned.isEmpty()) {
            insertPreservingBlockquote(cleaned);
            return;
        }
    }
    if (source->hasHtml()) {
        const QString html = source->html();
        // Many programs wrap ordinary text in HTML. Without real structure the plain flavour is
        // the better source, so the conversion is skipped.
        if (htmlHasBlockStructure(html)) {
            if (const std::optional<QString> markdown = HTMLToMarkdownConverter::markdown(html)) {
                if (const QString cleaned = sanitizePastedText(*markdown); !cleaned.isEmpty()) {
                    insertPreservingBlockquote(cleaned);
                    return;
                }
            }
        }
    }
    // Left empty when the text merely repeats file URLs; otherwise their paths would be pasted and
    // the copied file never read.
    const QString plain = hasPlainText(*source) ? source->text() : QString();
    if (const QString cleaned = sanitizePastedText(plain); !cleaned.isEmpty()) {
        insertPreservingBlockquote(cleaned);
        return;
    }
    if (const std::optional<QString> file = textFromPastedFileURL(*source)) {
        if (const QString cleaned = sanitizePastedText(*file); !cleaned.isEmpty()) {
            insertPreservingBlockquote(cleaned);
            return;
        }
    }
    // The plain paste: what is left is white space, pasted as it is.
    if (!plain.isEmpty()) insertPasted(plain, selectedRange());
}

QString NativeTextView::sanitizePastedText(const QString& text) {
    static const QRegularExpression bullet(QStringLiteral("^([ \\t]*)[\u2022\u2023\u25E6\u00B7][ \\t]+"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression blankRun(QStringLiteral("\\n{3,}"));
    QString out = text;
    out.replace(bullet, QStringLiteral("\\1- "));
    out.replace(blankRun, QStringLiteral("\n\n"));
    return out.trimmed();
}

// True for a single block tag, or for two paragraphs together with an inline tag.
// "<p>a</p><p>b</p>" fails, while "<p>a</p><p><b>b</b></p>" passes.
bool NativeTextView::htmlHasBlockStructure(QStringView html) {
    for (const char* tag : blockTags)
        if (openingTagCount(html, QLatin1String(tag), 1) >= 1) return true;
    if (openingTagCount(html, QLatin1String("p"), 2) < 2) return false;
    for (const char* tag : inlineTags)
        if (openingTagCount(html, QLatin1String(tag), 1) >= 1) return true;
    return false;
}

// Counts opening tags whatever their case and stops once stopAfter is reached, so a long page is
// not read to its end for a yes or no.
int64_t NativeTextView::openingTagCount(QStringView html, QLatin1String tag, int64_t stopAfter) {
    const QString needle = QStringLiteral("<") + tag;
    int64_t count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = html.indexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0) break;
        from = at + 1;
        const qsizetype after = at + needle.size();
        if (after >= html.size()) break;
        const QChar c = html[after];
        // The name must end here: without this test "<b" would also be found in "<blockquote" and
        // "<s" in "<span".
        if (c == u'>' || c == u'/' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (++count >= stopAfter) return count;
        }
    }
    return count;
}

bool NativeTextView::pastedTextFileReadable(const QMimeData& source) {
    if (!source.hasUrls()) return false;
    for (const QUrl& url : source.urls()) {
        if (!pastableName(url)) continue;
        const auto file = tarnwick::base::openRegularFile(QFile::encodeName(url.toLocalFile()).toStdString());
        // The size comes from the opened file, so nothing is read merely to find out whether a
        // paste is possible.
        if (file && file->status.st_size <= NativeTextView::maxPastedFileBytes) return true;
    }
    return false;
}

std::optional<QString> NativeTextView::textFromPastedFileURL(const QMimeData& source) {
    if (!source.hasUrls()) return std::nullopt;
    for (const QUrl& url : source.urls()) {
        if (!pastableName(url)) continue;
        // A FIFO must not hang the editor, nor a large file fill it.
        const auto data = tarnwick::base::readWholeFile(QFile::encodeName(url.toLocalFile()).toStdString(),
                                                        static_cast<std::uint64_t>(NativeTextView::maxPastedFileBytes));
        // A file that cannot be read, or is over the limit, gives way to the next URL. The first
        // one that reads ends the search, and later files are not joined to it.
        if (!data) continue;
        return decodeText(QByteArray(data->data(), static_cast<qsizetype>(data->size())));
    }
    return std::nullopt;
}

// Gives the embed a line of its own, adding a break only where a neighbour outside the selection
// is not one already. In "ab" with the caret at 1, an embed X gives "a\nX\nb"; in an empty
// document it goes in as it is.
void NativeTextView::insertBlockEmbed(const QString& embed) {
    const Range selection = selectedRange();
    const QString text = string();
    QString block = embed;
    if (selection.loc > 0 && text[selection.loc - 1] != u'\n') block.prepend(u'\n');
    if (selection.end() < text.size() && text[selection.end()] != u'\n') block.append(u'\n');
    insertPasted(block, selection);
}

void NativeTextView::insertPreservingBlockquote(const QString& text) {
    const Range selection = selectedRange();
    QString adapted = MarkdownLists::blockquoteContinuedPaste(text, selection.loc, string());
    // Without a closing line break, text after the caret would run on in the table's last row.
    if (endsInTableRow(adapted)) adapted.append(u'\n');
    insertPasted(adapted, selection);
}

void NativeTextView::insertPasted(const QString& text, Range replacementRange) {
    EditorUndoManager* undo = delegate ? delegate->undoManager(this) : nullptr;
    // Broken before and after, so the paste merges neither with the typing before it nor with what
    // follows. The group opened below has to be closed on the same manager.
    breakUndoCoalescing();
    if (undo) undo->beginUndoGrouping(tr("Paste"));
    perform(replacementRange, text, true);
    if (undo) undo->endUndoGrouping();
    breakUndoCoalescing();
}

// "| a |" counts, with or without blanks around it. "||" is too short, and text that ends in a
// line break needs no further one.
bool NativeTextView::endsInTableRow(QStringView text) {
    if (text.endsWith(u'\n')) return false;
    const qsizetype lineStart = text.lastIndexOf(u'\n') + 1;
    QStringView last = text.mid(lineStart);
    while (!last.isEmpty() && (last.front() == u' ' || last.front() == u'\t')) last = last.mid(1);
    while (!last.isEmpty() && (last.back() == u' ' || last.back() == u'\t')) last.chop(1);
    return last.size() > 2 && last.front() == u'|' && last.back() == u'|';
}

}  // namespace quillset
