/*
 * Writes property lists with BinaryWriter and reads them back in two ways: with the project's own
 * reader, and with the plistutil tool where it is installed. One table of cases serves both tests,
 * each case pairing a function that drives the writer with the tree and the XML lines expected
 * from it. Further tests cover wrong call orders, invalid UTF-8 and null. The writer is used once
 * per list: values and containers in order, then finish, which returns the bytes or an error.
 */
#include "PlistTestSupport.h"
#include "PropertyList/BinaryWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

using plist::BinaryWriter;
using plisttest::Bytes;
using plisttest::dump;

// An empty tree skips the comparison with the expected dump; the list must still be readable.
struct Case {
    const char* name;
    std::function<void(BinaryWriter&)> write;
    std::string tree;  // our reader's view
    std::vector<std::string> xml;  // lines plistutil's XML must contain, in order
    // plistutil keeps strings as C strings, so a U+0000 does not survive its XML.
    bool sameThroughXml = true;
};

// The marker byte of a string or container holds counts up to 14 itself; from 15 on, a separate
// integer carries the count. These 40 characters need that longer form.
const std::string longText = "a string longer than fourteen characters";

const Case cases[] = {
    {"integers of every width",
     [](BinaryWriter& w) {
         // The values sit on both sides of each width: 255 fits one byte and 256 needs two, 65536
         // needs four and 4294967296 eight. Negative numbers are stored in eight bytes, so -1 and
         // INT64_MIN share one form.
         w.beginArray();
         for (int64_t v : {int64_t(0), int64_t(255), int64_t(256), int64_t(65535), int64_t(65536),
                           int64_t(4294967295), int64_t(4294967296), int64_t(-1), INT64_MIN, INT64_MAX})
             w.integer(v);
         w.end();
     },
     "[0,255,256,65535,65536,4294967295,4294967296,-1,-9223372036854775808,9223372036854775807]",
     {"<integer>0</integer>", "<integer>255</integer>", "<integer>256</integer>", "<integer>65535</integer>",
      "<integer>65536</integer>", "<integer>4294967295</integer>", "<integer>4294967296</integer>",
      "<integer>-1</integer>", "<integer>-9223372036854775808</integer>", "<integer>9223372036854775807</integer>"}},
    {"strings ascii, unicode and long",
     [](BinaryWriter& w) {
         w.beginArray();
         w.string("");
         w.string("plain");
         w.string(longText);
         // Not ASCII, so it is stored as UTF-16. The last two code points lie above U+FFFF and
         // take a surrogate pair each, which makes the stored count larger than the number of
         // characters.
         w.string("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
         w.end();
     },
     "[\"\",\"plain\",\"" + longText + "\",\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\"]",
     {"<string></string>", "<string>plain</string>", "<string>" + longText + "</string>",
      "<string>gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd</string>"}},
    // An empty terminal cell is the one-character string U+0000.
    {"string holding U+0000",
     [](BinaryWriter& w) { w.beginArray(), w.string(std::string(1, '\0')), w.string("x"), w.end(); },
     "[\"" + std::string(1, '\0') + "\",\"x\"]", {"<string>x</string>"}, false},
    {"nested dictionaries with repeated keys",
     [](BinaryWriter& w) {
         w.beginDictionary();
         w.key("version");
         w.integer(1);
         w.key("lines");
         w.beginArray();
         for (int i = 0; i < 3; ++i) {
             w.beginDictionary();
             w.key("wrapped");
             w.boolean(i == 1);
             w.key("cells");
             // The first end closes the empty cells array, the second the line's dictionary. end
             // does not name what it closes, so each one must match the latest open container.
             w.beginArray();
             w.end();
             w.end();
         }
         w.end();
         w.key("empty");
         w.beginDictionary();
         w.end();
         w.end();
     },
     "{version:1,lines:[{wrapped:false,cells:[]},{wrapped:true,cells:[]},{wrapped:false,cells:[]}],empty:{}}",
     {"<key>version</key>", "<integer>1</integer>", "<key>lines</key>", "<key>wrapped</key>", "<false/>",
      "<key>wrapped</key>", "<true/>", "<key>empty</key>"}},
    {"reals and data",
     [](BinaryWriter& w) {
         w.beginArray();
         // Both reals are exact in binary, so their printed text can be compared without rounding.
         w.real(1.5);
         w.real(-0.25);
         const uint8_t bytes[] = {0, 1, 2, 0xff};
         w.data(bytes);
         w.end();
     },
     "[1.5,-0.25,<000102ff>]", {"<real>1.5", "<real>-0.25", "<data>", "AAEC/w==", "</data>"}},
    {"many entries need long counts",
     [](BinaryWriter& w) {
         w.beginArray();
         // 300 entries do not fit a one-byte count, so the array needs a two-byte one.
         for (int i = 0; i < 300; ++i) w.integer(i % 3);
         w.end();
     },
     "", {"<integer>2</integer>"}},
};

Bytes written(const Case& c) {
    BinaryWriter w;
    c.write(w);
    auto bytes = w.finish();
    // EXPECT is used because ASSERT cannot leave a function that returns a value. A failed write
    // returns no bytes, and the caller's read then fails as well.
    EXPECT_TRUE(bytes) << bytes.error().detail;
    return bytes ? *bytes : Bytes{};
}

TEST(BinaryWriter, ReadsBackThroughOurReader) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = written(c);
        auto doc = plist::read(bytes);
        ASSERT_TRUE(doc) << doc.error().detail;
        if (!c.tree.empty()) {
            EXPECT_EQ(dump(doc->root()), c.tree);
        }
    }
}

TEST(BinaryWriter, PlistutilReadsWhatWeWrite) {
    if (!plisttest::havePlistutil()) GTEST_SKIP() << "plistutil not installed (package libplist-utils)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = written(c);
        auto xml = plisttest::plistutil(bytes, "xml");
        ASSERT_TRUE(xml) << "plistutil refused our list";
        const std::string text(xml->begin(), xml->end());
        size_t at = 0;
        for (const std::string& line : c.xml) {
            const size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing " << line << " in\n" << text;
            // Continuing after the last match enforces the order and makes repeated lines count
            // separately: the two wrapped keys must be found at different places, with false and
            // then true behind them.
            at = found + line.size();
        }
        if (!c.sameThroughXml) continue;
        // plistutil's XML read back by our XML reader matches our binary reading.
        auto fromXml = plist::read(*xml);
        ASSERT_TRUE(fromXml) << fromXml.error().detail;
        // This also compares the contents of the 300-entry case, which has no expected tree.
        EXPECT_EQ(dump(fromXml->root()), dump(plist::read(bytes)->root()));
    }
}

// The calls themselves report nothing here; the writer has to remember a mistake until finish. In
// "end too many" the list is already complete when the extra end comes, and finish must still
// refuse it.
TEST(BinaryWriter, RefusesMisuse) {
    struct Misuse {
        const char* name;
        std::function<void(BinaryWriter&)> write;
    };
    const Misuse misuses[] = {
        {"nothing written", [](BinaryWriter&) {}},
        {"two top-level values", [](BinaryWriter& w) { w.integer(1), w.integer(2); }},
        {"value without key", [](BinaryWriter& w) { w.beginDictionary(), w.integer(1), w.end(); }},
        {"key without value", [](BinaryWriter& w) { w.beginDictionary(), w.key("a"), w.end(); }},
        {"key in an array", [](BinaryWriter& w) { w.beginArray(), w.key("a"), w.integer(1), w.end(); }},
        {"unclosed", [](BinaryWriter& w) { w.beginArray(), w.integer(1); }},
        {"end too many", [](BinaryWriter& w) { w.beginArray(), w.end(), w.end(); }},
    };
    for (const Misuse& m : misuses) {
        SCOPED_TRACE(m.name);
        BinaryWriter w;
        m.write(w);
        auto bytes = w.finish();
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().code, plist::writerMisuse);
    }
}

// Invalid UTF-8 is written as U+FFFD rather than failing the list.
TEST(BinaryWriter, ReplacesInvalidUtf8) {
    BinaryWriter w;
    // The literal is split because b and c are hex digits and would otherwise be read as part of
    // the escapes. Each bad byte becomes its own U+FFFD: one for ff, two for the cut-off e2 82,
    // and three for ed a0 80, an encoded surrogate.
    w.string("a\xff" "b\xe2\x82" "c\xed\xa0\x80");
    auto doc = plist::read(*w.finish());
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc->root().string(), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd" "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace

namespace {

// The format's null marker; plistutil cannot read it, so only our reader checks it.
TEST(BinaryWriter, WritesNull) {
    plist::BinaryWriter w;
    w.beginArray();
    w.null();
    w.boolean(true);
    w.end();
    auto doc = plist::read(*w.finish());
    ASSERT_TRUE(doc);
    EXPECT_EQ(plisttest::dump(doc->root()), "[null,true]");
}

}  // namespace
