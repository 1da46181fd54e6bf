// Kitty payloads: inline data, zlib, formats, and the file and shared-memory
// media in a temporary folder.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "Ansiloom/Images/KittyPayload.h"
#include "ImageTestSupport.h"
#include "Support/TempFolder.h"

namespace ansiloom {
namespace {

using testing::apcG;
using testing::b64;
using testing::ImageTerminal;
using testing::makePng;
using testing::rgba;
using testing::zlibCompressed;
namespace fs = std::filesystem;

// Keeps the control keys and drops the rest of the parse result, so a case can state its keys as
// plain text.
KittyGraphicsControl control(std::string_view keys) { return parseKittyGraphicsControl(keys).control; }

// makePng(1, 1) with the header's size replaced: only the header says so.
std::string pngHeaderOf(std::uint32_t width, std::uint32_t height) {
    // A PNG has its signature in bytes 0 to 7 and the IHDR length and type in bytes 8 to 15, so
    // the width starts at byte 16 and the height at byte 20, both big-endian. A width of 10000
    // (0x2710) is stored as 00 00 27 10. Pixel data and the chunk's checksum stay those of the 1x1
    // image, so the result suits checks that stop at the header.
    std::string png = makePng(1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    return png;
}

// The span borrows the characters, so the string behind the view must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// For raw formats the keys alone fix the byte count, width times height times 4 or 3: 2 x 3 x 4 =
// 24 and 2 x 3 x 3 = 18. A PNG gets the general cap as an upper bound instead. An unknown format,
// an absent or zero side, or a side past the limit yields no bounds.
TEST(KittyPayloadTest, DeclaredFormatAndSizeBoundTheDataBeforeItIsRead) {
    const struct {
        std::string_view keys;
        std::optional<std::int64_t> maxBytes;
        bool exact;
    } cases[] = {
        {"f=32,s=2,v=3", 24, true},
        {"f=24,s=2,v=3", 18, true},
        {"f=32,s=10000,v=10000", 400'000'000, true},
        {"f=100", maxKittyDataBytes, false},
        {"f=100,s=20000,v=20000", maxKittyDataBytes, false},  // a PNG's own header gives its size
        {"f=32,s=20000,v=20000", std::nullopt, false},
        {"f=24,s=0,v=5", std::nullopt, false},
        {"f=32", std::nullopt, false},
        {"f=7,s=1,v=1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto bounds = kittyDataBounds(control(c.keys));
        ASSERT_EQ(bounds.has_value(), c.maxBytes.has_value()) << c.keys;
        // Refused keys have nothing more to compare. The assertion above ends the test on a
        // mismatch, so maxBytes holds a value whenever it is dereferenced below.
        if (!bounds) continue;
        EXPECT_EQ(bounds->maxBytes, *c.maxBytes) << c.keys;
        EXPECT_EQ(bounds->exact, c.exact) << c.keys;
        EXPECT_EQ(bounds->png, !c.exact) << c.keys;
    }
    // The head check refuses just what the bytes already prove. Ten bytes carry the signature but
    // end before the width at byte 16, so they pass for now. The side limit is inclusive: 10000
    // passes, 10001 doesn't.
    const struct {
        const char* name;
        std::string head;
        bool allows;
    } heads[] = {
        {"a whole header", makePng(3, 2), true},
        {"too short to tell", makePng(3, 2).substr(0, 10), true},
        {"no signature", "GIF89a" + std::string(30, '\0'), false},
        {"10000 wide", pngHeaderOf(10000, 1), true},
        {"10001 wide", pngHeaderOf(10001, 1), false},
        {"no height", pngHeaderOf(5, 0), false},
    };
    for (const auto& h : heads) EXPECT_EQ(kittyPngHeadAllows(bytesOf(h.head)), h.allows) << h.name;
}

TEST(KittyPayloadTest, InlineFormatsAndCompression) {
    struct Case {
        std::string_view name;
        std::string keys;
        std::string payload;
        bool decodes;
        std::size_t rgbaBytes;  // 0: PNG or failure
    };
    // Four pixels of three bytes. The cases below use it whole, one byte short and one byte long,
    // since a raw payload must match its declared size exactly; on success it grows to 4 x 4 = 16
    // bytes.
    const std::string rgb12(12, '\x10');
    // Rows that give a size but no f count four bytes per pixel. The compressed rows apply the
    // same exact match to the inflated data: 16 bytes inflated for a declared 1x1 image (4 bytes)
    // fail, and so do 4 bytes for a declared 2x2 image (16 bytes).
    const Case cases[] = {
        {"rgb gains alpha", "f=24,s=2,v=2", b64(rgb12), true, 16},
        {"rgb one byte short", "f=24,s=2,v=2", b64(rgb12.substr(1)), false, 0},
        {"rgb one byte long", "f=24,s=2,v=2", b64(rgb12 + "x"), false, 0},
        {"rgba width 0", "s=0,v=1", b64(rgba(1, 1)), false, 0},
        {"rgba height 10001", "s=1,v=10001", b64(rgba(1, 1)), false, 0},
        {"newlines inside base64", "s=2,v=1",
         [] {
             // Splits the text after its first group of four base64 characters; the decoder must
             // skip the newline and still return all 8 bytes.
             std::string t = b64(rgba(2, 1));
             t.insert(4, "\n");
             return t;
         }(),
         true, 8},
        {"unpadded base64", "s=1,v=1", "/wAA/w", true, 4},
        {"zlib", "s=2,v=2,o=z", b64(zlibCompressed(rgba(2, 2))), true, 16},
        {"zlib cut short", "s=2,v=2,o=z", b64(zlibCompressed(rgba(2, 2)).substr(0, 8)), false, 0},
        {"unknown compression", "s=2,v=2,o=x", b64(rgba(2, 2)), false, 0},
        {"png", "f=100", b64(makePng(3, 2)), true, 0},
        {"not png", "f=100", b64("not an image"), false, 0},
        {"unknown format", "f=7,s=1,v=1", b64(rgba(1, 1)), false, 0},
        {"empty", "s=1,v=1", "", false, 0},
        // Streams that lie about their size, and sizes refused before inflating.
        {"zlib longer than declared", "s=1,v=1,o=z", b64(zlibCompressed(rgba(2, 2))), false, 0},
        {"zlib shorter than declared", "s=2,v=2,o=z", b64(zlibCompressed(rgba(1, 1))), false, 0},
        {"declared past the side limit", "s=20000,v=20000,o=z", b64(zlibCompressed(rgba(2, 2))), false, 0},
        {"no declared size", "o=z", b64(zlibCompressed(rgba(2, 2))), false, 0},
        {"unknown format, compressed", "f=7,s=1,v=1,o=z", b64(zlibCompressed(rgba(1, 1))), false, 0},
        {"png, compressed", "f=100,o=z", b64(zlibCompressed(makePng(3, 2))), true, 0},
        {"png header past the side limit", "f=100,o=z", b64(zlibCompressed(pngHeaderOf(20000, 2))), false, 0},
        {"not png, compressed", "f=100,o=z", b64(zlibCompressed("not an image, and long enough to tell")), false, 0},
    };
    for (const Case& c : cases) {
        const auto payload = decodeKittyPayload(control(c.keys), c.payload);
        EXPECT_EQ(payload.has_value(), c.decodes) << c.name;
        // Rows with rgbaBytes 0 end at the has_value check, because a PNG result has no raw pixel
        // count to compare here.
        if (payload && c.rgbaBytes) {
            EXPECT_EQ(payload->bytes.size(), c.rgbaBytes) << c.name;
            // Byte 3 is the alpha of the first pixel. For 24-bit input the decoder has to add it,
            // and it must be opaque.
            EXPECT_EQ(payload->bytes[3], 255) << c.name;
        }
    }
}

TEST(KittyPayloadTest, PngDecodesToStraightAlpha) {
    // Half-transparent red must stay (255, 0, 0, 128), not (128, 0, 0, 128).
    const std::string png = makePng(2, 1, 255, 0, 0, 128);
    const auto decoded = decodePngToRgba(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(decoded);
    // Comparing the whole vector checks the pixel count as well: 2 pixels x 4 bytes.
    EXPECT_EQ(decoded->bytes, (std::vector<std::uint8_t>{255, 0, 0, 128, 255, 0, 0, 128}));
}

// Sends graphics commands whose payload is a path rather than image data, using files the test
// creates in its own folder.
class KittyMediaTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }
    // Uses a new terminal for each call, so neither an image stored under id 1 nor a reply from an
    // earlier case can leak into the next one. The path travels base64-encoded, as inline data
    // would.
    std::vector<std::string> send(const std::string& keys, const std::string& path) {
        ImageTerminal it;
        it.feed(apcG("i=1," + keys, b64(path)));
        return it.replyTexts();
    }
    tarnwick::test::TempFolder dir;
};

TEST_F(KittyMediaTest, Files) {
    // 2 x 2 pixels make 16 bytes. O=4,S=4 picks the second pixel; O=4,S=1000 reaches past the end
    // and yields the remaining 12 bytes, which is just what s=1,v=3 needs.
    const std::string image = write("a.rgba", rgba(2, 2));
    // Ten bytes, so that O=10 lands exactly on the end and O=11 one past it. Both give a payload
    // error, not a path error.
    const std::string ten = write("ten", std::string(10, 'x'));
    ::symlink("/proc/self/status", (dir / "proc-link").c_str());
    struct Case {
        std::string_view name;
        std::string keys;
        std::string path;
        std::string reply;
    };
    const Case cases[] = {
        {"regular file", "t=f,s=2,v=2", image, "Gi=1;OK"},
        {"offset and size", "t=f,s=1,v=1,O=4,S=4", image, "Gi=1;OK"},
        {"size past the end reads the rest", "t=f,s=1,v=3,O=4,S=1000", image, "Gi=1;OK"},
        {"missing file", "t=f,s=2,v=2", dir / "none", "Gi=1;EINVAL: bad path"},
        {"link into /proc", "t=f", dir / "proc-link", "Gi=1;EINVAL: bad path"},
        {"offset at the end reads nothing", "t=f,O=10", ten, "Gi=1;EINVAL: bad payload"},
        {"offset past the end", "t=f,O=11", ten, "Gi=1;EINVAL: bad payload"},
        {"not utf-8", "t=f", "\xff\xfe", "Gi=1;EINVAL: bad path"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send(c.keys, c.path), std::vector<std::string>{c.reply}) << c.name;
}

TEST_F(KittyMediaTest, FifoIsRefusedAtOnce) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A terminal that waited for one would freeze on a single escape sequence.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send("t=f,s=1,v=1", fifo), std::vector<std::string>{"Gi=1;EINVAL: bad payload"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(KittyMediaTest, TemporaryFiles) {
    // The name lacks the marker that the accepted names below share, so the terminal must neither
    // show nor delete the file. Otherwise a program could have any file removed by calling it
    // temporary.
    const std::string unmarked = write("plain.rgba", rgba(1, 1));
    EXPECT_EQ(send("t=t,s=1,v=1", unmarked), std::vector<std::string>{"Gi=1;EINVAL: bad temp path"});
    EXPECT_TRUE(fs::exists(unmarked));

    // With the marker in its name the file is read once and then deleted by the terminal.
    const std::string marked = write("tty-graphics-protocol-1", rgba(1, 1));
    EXPECT_EQ(send("t=t,s=1,v=1", marked), std::vector<std::string>{"Gi=1;OK"});
    EXPECT_FALSE(fs::exists(marked));

    // Eight bytes where a 1x1 image needs four: the decode fails after the file was opened, and
    // the deletion must happen all the same.
    const std::string invalid = write("tty-graphics-protocol-2", "not five");
    EXPECT_EQ(send("t=t,s=1,v=1", invalid), std::vector<std::string>{"Gi=1;EINVAL: bad payload"});
    EXPECT_FALSE(fs::exists(invalid)) << "opened, so deleted even though not an image";

    const std::string shortFile = write("tty-graphics-protocol-3", std::string(10, 'x'));
    EXPECT_EQ(send("t=t,O=11", shortFile), std::vector<std::string>{"Gi=1;EINVAL: bad payload"});
    EXPECT_TRUE(fs::exists(shortFile)) << "refused before reading, so kept";
}

TEST_F(KittyMediaTest, QueryNeverReadsAFile) {
    const std::string image = write("a.rgba", rgba(2, 2));
    ImageTerminal it;
    // The Files test gets OK for these same keys and contents, so the error here comes from a=q
    // alone.
    it.feed(apcG("a=q,i=1,t=f,s=2,v=2", b64(image)));
    EXPECT_EQ(it.replyTexts(), std::vector<std::string>{"Gi=1;EINVAL: bad payload"});
}

// Owns one named shared-memory object for the length of a test. The terminal may unlink it
// earlier, which exists() reveals.
class SharedMemoryObject {
public:
    SharedMemoryObject(std::string name, const std::string& bytes) : name_(std::move(name)) {
        const int fd = ::shm_open(name_.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
        // O_EXCL makes creation fail when the name is taken. The constructor stays silent then,
        // and the checks on the replies or on exists() show the failure.
        if (fd < 0) return;
        (void)!::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    }
    // Unlinking a name the terminal has already removed merely returns an error, which is ignored.
    ~SharedMemoryObject() { ::shm_unlink(name_.c_str()); }
    bool exists() const {
        // Without O_CREAT this probe can't bring the object back.
        const int fd = ::shm_open(name_.c_str(), O_RDONLY, 0);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

TEST(KittySharedMemoryTest, ReadsAndUnlinksOnlyMarkedObjects) {
    // The process id keeps the names of test runs at the same time apart.
    const std::string pid = std::to_string(::getpid());
    SharedMemoryObject marked("/tty-graphics-protocol-test-" + pid, rgba(2, 2));
    ImageTerminal it;
    it.feed(apcG("i=1,t=s,s=2,v=2", b64(marked.name())));
    EXPECT_FALSE(marked.exists());

    // Any other object of the user is left alone.
    SharedMemoryObject other("/other-object-" + pid, rgba(2, 2));
    it.feed(apcG("i=2,t=s,s=2,v=2", b64(other.name())));
    EXPECT_TRUE(other.exists());

    SharedMemoryObject png("/tty-graphics-protocol-png-" + pid, makePng(3, 3));
    it.feed(apcG("i=3,t=s,f=100", b64(png.name())));
    EXPECT_FALSE(png.exists());
    // One terminal handled all three commands, so the replies line up by id. The unmarked object
    // is refused as well as kept.
    EXPECT_EQ(it.replyTexts(), (std::vector<std::string>{"Gi=1;OK", "Gi=2;EINVAL: bad payload", "Gi=3;OK"}));
}

}  // namespace
}  // namespace ansiloom
