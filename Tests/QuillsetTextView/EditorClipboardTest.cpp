// Copy and paste through the editor: the flavour order of a paste, the
// cleaning of pasted text, the HTML block test, table rows, picture embeds,
// pasted text files (only regular files within the limit), one undo a paste.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "EditorFixture.h"
#include "Quillset/Pasteboard/MarkdownPasteboardWriter.h"

namespace quillset::test {
namespace {

// The clipboard takes ownership of mime, so a caller allocates a new object for each paste and
// must not delete it. Draining before the return lets a test compare host.text straight away.
void pasteMime(Host& host, QMimeData* mime) {
    QApplication::clipboard()->setMimeData(mime);
    host.view()->paste();
    Host::drain();
}

// The result has no owner until it is handed to the clipboard, which pasteMime does.
QMimeData* plainMime(const QString& text) {
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

// A bullet sign followed by a space or tab becomes "- ", and indentation inside the text stays.
// Four line breaks in a row shrink to two, which is one blank line, and white space around the
// whole text goes.
TEST(EditorPaste, CleaningOfPastedText) {
    const struct {
        const char* pasted;
        const char* cleaned;
    } cases[] = {
        {"\u2022 one\n\u2022 two", "- one\n- two"},
        {"  \u25E6\titem", "- item"},  // the outer trim takes the first line's indentation
        {"a\n  \u25E6 b", "a\n  - b"},
        {"a\n\n\n\nb", "a\n\nb"},
        {"\n\n x \n\n", "x"},
        {"\u2022x", "\u2022x"},  // no space after the bullet: not a list item
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeTextView::sanitizePastedText(QString::fromUtf8(c.pasted)), QString::fromUtf8(c.cleaned))
            << c.pasted;
}

// A list or list item tag is enough, in either letter case and even unclosed. Paragraphs count
// only together with inline markup and only from two on: one paragraph with bold is false, two
// with an em are true. A line break tag or a span alone gives no structure.
TEST(EditorPaste, HtmlBlockStructure) {
    const struct {
        const char* html;
        bool block;
    } cases[] = {
        {"<p>one <b>bold</b></p>", false},
        {"<p>a</p><p><em>b</em></p>", true},
        {"<li>x</li>", true},
        {"<UL><LI>x", true},
        {"a<br>b", false},
        {"<span>x</span>", false},
        {"<pre>x</pre><p>y</p>", true},
        {"<p>a</p><p>b</p>", false},  // two paragraphs but nothing inline
        {"text <ul", false},          // an opening tag at the very end
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeTextView::htmlHasBlockStructure(QString::fromUtf8(c.html)), c.block) << c.html;
    // The paragraph search does not count "<pre", the bold one not "<br".
    EXPECT_EQ(NativeTextView::openingTagCount(u"<pre><p>x<p/>", QLatin1String("p"), 5), 2);
    // A space may end the tag name, so "<b >" is the one hit.
    EXPECT_EQ(NativeTextView::openingTagCount(u"<br><b >", QLatin1String("b"), 5), 1);
}

// The last line decides. With white space trimmed it must begin and end with a pipe and hold
// something between the two, so "||" fails; a line break after the row leaves an empty last line,
// which is no row either.
TEST(EditorPaste, TableRowEnds) {
    EXPECT_TRUE(NativeTextView::endsInTableRow(u"| a | b |"));
    EXPECT_TRUE(NativeTextView::endsInTableRow(u"x\n  |a|\t"));
    EXPECT_FALSE(NativeTextView::endsInTableRow(u"| a | b |\n"));
    EXPECT_FALSE(NativeTextView::endsInTableRow(u"|a"));
    EXPECT_FALSE(NativeTextView::endsInTableRow(u"||"));
}

TEST(EditorPaste, FlavourOrderAndOneUndoStep) {
    Host host(QStringLiteral("start "));
    host.select(6);
    // Raw markdown beats HTML and plain text.
    auto* mime = new QMimeData;
    // The three flavours carry different texts, so the result shows which one was taken.
    mime->setData(QString::fromLatin1(MarkdownPasteboardWriter::markdownType), QByteArrayLiteral("**raw**"));
    mime->setHtml(QStringLiteral("<ul><li>html</li></ul>"));
    mime->setText(QStringLiteral("plain"));
    pasteMime(host, mime);
    EXPECT_EQ(host.text, QStringLiteral("start **raw**"));
    // HTML with block structure beats plain text.
    host.select(host.display().size());
    mime = new QMimeData;
    mime->setHtml(QStringLiteral("<ul><li>a</li><li>b</li></ul>"));
    mime->setText(QStringLiteral("a b"));
    // Starts a new line first, so that the pasted list does not continue the line holding **raw**.
    host.key(Qt::Key_Return);
    pasteMime(host, mime);
    EXPECT_TRUE(host.text.endsWith(QStringLiteral("- a\n- b"))) << host.text.toStdString();
    // HTML without it falls through to the plain text.
    host.text = QString();
    // The text was changed on the host's side; the render carries it into the view before the next
    // paste.
    host.render();
    Host::drain();
    mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p>one <b>two</b></p>"));
    mime->setText(QStringLiteral("one two"));
    pasteMime(host, mime);
    EXPECT_EQ(host.text, QStringLiteral("one two"));
    // A last table row gets its line end; one undo takes the whole paste back.
    host.text = QStringLiteral("x");
    host.render();
    Host::drain();
    host.select(1);
    // Typing just before the paste checks that the two do not merge into one undo step: after the
    // undo " y" must still be there.
    host.type(QStringLiteral(" y"));
    pasteMime(host, plainMime(QStringLiteral("\n| a |\n|---|\n| 1 |")));
    // The line break at the start of the pasted text falls to the outer trim, so the row joins "x
    // y" directly. The one at the end is added, because the pasted text ends in a table row.
    EXPECT_EQ(host.text, QStringLiteral("x y| a |\n|---|\n| 1 |\n"));
    EXPECT_EQ(host.coordinator().undoManager(host.view())->undoActionName(), QStringLiteral("Paste"));
    host.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.text, QStringLiteral("x y"));
}

// A line break is added only on a side where text touches the caret. In "a\nb" with the caret at 2
// a break already stands before it, so just the one after the embed is new; an empty text gets
// none.
TEST(EditorPaste, PictureEmbedsGoOnLinesOfTheirOwn) {
    const struct {
        const char* text;
        int caret;
        const char* result;
    } cases[] = {
        {"ab", 1, "a\n![[pasted]]\nb"},
        {"a\nb", 2, "a\n![[pasted]]\nb"},
        {"", 0, "![[pasted]]"},
        {"ab", 2, "ab\n![[pasted]]"},
    };
    for (const auto& c : cases) {
        Host host(QString::fromUtf8(c.text));
        // Receives the pasted data and returns the markup to insert; nullopt says there is no
        // picture in it.
        host.view()->onPasteImage = [](const QMimeData* mime) -> std::optional<QString> {
            if (!mime->hasImage()) return std::nullopt;
            return QStringLiteral("![[pasted]]");
        };
        host.select(c.caret);
        auto* mime = new QMimeData;
        mime->setImageData(QImage(2, 2, QImage::Format_RGB32));
        pasteMime(host, mime);
        EXPECT_EQ(host.text, QString::fromUtf8(c.result)) << c.text << " at " << c.caret;
    }
}

TEST(EditorPaste, TextFilesAreReadOnlyWhenRegularAndSmall) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file closes when f goes out of scope, so its bytes are written by the time the
        // caller has the path.
        return dir.filePath(name);
    };
    // The suffix in capitals checks that its letter case does not matter.
    const QString notes = write(QStringLiteral("notes.MD"), QByteArrayLiteral("# Notes\n\nbody"));
    // A lone E9 byte begins a UTF-8 sequence that never completes, so decoding as UTF-8 fails;
    // read as Latin-1 it is é.
    const QString latin = write(QStringLiteral("latin.txt"), QByteArray("caf\xE9", 4));
    const QString picture = write(QStringLiteral("picture.png"), QByteArrayLiteral("not text"));
    // One byte over the limit, the smallest size that must be refused.
    const QString big = write(QStringLiteral("big.txt"), QByteArray(NativeTextView::maxPastedFileBytes + 1, 'a'));
    const QString fifo = dir.filePath(QStringLiteral("x.md"));
    // Nothing writes to this FIFO, so a blocking open or read would hang the test. Its .md name
    // gets it past a check of the suffix, which leaves the file type as the reason to skip it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto urls = [](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> list;
        for (const QString& p : paths) list.push_back(QUrl::fromLocalFile(p));
        mime.setUrls(list);
        return NativeTextView::textFromPastedFileURL(mime);
    };
    EXPECT_EQ(urls({notes}), QStringLiteral("# Notes\n\nbody"));
    EXPECT_EQ(urls({latin}), QStringLiteral("caf\u00E9"));  // not UTF-8
    // A FIFO returns at once and the next file is taken; too big or not text: nothing.
    EXPECT_EQ(urls({fifo, picture, big, notes}), QStringLiteral("# Notes\n\nbody"));
    EXPECT_EQ(urls({fifo, big, picture}), std::nullopt);

    Host host{QString()};
    auto* mime = new QMimeData;
    // Takes the same path through the view: a usable file behind the FIFO makes the clipboard
    // pasteable, while further down the FIFO alone does not.
    mime->setUrls({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(notes)});
    QApplication::clipboard()->setMimeData(mime);
    EXPECT_TRUE(host.view()->canPaste());
    host.view()->paste();
    Host::drain();
    EXPECT_EQ(host.text, QStringLiteral("# Notes\n\nbody")) << host.text.toStdString();
    mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(fifo)});
    QApplication::clipboard()->setMimeData(mime);
    const QMimeData* offered = QApplication::clipboard()->mimeData();
    EXPECT_FALSE(host.view()->canPaste()) << offered->formats().join(u',').toStdString();
}

TEST(EditorPaste, ReadOnlyIgnoresAndCopyWritesEveryFlavour) {
    Host host(QStringLiteral("**bold** tail"));
    host.select(0, 8);
    host.view()->copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->data(QString::fromLatin1(MarkdownPasteboardWriter::markdownType)), QByteArrayLiteral("**bold**"));
    EXPECT_EQ(copied->text(), QStringLiteral("**bold**"));
    EXPECT_TRUE(copied->hasHtml());
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("text/rtf")));
    host.view()->setReadOnly(true);
    // The clipboard still holds "**bold**" from the copy above, so a paste that got through would
    // append it at 13, the end of the text.
    host.select(13);
    host.view()->paste();
    Host::drain();
    EXPECT_EQ(host.text, QStringLiteral("**bold** tail"));
}

}  // namespace
}  // namespace quillset::test
