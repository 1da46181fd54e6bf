/*
 * Feeds hand-built binary lists, plistutil output and XML text to the property-list readers and
 * compares what comes back with an expected dump or error code. The binary cases go through
 * assemble, which wraps encoded objects in a header, offset table and trailer, so a case can
 * falsify one trailer field and leave the rest consistent. Two builders on top of it make short
 * lists that expand to very large trees, for the limits. A last test checks how accessors answer
 * for the wrong kind or a missing entry.
 */
#include "PlistTestSupport.h"
#include "PropertyList/Document.h"

#include <gtest/gtest.h>

namespace {

using plisttest::Bytes;
using plisttest::dump;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Lays out a binary list from encoded objects with one-byte references.
Bytes assemble(const std::vector<Bytes>& objects, uint64_t top = 0, uint8_t refSize = 1, uint8_t offsetSize = 1,
               uint64_t count = UINT64_MAX) {
    // The header takes 8 bytes, so the first object starts at offset 8. With the single object
    // {0x10, 0x2a} the table begins at 10 and holds the one byte 0x08, and the 32-byte trailer
    // ends the list at 43 bytes.
    Bytes out = bytes("bplist00");
    std::vector<uint64_t> offsets;
    for (const Bytes& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    const uint64_t table = out.size();
    // Offsets are written high byte first. The i < 8 test matters when offsetSize is 9, as in a
    // refusal case below: shifting a 64-bit value by 64 is undefined, so the extra leading byte is
    // written as zero.
    for (uint64_t off : offsets)
        for (int i = offsetSize; i-- > 0;) out.push_back(i < 8 ? uint8_t(off >> (8 * i)) : 0);
    // The trailer is six zero bytes, the two sizes and three 8-byte numbers, 32 bytes in all. Its
    // order is fixed by the format, and readers find it by counting back from the end.
    out.insert(out.end(), 6, 0);
    out.push_back(offsetSize);
    out.push_back(refSize);
    auto be64 = [&](uint64_t v) {
        for (int i = 8; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
    };
    // UINT64_MAX means the real object count. Another value is written as given, so a list can
    // claim 1000 objects while holding one.
    be64(count == UINT64_MAX ? objects.size() : count);
    be64(top);
    be64(table);
    return out;
}

// A chain of `levels` arrays, each holding `width` references to the next.
Bytes chain(int levels, int width) {
    // Array i refers to object i + 1, and the last array to the final true value. The width sits
    // in the marker's low four bits, so it must stay below 15. Offsets are one byte, so 8 + levels
    // * (width + 1), where the last object starts, must stay below 256; chain(100, 1) puts it at
    // 208. The tree doubles per level when width is 2: chain(40, 2) has 41 objects but expands to
    // 2^41 - 1 values.
    std::vector<Bytes> objects;
    for (int i = 0; i < levels; ++i) {
        Bytes a = {uint8_t(0xa0 | width)};
        for (int k = 0; k < width; ++k) a.push_back(uint8_t(i + 1));
        objects.push_back(a);
    }
    objects.push_back({0x09});
    return assemble(objects);
}

// An array of `uses` two-byte references to one string of `length` bytes.
Bytes sharedString(uint32_t length, uint16_t uses) {
    // Both counts use the long form: low bits 0xf, then an integer object, 0x11 for two bytes or
    // 0x12 for four. With length 65536 and 20000 uses, a list of about 105 kB stands for
    // 1310720000 bytes of text.
    Bytes array = {0xaf, 0x11, uint8_t(uses >> 8), uint8_t(uses)};
    for (uint16_t i = 0; i < uses; ++i) array.insert(array.end(), {0x00, 0x01});
    Bytes text = {0x5f, 0x12, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    text.insert(text.end(), length, 'a');
    return assemble({array, text}, 0, 2, 4);
}

TEST(BinaryReader, ReadsHandBuiltLists) {
    struct Case {
        const char* name;
        Bytes list;
        std::string tree;
    };
    // The high half of a marker byte gives the type and the low half a count or size. So 0xd2 is a
    // dictionary of two entries, with key references 1 and 2 followed by value references 3 and 4.
    // Integer sizes are powers of two: 0x13 has 2^3 = 8 bytes and 0x14 has 16. In the surrogate
    // case d83d dc4d combines to U+1F44D, which is four bytes in UTF-8.
    const Case cases[] = {
        {"scalar root", assemble({{0x10, 0x2a}}), "42"},
        {"shared leaf used twice", assemble({{0xa2, 1, 1}, {0x51, 'x'}}), "[\"x\",\"x\"]"},
        {"dictionary keys then values", assemble({{0xd2, 1, 2, 3, 4}, {0x51, 'a'}, {0x51, 'b'}, {0x08}, {0x00}}),
         "{a:false,b:null}"},
        {"utf-16 string with a surrogate pair", assemble({{0x63, 0x00, 'h', 0xd8, 0x3d, 0xdc, 0x4d}}),
         "\"h\xf0\x9f\x91\x8d\""},
        {"lone surrogate becomes U+FFFD", assemble({{0x61, 0xdc, 0x00}}), "\"\xef\xbf\xbd\""},
        {"count in a following integer", assemble({{0x5f, 0x10, 0x02, 'h', 'i'}}), "\"hi\""},
        {"negative eight-byte integer", assemble({{0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}}), "-2"},
        {"sixteen-byte integer holding an unsigned value",
         assemble({{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}), "big"},
        {"four-byte real", assemble({{0x22, 0x3f, 0xc0, 0x00, 0x00}}), "1.5"},
        {"two-byte references and offsets", assemble({{0xa1, 0x00, 0x01}, {0x10, 0x07}}, 0, 2, 2), "[7]"},
        {"top object other than the first", assemble({{0x10, 0x01}, {0xa1, 0x00}}, 1), "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plist::readBinary(c.list);
        ASSERT_TRUE(doc) << doc.error().detail;
        EXPECT_EQ(dump(doc->root()), c.tree);
    }
}

TEST(BinaryReader, RefusesHostileLists) {
    Bytes valid = assemble({{0xa2, 1, 1}, {0x51, 'x'}});
    struct Case {
        const char* name;
        Bytes list;
        int code;
    };
    // The code matters as much as the refusal: damage must report malformed, while a well-formed
    // list that is merely too large must report limitExceeded. A cycle counts as damage, although
    // following it would also run into the depth limit. The sixteen-byte integer here has a 1 in
    // its upper half, so it is 2^64 or more, unlike the accepted one above. Marker 0x5e promises
    // 14 characters where one is present.
    const Case cases[] = {
        {"array containing itself", assemble({{0xa1, 0}}), plist::malformed},
        {"two arrays containing each other", assemble({{0xa1, 1}, {0xa1, 0}}), plist::malformed},
        {"shared references multiplying the tree", chain(40, 2), plist::limitExceeded},
        {"one string shared past the byte limit", sharedString(64 << 10, 20000), plist::limitExceeded},
        {"nesting past the depth limit", chain(100, 1), plist::limitExceeded},
        {"reference past the object count", assemble({{0xa1, 5}}), plist::malformed},
        {"top object past the object count", assemble({{0x08}}, 3), plist::malformed},
        {"object count past the offset table", assemble({{0x08}}, 0, 1, 1, 1000), plist::malformed},
        {"reference size zero", assemble({{0x08}}, 0, 0, 1), plist::malformed},
        {"offset size nine", assemble({{0x08}}, 0, 1, 9), plist::malformed},
        {"string longer than the objects", assemble({{0x5e, 'a'}}), plist::malformed},
        {"dictionary key not a string", assemble({{0xd1, 1, 1}, {0x10, 0x01}}), plist::malformed},
        {"non-ascii byte in an ascii string", assemble({{0x51, 0xe9}}), plist::malformed},
        {"integer wider than 64 bits", assemble({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}),
         plist::malformed},
        {"set", assemble({{0xc1, 0x01}, {0x08}}), plist::malformed},
        {"missing header", Bytes(valid.begin() + 1, valid.end()), plist::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plist::read(c.list);
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().code, c.code) << doc.error().detail;
    }
    // The valid list is 47 bytes long: 8 header, 5 object, 2 table and 32 trailer bytes. Each
    // shorter prefix, the empty one included, has to be refused.
    for (size_t n = 0; n < valid.size(); ++n) {
        auto doc = plist::readBinary(std::span(valid).first(n));
        EXPECT_FALSE(doc) << "prefix of " << n << " bytes read";
    }
}

TEST(BinaryReader, LimitsAreTheCallersToSet) {
    const Bytes list = chain(10, 2);  // ten nested arrays, 2^11 - 1 values once expanded
    // The limits are inclusive, and each is tried on both sides. Values count once per use, so the
    // 11 objects here cost 1 + 2 + 4 + ... + 1024 = 2047 nodes. The depth limit of 10 admits ten
    // nested arrays with a plain value inside the innermost.
    EXPECT_TRUE(plist::readBinary(list, {.maxNodes = 2047, .maxDepth = 10}));
    EXPECT_FALSE(plist::readBinary(list, {.maxNodes = 2046, .maxDepth = 10}));
    EXPECT_FALSE(plist::readBinary(list, {.maxNodes = 2047, .maxDepth = 9}));
    // Bytes count at every use of a shared string.
    const Bytes shared = sharedString(100, 30);
    // Thirty uses of a 100-byte string cost 3000, though the list stores the text once.
    EXPECT_TRUE(plist::readBinary(shared, {.maxBytes = 3000}));
    auto over = plist::readBinary(shared, {.maxBytes = 2999});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, plist::limitExceeded);
    // UTF-16 text counts as the UTF-8 it may become.
    const Bytes wide = assemble({{0xa2, 1, 1}, {0x62, 0x00, 'h', 0x00, 'i'}});
    // Each UTF-16 unit is charged three bytes, the most it can need in UTF-8: 2 uses * 2 units * 3
    // = 12, even though "hi" itself would take two bytes a use.
    EXPECT_TRUE(plist::readBinary(wide, {.maxBytes = 12}));
    EXPECT_FALSE(plist::readBinary(wide, {.maxBytes = 11}));
}

// Lists written by plistutil (from XML we give it) read as their XML says.
TEST(BinaryReader, ReadsPlistutilOutput) {
    if (!plisttest::havePlistutil()) GTEST_SKIP() << "plistutil not installed (package libplist-utils)";
    struct Case {
        const char* name;
        std::string body;
        std::string tree;
    };
    // Dates count seconds from the start of 2001 in UTC, so the second of January is one day,
    // 86400.
    const Case cases[] = {
        {"record with nested lists",
         "<dict><key>version</key><integer>1</integer><key>cols</key><integer>80</integer>"
         "<key>normal</key><dict><key>lines</key><array><dict><key>wrapped</key><false/>"
         "<key>renderMode</key><dict><key>single</key><dict/></dict></dict></array></dict></dict>",
         "{version:1,cols:80,normal:{lines:[{wrapped:false,renderMode:{single:{}}}]}}"},
        {"repeated strings and numbers are shared by plistutil",
         "<array><string>same</string><string>same</string><integer>7</integer><integer>7</integer></array>",
         "[\"same\",\"same\",7,7]"},
        {"integers, reals and unicode",
         "<array><integer>-5</integer><integer>70000</integer><integer>5000000000</integer><real>0.5</real>"
         "<string>caf\xc3\xa9 \xe2\x9c\x93</string><true/></array>",
         "[-5,70000,5000000000,0.5,\"caf\xc3\xa9 \xe2\x9c\x93\",true]"},
        {"data and date", "<array><data>AAEC/w==</data><date>2001-01-02T00:00:00Z</date></array>",
         "[<000102ff>,date(86400)]"},
        {"many entries", [] {
             // Forty entries exceed the 14 that a marker's low four bits can state, so the array's
             // count has to come from a separate integer.
             std::string s = "<array>";
             for (int i = 0; i < 40; ++i) s += "<integer>" + std::to_string(i * 1000) + "</integer>";
             return s + "</array>";
         }(),
         [] {
             std::string s = "[";
             for (int i = 0; i < 40; ++i) s += (i ? "," : "") + std::to_string(i * 1000);
             return s + "]";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + c.body + "</plist>\n";
        auto binary = plisttest::plistutil(bytes(xml), "bin");
        ASSERT_TRUE(binary);
        // The general entry point is used here, so recognising the binary format is tested along
        // with decoding it.
        auto doc = plist::read(*binary);
        ASSERT_TRUE(doc) << doc.error().detail;
        EXPECT_EQ(dump(doc->root()), c.tree);
    }
}

TEST(XmlReader, ReadsValues) {
    struct Case {
        const char* name;
        std::string xml;
        std::string tree;
    };
    // Text, CDATA and what follows a comment join into one string, so the pieces x, <y>& and w
    // give x<y>&w. In the last case a bad sequence yields one U+FFFD per byte, not one per
    // sequence: ed a0 80 encodes a surrogate and gives three, and the cut-off e2 82 gives two. The
    // literal is split before the 4 because a hex escape would otherwise take that digit in.
    const Case cases[] = {
        {"full document",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n"
         "\t<integer>1</integer>\n</dict>\n</plist>\n",
         "{a:1}"},
        {"bare value without plist element", "<array><true/><false/></array>", "[true,false]"},
        {"empty forms", "<plist><array><string/><dict/><array/><data/></array></plist>", "[\"\",{},[],<>]"},
        {"entities and character references",
         "<string>&lt;a&gt; &amp; &quot;q&quot; &apos; &#65;&#x42;&#x1F600;</string>",
         "\"<a> & \"q\" ' AB\xf0\x9f\x98\x80\""},
        {"CDATA and comments", "<!-- c --><string>x<![CDATA[<y>&]]><!-- z -->w</string>", "\"x<y>&w\""},
        {"integer forms", "<array><integer> -42 </integer><integer>0x1F</integer><integer>+3</integer>"
                          "<integer>18446744073709551615</integer></array>",
         "[-42,31,3,big]"},
        {"reals", "<array><real>2.5e3</real><real>-0.125</real></array>", "[2500,-0.125]"},
        {"base64 with line breaks", "<data>\n\tAAEC\n\t/w==\n</data>", "<000102ff>"},
        {"key with an empty name", "<dict><key/><integer>1</integer></dict>", "{:1}"},
        // Found by fuzzing: these bytes reached the tree as they were.
        {"bad UTF-8 becomes U+FFFD, one per bad byte",
         "<dict><key>k\xff</key><string>\xc5\xc7" "4 \xed\xa0\x80 \xe2\x82</string></dict>",
         "{k\xef\xbf\xbd:\"\xef\xbf\xbd\xef\xbf\xbd" "4 \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plist::read(bytes(c.xml));
        ASSERT_TRUE(doc) << doc.error().detail;
        EXPECT_EQ(dump(doc->root()), c.tree);
    }
}

TEST(XmlReader, RefusesMalformedDocuments) {
    std::string deep;
    // None of these arrays is closed. The depth limit must therefore stop the parse before the end
    // of input is reached, or the code would be malformed instead.
    for (int i = 0; i < 200; ++i) deep += "<array>";
    struct Case {
        const char* name;
        std::string xml;
        int code;
    };
    // The integer -9223372036854775809 is one below the smallest int64 and is refused, whereas
    // values above the int64 maximum are accepted up to 2^64 - 1.
    const Case cases[] = {
        {"empty input", "", plist::malformed},
        {"unknown element", "<plist><thing/></plist>", plist::malformed},
        {"unterminated string", "<string>abc", plist::malformed},
        {"value without key", "<dict><integer>1</integer></dict>", plist::malformed},
        {"key without value", "<dict><key>a</key></dict>", plist::malformed},
        {"bad integer", "<integer>12x</integer>", plist::malformed},
        {"integer below int64", "<integer>-9223372036854775809</integer>", plist::malformed},
        {"unknown entity", "<string>&bogus;</string>", plist::malformed},
        {"markup inside a string", "<string>a<b/></string>", plist::malformed},
        {"bad base64", "<data>!!</data>", plist::malformed},
        {"bad date", "<date>yesterday</date>", plist::malformed},
        {"missing plist end", "<plist><true/>", plist::malformed},
        {"two values", "<plist><true/><true/></plist>", plist::malformed},
        {"nesting past the depth limit", deep, plist::limitExceeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = plist::read(bytes(c.xml));
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().code, c.code) << doc.error().detail;
    }
}

TEST(Value, AccessorsRefuseOtherKinds) {
    auto doc = plist::read(bytes("<dict><key>n</key><integer>3</integer><key>s</key><string>t</string>"
                                 "<key>a</key><array><false/></array></dict>"));
    ASSERT_TRUE(doc);
    const plist::Value root = doc->root();
    EXPECT_EQ(root.find("n").integer(), 3);
    EXPECT_FALSE(root.find("n").string());
    EXPECT_FALSE(root.find("s").integer());
    // Comparing with false demands a value that is present and false; EXPECT_FALSE would also pass
    // on an empty optional.
    EXPECT_EQ(root.find("a").at(0).boolean(), false);
    // An index past the end or an unknown key gives a missing value, not an error.
    EXPECT_FALSE(root.find("a").at(1).exists());
    EXPECT_FALSE(root.find("missing").exists());
    EXPECT_EQ(root.find("missing").kind(), plist::Kind::missing);
    // Lookups can be chained without checks: searching inside an integer gives a missing value
    // again, and its size is 0.
    EXPECT_FALSE(root.find("n").find("x").exists());
    EXPECT_EQ(root.find("n").size(), 0u);
    // The dictionary has three entries, so index 9 is out of range and yields an empty key.
    EXPECT_EQ(root.keyAt(9), "");
}

}  // namespace
