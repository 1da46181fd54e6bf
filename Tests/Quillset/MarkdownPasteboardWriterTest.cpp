/*
 * Checks the clipboard flavours produced from one piece of markdown, and the RTF that RTFWriter
 * makes from HTML. The flavours are read back from the QMimeData; archivedHtml unpacks the web
 * archive, a property list, to reach the HTML inside.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QString>

#include "PropertyList/Document.h"
#include "Quillset/Pasteboard/MarkdownPasteboardWriter.h"
#include "Quillset/Pasteboard/RTFWriter.h"

using namespace quillset;

namespace {

// Failures come back as marker strings, because the fatal gtest checks can't be used in a function
// that returns a value. The caller's search then fails and prints the marker.
std::string archivedHtml(const QByteArray& archive) {
    const auto doc = plist::read({reinterpret_cast<const uint8_t*>(archive.constData()), size_t(archive.size())});
    if (!doc) return "<unreadable>";
    const plist::Value res = doc->root().find("WebMainResource");
    EXPECT_EQ(res.find("WebResourceMIMEType").string(), "text/html");
    EXPECT_EQ(res.find("WebResourceTextEncodingName").string(), "UTF-8");
    EXPECT_EQ(res.find("WebResourceURL").string(), "about:blank");
    const auto data = res.find("WebResourceData").data();
    return data ? std::string(data->begin(), data->end()) : "<no data>";
}

TEST(MarkdownPasteboardWriterTest, FlavoursInOrder) {
    const QString md = u"- [x] a\n\n---\n\n| h |\n|---|\n| \u00e9 |\n"_qs;
    const std::unique_ptr<QMimeData> mime = MarkdownPasteboardWriter::mimeData(md);
    // The order is compared too, not just the set of formats.
    EXPECT_EQ(mime->formats(), (QStringList{u"text/plain"_qs, u"dev.quillset.raw-markdown"_qs,
                                            u"com.apple.webarchive"_qs, u"text/html"_qs, u"text/rtf"_qs}));
    EXPECT_EQ(mime->text(), md);
    EXPECT_EQ(QString::fromUtf8(mime->data(u"dev.quillset.raw-markdown"_qs)), md);

    const std::string html = mime->data(u"text/html"_qs).toStdString();
    // Searching backwards from position 0 can match just there, so a result of 0 means that the
    // HTML starts with this text.
    EXPECT_EQ(html.rfind("<html><head><meta charset=\"utf-8\"></head><body><ul>\n<li><input type=\"checkbox\" checked "
                         "disabled> a</li>",
                         0),
              0u)
        << html;
    EXPECT_NE(html.find("<hr>"), std::string::npos);

    // The web archive and the RTF carry the item without its box.
    const std::string archived = archivedHtml(mime->data(u"com.apple.webarchive"_qs));
    EXPECT_NE(archived.find("<li>a</li>"), std::string::npos) << archived;
    const std::string rtf = mime->data(u"text/rtf"_qs).toStdString();
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(rtf.find("checkbox"), std::string::npos);
    std::string rule;
    // RTF writes a character as its decimal UTF-16 unit, followed by a ? for readers without
    // Unicode.
    for (int i = 0; i < 40; ++i) rule += "\\u9472?";
    EXPECT_NE(rtf.find(rule), std::string::npos) << rtf;
    // Forty in a row are found above and forty-one are not, so the rule is exactly forty long.
    EXPECT_EQ(rtf.find(rule + "\\u9472?"), std::string::npos);
    EXPECT_NE(rtf.find("\\cell"), std::string::npos);
    EXPECT_NE(rtf.find("\\u233?"), std::string::npos);
}

TEST(MarkdownPasteboardWriterTest, EmptySelection) {
    const std::unique_ptr<QMimeData> mime = MarkdownPasteboardWriter::mimeData(u""_qs);
    // text() is also empty when there is no text flavour at all, so its presence needs a check of
    // its own.
    EXPECT_TRUE(mime->hasText());
    EXPECT_EQ(mime->text(), u""_qs);
    EXPECT_TRUE(mime->hasFormat(u"dev.quillset.raw-markdown"_qs));
    EXPECT_EQ(mime->data(u"text/html"_qs), "<html><head><meta charset=\"utf-8\"></head><body></body></html>");
}

TEST(MarkdownPasteboardWriterTest, RtfRuns) {
    struct Case {
        const char* name;
        QString html;
        const char* expected;
    } cases[] = {
        {"bold, italic, strike", u"<p><b>b</b><i>i</i><s>s</s></p>"_qs, "{\\b b}{\\i i}{\\strike s}"},
        {"link", u"<p><a href=\"https://x.org/?q=\\&quot;\">t</a></p>"_qs,
         "{\\field{\\*\\fldinst HYPERLINK \"https://x.org/?q=\\\\\"}{\\fldrslt \\ul t}}"},
        {"code block", u"<pre><code>a{b}\n c</code></pre>"_qs, "\\f1 a\\{b\\}"},
        {"inline code", u"<p><code>x</code></p>"_qs, "{\\f1 x}"},
        {"heading", u"<h1>T</h1>"_qs, "\\fs40"},
        {"ordered list", u"<ol><li>one</li><li>two</li></ol>"_qs, "2.\\tab {"},
        {"bullet", u"<ul><li>one</li></ul>"_qs, "\\u8226?\\tab {"},
        {"quote indents", u"<blockquote>q</blockquote>"_qs, "\\li"},
        {"beyond the BMP", u"<p>\U0001F600</p>"_qs, "\\u-10179?\\u-8704?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> rtf = RTFWriter::fromHtml(c.html);
        // Stops before the optional is dereferenced below.
        ASSERT_TRUE(rtf);
        EXPECT_NE(rtf->toStdString().find(c.expected), std::string::npos) << rtf->toStdString();
    }
}

}  // namespace
