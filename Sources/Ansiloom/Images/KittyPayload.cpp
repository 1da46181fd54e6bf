/*
 * Turns a graphics command and its base64 text into a payload: either PNG bytes whose header was
 * read, or RGBA rows. For direct data the text is the picture itself; for files and shared memory
 * it is a path or object name whose bytes are read first. Every medium then goes through
 * kittyDataBounds, decompressKittyData and decodeKittyPayloadData, in that order, so the size
 * limit is known before inflating and the final size is checked afterwards. Helpers report failure
 * as an empty optional, which the load functions turn into an error text. Nothing is kept between
 * calls, but temporary files and shared memory objects are unlinked as they are read. Loading
 * never decodes PNG pixels; decodePngToRgba does that separately.
 */
#include "Ansiloom/Images/KittyPayload.h"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "TarnwickBase/UniqueFd.h"

namespace ansiloom {

using tarnwick::base::UniqueFd;

namespace {

constexpr std::size_t inflateStep = 64 * 1024;
constexpr std::size_t fileReadBlock = 4096;
constexpr std::string_view graphicsMarker = "tty-graphics-protocol";

// A load result holds either a payload or one of these texts, with the other half empty.
const std::string badPayload = "EINVAL: bad payload";
const std::string badPath = "EINVAL: bad path";

// Decodes each sequence to its code point, so that overlong forms, surrogates and values past
// 0x10FFFF are refused as well as broken sequences. Empty input counts as valid; the callers test
// for that themselves.
bool validUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        int extra = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so reaching size() means the text
        // ends in the middle of a character.
        if (i + extra >= bytes.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const std::uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point that needs this many extra bytes; anything lower is overlong. C0 AF
        // gives cp 0x2F with extra 1, below 0x80, and is refused; E2 82 AC gives 0x20AC with extra
        // 2 and passes.
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Takes 64 bits so that unsigned 32-bit PNG sizes and parsed command values compare without
// wrapping. The casts to int and the size products below rely on this test: the largest picture,
// 10000 x 10000 x 4, is 400,000,000 bytes, which is under maxKittyDataBytes (419,430,400).
bool inSide(std::int64_t v) { return v >= 1 && v <= maxImageSide; }

// Data passed to libpng: simplified-API failures only set the image's message.
struct PngReader {
    // Zeroed because libpng's simplified API requires it before the version is set. The reader
    // owns what libpng hangs on this struct until the destructor frees it; a copy would free it
    // twice, hence the deleted copy operations.
    png_image image{};
    explicit PngReader(std::span<const std::uint8_t> png) {
        image.version = PNG_IMAGE_VERSION;
        // A header that cannot be read leaves a zero size, so sizeOk() is the one test for both a
        // broken PNG and one with sides out of range.
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) image.width = image.height = 0;
    }
    ~PngReader() { png_image_free(&image); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    bool sizeOk() const { return inSide(image.width) && inSide(image.height); }
};

}  // namespace

// Skips characters outside the alphabet, such as line breaks, and accepts missing padding. Text
// without any data gives an empty vector rather than a failure, so callers that need bytes must
// check for it.
std::optional<std::vector<std::uint8_t>> decodeLenientBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    // Whole groups give 3 bytes per 4 characters and a remainder at most 2 more, so the vector
    // never grows past this.
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;  // padding ends the data
        const int v = value(c);
        if (v < 0) continue;
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A single leftover character carries 6 bits, too few for a byte. Two carry 12 bits and give
    // one byte, three carry 18 and give two; the spare low bits are dropped. For "QUI=" the group
    // is 66824: shifted by 10 it is 65, shifted by 2 its low byte is 66, so the result is "AB".
    if (count == 1) return std::nullopt;
    if (count == 2) out.push_back(static_cast<std::uint8_t>(group >> 4));
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

KittyPayloadResult loadKittyPayload(const KittyGraphicsControl& control, std::string_view base64) {
    switch (control.transmission) {
        case 'd': {
            auto payload = decodeKittyPayload(control, base64);
            if (!payload) return {std::nullopt, badPayload};
            return {std::move(payload), std::nullopt};
        }
        case 'f':
            return loadKittyFilePayload(control, base64, false);
        case 't':
            return loadKittyFilePayload(control, base64, true);
        case 's':
            return loadKittySharedMemoryPayload(control, base64);
        default:
            return {std::nullopt, "ENOTSUP: unsupported transmission"};
    }
}

std::optional<KittyGraphicsPayload> decodeKittyPayload(const KittyGraphicsControl& control,
                                                       std::string_view base64) {
    // Worked out before the base64 is decoded, so a command with an unknown format or impossible
    // size costs no decoding.
    const auto bounds = kittyDataBounds(control);
    if (base64.empty() || !bounds) return std::nullopt;
    auto data = decodeLenientBase64(base64);
    if (!data || static_cast<std::int64_t>(data->size()) > maxKittyDataBytes) return std::nullopt;
    auto inflated = decompressKittyData(std::move(*data), control.compression, *bounds);
    if (!inflated) return std::nullopt;
    return decodeKittyPayloadData(control, std::move(*inflated));
}

// Raw formats must fill exactly width x height x bytes per pixel. A PNG's size is not known from
// the command, so only the general limit applies and its header is checked while inflating.
std::optional<KittyDataBounds> kittyDataBounds(const KittyGraphicsControl& control) {
    if (control.format == 100) return KittyDataBounds{.maxBytes = maxKittyDataBytes, .exact = false, .png = true};
    if (control.format != 24 && control.format != 32) return std::nullopt;
    const auto expected = kittyExpectedDataSize(control);
    if (!expected || *expected > maxKittyDataBytes) return std::nullopt;
    return KittyDataBounds{.maxBytes = *expected, .exact = true, .png = false};
}

// Returns the data untouched when no compression was asked for; the limit is then left to
// decodeKittyPayloadData. Otherwise the zlib stream must reach its end marker within
// bounds.maxBytes. Output shorter than an exact size still passes here and is refused later by
// decodeKittyPayloadData.
std::optional<std::vector<std::uint8_t>> decompressKittyData(std::vector<std::uint8_t> data,
                                                             std::optional<char> compression,
                                                             const KittyDataBounds& bounds) {
    if (!compression) return data;
    if (*compression != 'z') return std::nullopt;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT_MAX));
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(bounds.maxBytes, 0, maxKittyDataBytes));
    std::vector<std::uint8_t> out;
    // Raw pixels of a declared size: one block, never moved as it grows.
    if (bounds.exact) out.reserve(limit);
    // Raw pixels have no header, so they start out as already checked.
    bool headChecked = !bounds.png;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t at = out.size();
        // One byte past the limit is enough to know the stream lies.
        const std::size_t step = std::min(inflateStep, limit + 1 - at);
        out.resize(at + step);
        stream.next_out = out.data() + at;
        stream.avail_out = static_cast<uInt>(step);
        status = inflate(&stream, Z_NO_FLUSH);
        // Trims the vector to what inflate really wrote, so out.size() is the true output length
        // for the tests below and for the next round.
        out.resize(at + step - stream.avail_out);
        // Input used up before the end marker: the stream is cut short.
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
            status = Z_DATA_ERROR;
        }
        if (out.size() > limit) break;
        // Width and height end at byte 24 of a PNG. Checking them once, as soon as they are there,
        // stops a stream that is no PNG or has an oversized picture before the rest is inflated.
        // If the stream has already ended the break changes nothing, and kittyPngPixelSize makes
        // the decision.
        if (!headChecked && out.size() >= 24) {
            headChecked = true;
            if (!kittyPngHeadAllows(out)) break;
        }
    }
    inflateEnd(&stream);
    // Leaving the loop early keeps status at Z_OK, so an unfinished stream fails here too, as does
    // one that wants a preset dictionary.
    if (status != Z_STREAM_END || out.size() > limit) return std::nullopt;
    return out;
}

// Last step for every medium, and the place where the byte count is held against the command's
// width and height. Takes the data by value so that RGBA and PNG bytes are moved into the payload,
// not copied.
std::optional<KittyGraphicsPayload> decodeKittyPayloadData(const KittyGraphicsControl& control,
                                                           std::vector<std::uint8_t> data) {
    if (static_cast<std::int64_t>(data.size()) > maxKittyDataBytes) return std::nullopt;
    const std::int64_t w = control.width;
    const std::int64_t h = control.height;
    switch (control.format) {
        case 24: {
            // The sides are tested first, which keeps w * h * 3 far from overflow.
            if (!inSide(w) || !inSide(h) || static_cast<std::int64_t>(data.size()) != w * h * 3) return std::nullopt;
            KittyGraphicsPayload out{.kind = KittyGraphicsPayload::Kind::rgba, .bytes = {}, .width = int(w), .height = int(h)};
            out.bytes.resize(static_cast<std::size_t>(w * h * 4));
            // Widens RGB to opaque RGBA, so the rest of the code meets one raw layout. A 2 x 1
            // picture goes from 6 bytes to 8, with 255 at offsets 3 and 7.
            for (std::size_t p = 0, n = static_cast<std::size_t>(w * h); p < n; ++p) {
                std::memcpy(&out.bytes[p * 4], &data[p * 3], 3);
                out.bytes[p * 4 + 3] = 255;
            }
            return out;
        }
        case 32:
            if (!inSide(w) || !inSide(h) || static_cast<std::int64_t>(data.size()) != w * h * 4) return std::nullopt;
            return KittyGraphicsPayload{.kind = KittyGraphicsPayload::Kind::rgba,
                                        .bytes = std::move(data), .width = int(w), .height = int(h)};
        case 100: {
            // The size comes from the PNG header; width and height in the command are ignored for
            // this format.
            auto size = kittyPngPixelSize(data);
            if (!size) return std::nullopt;
            return KittyGraphicsPayload{.kind = KittyGraphicsPayload::Kind::png,
                                        .bytes = std::move(data), .width = size->first, .height = size->second};
        }
        default:
            return std::nullopt;
    }
}

KittyPayloadResult loadKittyFilePayload(const KittyGraphicsControl& control, std::string_view base64,
                                        bool temporary) {
    auto bytes = decodeLenientBase64(base64);
    if (!bytes || bytes->empty()) return {std::nullopt, badPayload};
    // A zero byte would cut the path short once it is passed on as a C string.
    if (std::find(bytes->begin(), bytes->end(), 0) != bytes->end() || !validUtf8(*bytes))
        return {std::nullopt, badPath};
    auto resolved = resolveKittyRealPath(std::string(bytes->begin(), bytes->end()));
    if (!resolved) return {std::nullopt, badPath};
    const std::string& path = *resolved;
    // Tested on the resolved path, so a link placed elsewhere that leads into these trees is
    // refused too. A path that does not resolve gets the same reply.
    if (path.starts_with("/proc/") || path.starts_with("/sys/") ||
        (path.starts_with("/dev/") && !path.starts_with("/dev/shm/")))
        return {std::nullopt, badPath};
    // Must come before the read, because reading a temporary file also unlinks it. Both the
    // location and the marker in the path are required.
    if (temporary && (!isKittyTempPath(path) || path.find(graphicsMarker) == std::string::npos))
        return {std::nullopt, "EINVAL: bad temp path"};
    auto data = readKittyFileData(path, control.dataOffset, control.dataSize, temporary);
    if (!data) return {std::nullopt, badPayload};
    // Checked after the read: a temporary file goes once it was opened, whatever it held.
    const auto bounds = kittyDataBounds(control);
    if (!bounds) return {std::nullopt, badPayload};
    auto inflated = decompressKittyData(std::move(*data), control.compression, *bounds);
    if (!inflated) return {std::nullopt, badPayload};
    auto payload = decodeKittyPayloadData(control, std::move(*inflated));
    if (!payload) return {std::nullopt, badPayload};
    return {std::move(payload), std::nullopt};
}

KittyPayloadResult loadKittySharedMemoryPayload(const KittyGraphicsControl& control, std::string_view base64) {
    auto bytes = decodeLenientBase64(base64);
    if (!bytes || bytes->empty() || std::find(bytes->begin(), bytes->end(), 0) != bytes->end() ||
        !validUtf8(*bytes))
        return {std::nullopt, badPayload};
    const std::string name(bytes->begin(), bytes->end());
    // Reading unlinks the object; only objects made for this protocol may go.
    if (name.find(graphicsMarker) == std::string::npos) return {std::nullopt, badPayload};
    // PNG has no expected size, so the whole object is offered to the reader; a raw format without
    // a valid size ends here, before the object is opened.
    const auto expected = kittyExpectedDataSize(control);
    if (control.format != 100 && !expected) return {std::nullopt, badPayload};
    auto data = readKittySharedMemory(name, expected, control.dataOffset, control.dataSize);
    if (!data) return {std::nullopt, badPayload};
    const auto bounds = kittyDataBounds(control);
    if (!bounds) return {std::nullopt, badPayload};
    auto inflated = decompressKittyData(std::move(*data), control.compression, *bounds);
    if (!inflated) return {std::nullopt, badPayload};
    auto payload = decodeKittyPayloadData(control, std::move(*inflated));
    if (!payload) return {std::nullopt, badPayload};
    return {std::move(payload), std::nullopt};
}

std::optional<std::vector<std::uint8_t>> readKittyFileData(const std::string& path, std::int64_t offset,
                                                           std::int64_t size, bool deleteAfterRead) {
    if (offset < 0 || size < 0) return std::nullopt;
    // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then turns down as not
    // regular. O_NOFOLLOW fails if the last part of the path has become a link since it was
    // resolved.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size > maxKittyDataBytes || st.st_size < offset) return std::nullopt;
    // Done before reading: the open descriptor keeps the contents readable after the name is gone.
    // A file refused by the tests above stays on disk.
    if (deleteAfterRead) {
        // Unlink only the file that was opened, not one swapped in since.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlink(path.c_str());
    }
    if (offset != 0 && ::lseek(fd.get(), offset, SEEK_SET) != offset) return std::nullopt;
    // A size of 0 means up to the end of the file. For a 100-byte file with offset 20, size 0
    // reads 80 bytes and size 50 reads 50.
    const std::int64_t limit = (size >= 1 && size < maxKittyDataBytes) ? size : maxKittyDataBytes;
    const std::int64_t want = std::min<std::int64_t>(st.st_size - offset, limit);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(want));
    std::array<std::uint8_t, fileReadBlock> block{};
    while (static_cast<std::int64_t>(out.size()) < want) {
        const std::size_t ask = std::min<std::size_t>(block.size(), static_cast<std::size_t>(want) - out.size());
        const ssize_t n = ::read(fd.get(), block.data(), ask);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The file became shorter after fstat; what was read is returned, and the later checks
        // decide whether it is enough.
        if (n == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> readKittySharedMemory(const std::string& name,
                                                               std::optional<std::int64_t> expectedSize,
                                                               std::int64_t offset, std::int64_t size) {
    if (offset < 0 || size < 0) return std::nullopt;
    UniqueFd fd(::shm_open(name.c_str(), O_RDONLY, 0));
    if (!fd) return std::nullopt;
    ::shm_unlink(name.c_str());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 1 || st.st_size > maxKittyDataBytes) return std::nullopt;
    // An object may be larger than the raw picture; the surplus is left out. For 2 x 2 RGBA in a
    // 4096-byte object end is 16. Without an expected size, offset 100 and size 200 give bytes 100
    // to 299.
    std::int64_t end = expectedSize.value_or(st.st_size);
    if (expectedSize && st.st_size < *expectedSize) return std::nullopt;
    if (size != 0) end = std::min(end, offset + size);
    if (offset >= end || end > st.st_size) return std::nullopt;
    // Mapped from the start because mmap accepts only page-aligned offsets; the caller's offset is
    // applied when copying. The copy lets the mapping go before returning.
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    std::vector<std::uint8_t> out(bytes + offset, bytes + end);
    ::munmap(map, static_cast<std::size_t>(st.st_size));
    return out;
}

std::optional<std::string> resolveKittyRealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool isKittyTempPath(const std::string& resolved) {
    if (resolved.starts_with("/tmp") || resolved.starts_with("/dev/shm")) return true;
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR has to stop here, since every path starts with an empty string.
    if (!tmpdir || !*tmpdir) return false;
    const std::string folder(tmpdir);
    if (resolved.starts_with(folder)) return true;
    // The path passed in has its links resolved while TMPDIR may contain some, so its real form is
    // compared as well.
    auto real = resolveKittyRealPath(folder);
    return real && resolved.starts_with(*real);
}

// Empty for sides outside 1 to maxImageSide and for formats other than 24 and 32, PNG included.
std::optional<std::int64_t> kittyExpectedDataSize(const KittyGraphicsControl& control) {
    if (!inSide(control.width) || !inSide(control.height)) return std::nullopt;
    if (control.format == 32) return control.width * control.height * 4;
    if (control.format == 24) return control.width * control.height * 3;
    return std::nullopt;
}

// Judges as much of the header as is there: a wrong byte refuses at once, while fewer than 24
// matching bytes are allowed because the size cannot be read yet.
bool kittyPngHeadAllows(std::span<const std::uint8_t> head) {
    // The signature, then IHDR first: its length, type, width and height.
    static constexpr std::uint8_t start[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                             0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    const std::size_t known = std::min(head.size(), sizeof start);
    if (!std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(known), start)) return false;
    if (head.size() < 24) return true;
    // PNG stores numbers with the high byte first, so 00 00 01 00 is 256.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8 |
               head[at + 3];
    };
    return inSide(be32(16)) && inSide(be32(20));
}

// Reads only the header, so a PNG with damaged pixel data still gets a size and fails later in
// decodePngToRgba.
std::optional<std::pair<int, int>> kittyPngPixelSize(std::span<const std::uint8_t> png) {
    if (png.empty()) return std::nullopt;
    PngReader reader(png);
    if (!reader.sizeOk()) return std::nullopt;
    return std::pair(static_cast<int>(reader.image.width), static_cast<int>(reader.image.height));
}

std::optional<KittyGraphicsPayload> decodePngToRgba(std::span<const std::uint8_t> png) {
    if (png.empty()) return std::nullopt;
    PngReader reader(png);
    if (!reader.sizeOk()) return std::nullopt;
    // Has to be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and it selects the
    // 4-byte straight-alpha layout that finish_read writes.
    reader.image.format = PNG_FORMAT_RGBA;
    KittyGraphicsPayload out{.kind = KittyGraphicsPayload::Kind::rgba, .bytes = {},
                             .width = int(reader.image.width), .height = int(reader.image.height)};
    out.bytes.resize(PNG_IMAGE_SIZE(reader.image));
    // A row stride of 0 means rows without gaps, as KittyGraphicsPayload requires. Damaged pixel
    // data fails here, and the partly filled buffer is dropped.
    if (!png_image_finish_read(&reader.image, nullptr, out.bytes.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace ansiloom
