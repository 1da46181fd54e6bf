/*
 * Checks a signed JSON feed and the file it describes. verify checks the signature over the raw
 * bytes and then hands those same bytes to parse, which checks the fields but no signature. After
 * a download, checkDownload compares the file with the size and digest taken from the feed.
 * Failures come back as numbered errors, and UpdaterController maps these numbers to the user's
 * messages, so a changed number needs a change there too.
 */
#include "Tarnwick/Core/Update/UpdateFeed.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ansiloom/Terminal/Base64.h"

namespace tarnwick::updatefeed {

namespace {

using base::Error;

constexpr std::size_t ed25519KeyBytes = 32;
constexpr std::size_t ed25519SignatureBytes = 64;

std::string_view trimmed(std::string_view text) {
    // isspace is undefined for negative values, which a plain char can hold, hence the cast.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Uppercase digits fail because checkDownload compares the digest as text with fileSHA256's
// lowercase output. An empty string passes, so the caller has to check the length itself.
bool isLowerHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

base::Result<UpdateFeed> verify(std::string_view feedBytes, std::string_view signatureBase64,
                                std::string_view publicKeyBase64) {
    const auto key = ansiloom::decodeBase64(trimmed(publicKeyBase64));
    if (!key || key->size() != ed25519KeyBytes) return Error{1, "the update key is not a base64 Ed25519 key"};
    // Both size limits apply before the signature is decoded or any cryptographic work starts.
    if (feedBytes.size() > maxFeedBytes) return Error{2, "the feed is too large"};
    if (signatureBase64.size() > maxSignatureBytes) return Error{3, "the signature is not valid"};
    const auto signature = ansiloom::decodeBase64(trimmed(signatureBase64));
    if (!signature || signature->size() != ed25519SignatureBytes) return Error{3, "the signature is not valid"};
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return Error{1, "the update key is not usable"};
    // Ed25519 signs the message itself: one shot, no digest.
    if (EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                         reinterpret_cast<const unsigned char*>(feedBytes.data()), feedBytes.size()) != 1)
        return Error{3, "the signature does not match the feed"};
    return parse(feedBytes);
}

base::Result<UpdateFeed> parse(std::string_view feedBytes) {
    // The last argument turns exceptions off: malformed JSON gives a discarded value, tested on
    // the next line.
    const auto json = nlohmann::json::parse(feedBytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Error{4, "the feed is not a JSON object"};
    UpdateFeed feed;
    // Leaves the output untouched and returns false when the field is missing or not a string.
    const auto text = [&](const char* name, std::string& out) {
        const auto it = json.find(name);
        if (it == json.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text("version", feed.version) || feed.version.empty()) return Error{4, "the feed has no version"};
    if (!text("url", feed.url) || feed.url.empty()) return Error{4, "the feed has no download address"};
    if (!text("sha256", feed.sha256) || feed.sha256.size() != 64 || !isLowerHex(feed.sha256))
        return Error{4, "the feed has no SHA-256 digest"};
    const auto size = json.find("size");
    // A negative number, a fraction or a number in quotes is not an unsigned JSON number and is
    // refused, as is 0.
    if (size == json.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0)
        return Error{4, "the feed has no size"};
    feed.size = size->get<std::uint64_t>();
    // The result is ignored because notes are optional; without them the field stays empty.
    text("notes", feed.notes);
    return feed;
}

// Returns -1, 0 or 1. For "1.10.2" and "1.9" the lists are {1, 10, 2} and {1, 9}; the second parts
// differ as numbers, 10 over 9, so the result is 1 where a text comparison would say the opposite.
int compareVersions(std::string_view a, std::string_view b) {
    // The leading number of each dotted part; parsing stops at a part that
    // does not start with a digit.
    const auto parts = [](std::string_view v) {
        std::vector<unsigned long long> out;
        while (!v.empty()) {
            unsigned long long n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // A part too large for the integer type also ends the list here, as a part without a
            // leading digit does.
            if (ec != std::errc()) break;
            out.push_back(n);
            const std::size_t used = static_cast<std::size_t>(end - v.data());
            // For "1.2-beta" the second part reads 2 and stops at the hyphen, which is not a dot,
            // so the list is {1, 2}.
            if (used >= v.size() || v[used] != '.') break;
            v.remove_prefix(used + 1);
        }
        return out;
    };
    const auto pa = parts(a), pb = parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // Padding with 0 makes "1.2" and "1.2.0" equal.
        const auto x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

base::Result<std::string> fileSHA256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{5, "the download cannot be read"};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error{5, "no SHA-256"};
    std::array<char, 64 * 1024> buffer{};
    while (in) {
        in.read(buffer.data(), buffer.size());
        // The last block is usually short: read then sets the fail state but gcount still holds
        // the bytes read, so they must be hashed before the loop tests the stream again.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets eofbit and failbit but not badbit, so only a real read error is
    // reported here.
    if (in.bad()) return Error{5, "the download cannot be read"};
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3" and then "f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

base::Result<void> checkDownload(const std::filesystem::path& file, std::uint64_t size, std::string_view sha256) {
    std::error_code ec;
    const auto actual = std::filesystem::file_size(file, ec);
    if (ec) return Error{5, "the download cannot be read"};
    // The size is compared first, so a cut-off file is refused without being hashed.
    if (actual != size)
        return Error{6, "the download has " + std::to_string(actual) + " bytes, the feed says " + std::to_string(size)};
    const auto digest = fileSHA256(file);
    if (!digest) return digest.error();
    if (*digest != sha256) return Error{7, "the download's SHA-256 does not match the feed"};
    return {};
}

}  // namespace tarnwick::updatefeed
