/*
 * Wraps OpenSSL for hashing, MACs, random bytes and P-256 keys and signatures. Keys enter as raw
 * bytes and pass through keyFromParams, which yields an owned EVP_PKEY; P256SigningKey keeps one
 * behind its Handle. OpenSSL signs and verifies in DER, so sign ends in derSignatureToRaw and
 * verifyP256 begins with rawSignatureToDer. Owned OpenSSL objects sit in unique_ptr types with
 * matching deleters, so early returns release them.
 */
#include "TarnwickRemoteKit/Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace tarnwick::remotekit {

namespace {

// One P-256 value is 256 bits, hence 32 bytes. The same size serves X, Y, r, s and the private
// scalar, giving 64 bytes for a raw signature and 1 + 64 = 65 for a public key.
constexpr std::size_t coordinateBytes = 32;
constexpr std::size_t rawSignatureBytes = 2 * coordinateBytes;
constexpr std::size_t x963KeyBytes = 1 + 2 * coordinateBytes;
constexpr char curveName[] = "prime256v1";

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
// Wipes the number before freeing it, because this deleter holds private scalars.
struct BnFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct GroupFree {
    void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// An EC key from OSSL parameters; nothing when OpenSSL refuses them (a point
// off the curve among them).
Pkey keyFromParams(const OSSL_PARAM* params, int selection) {
    // Needed for the import alone; the finished key does not depend on it. The selection tells
    // OpenSSL whether to expect a public key or a full pair.
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, selection, const_cast<OSSL_PARAM*>(params)) != 1)
        return nullptr;
    return Pkey(raw);
}

// Gives a key or null, so callers have a single failure to test. The size is compared first, which
// keeps key[0] from being read on an empty span.
Pkey publicKeyFromX963(std::span<const std::uint8_t> key) {
    // Only the uncompressed form: OpenSSL would also take a compressed point.
    if (key.size() != x963KeyBytes || key[0] != 0x04) return nullptr;
    // These entries borrow the caller's bytes, so they must not outlive key. The casts satisfy an
    // interface that takes non-const pointers, and a length of 0 makes OpenSSL measure the name
    // itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(key.data()), key.size()),
        OSSL_PARAM_construct_end()};
    Pkey pkey = keyFromParams(params, EVP_PKEY_PUBLIC_KEY);
    if (!pkey) return nullptr;
    // Importing is not the full validation; this second step checks the public key as such before
    // anyone uses it.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return pkey;
}

}  // namespace

// The high half of the byte comes first: 0xA3 gives 10 and 3, so "a3". Empty input gives an empty
// string.
std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

Digest sha256(std::string_view bytes) {
    Digest out{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

Digest hmacSha256(std::string_view key, std::string_view message) {
    Digest out{};
    unsigned int length = 0;
    // HMAC takes a null key pointer as "no key"; an empty key must still MAC.
    static const unsigned char emptyKey = 0;
    // Only the address is substituted; the length passed on stays 0, so the stand-by byte is not
    // part of the key.
    const void* keyData = key.empty() ? static_cast<const void*>(&emptyKey) : key.data();
    HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), out.data(), &length);
    return out;
}

base::Result<Bytes> secureRandomBytes(std::size_t count) {
    Bytes out(count);
    // A count of 0 does not touch the random source and returns an empty buffer.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        return base::Error{randomSourceError, "the secure random source failed"};
    return out;
}

// Builds the key just to see whether that succeeds; the temporary is freed at once.
bool isP256PublicKey(std::span<const std::uint8_t> publicKey) { return publicKeyFromX963(publicKey) != nullptr; }

// Returns an empty vector on failure, which no valid DER signature can be. The DER length varies
// with the numbers: r = 1 and s = 1 shrink from 64 raw bytes to the 8 bytes 30 06 02 01 01 02 01
// 01.
Bytes rawSignatureToDer(std::span<const std::uint8_t> raw) {
    if (raw.size() != rawSignatureBytes) return {};
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(raw.data(), coordinateBytes, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + coordinateBytes, coordinateBytes, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. On failure they still belong to
    // this function and are freed by hand; BN_free accepts null, so a partly failed allocation is
    // covered.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // With a null output pointer the call only reports the length. The second call writes and
    // moves its pointer forward, which is why it gets the copy named out.
    int length = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_ECDSA_SIG(sig.get(), &out);
    return der;
}

base::Result<Bytes> derSignatureToRaw(std::span<const std::uint8_t> der) {
    const unsigned char* in = der.data();
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size())));
    if (!sig) return base::Error{signingError, "not a DER ECDSA signature"};
    Bytes raw(rawSignatureBytes);
    // Pads with zeros on the left to the fixed width: r = 5 becomes 31 zero bytes and 05. A value
    // needing more than 32 bytes gives a negative result instead of being cut.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), coordinateBytes) < 0 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + coordinateBytes, coordinateBytes) < 0)
        return base::Error{signingError, "signature value too large for P-256"};
    return raw;
}

bool verifyP256(std::span<const std::uint8_t> signature, std::string_view message,
                std::span<const std::uint8_t> publicKey) {
    Pkey key = publicKeyFromX963(publicKey);
    // Demands the fixed raw length before any conversion, so the usual DER encodings of 70 to 72
    // bytes are turned away.
    if (!key || signature.size() != rawSignatureBytes) return false;
    Bytes der = rawSignatureToDer(signature);
    if (der.empty()) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and may return a negative value for an
    // error; comparing with 1 makes the last two false.
    return EVP_DigestVerify(md.get(), der.data(), der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Keeps OpenSSL types out of the header, where Handle is merely declared.
struct P256SigningKey::Handle {
    Pkey pkey;
};

P256SigningKey::P256SigningKey(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// The moves and the destructor are defaulted here rather than in the header because unique_ptr
// needs the complete Handle to delete it. A moved-from key has a null handle_, so its key methods
// must not be called until it is assigned again.
P256SigningKey::P256SigningKey(P256SigningKey&&) noexcept = default;
P256SigningKey& P256SigningKey::operator=(P256SigningKey&&) noexcept = default;
P256SigningKey::~P256SigningKey() = default;

base::Result<P256SigningKey> P256SigningKey::generate() {
    Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!pkey) return base::Error{signingError, "P-256 key generation failed"};
    return P256SigningKey(std::make_unique<Handle>(Handle{std::move(pkey)}));
}

base::Result<P256SigningKey> P256SigningKey::fromPrivateScalar(std::span<const std::uint8_t> scalar) {
    // One shared error for every way this can fail, from a wrong length to a refused import.
    base::Error bad{signingError, "not a P-256 private scalar"};
    if (scalar.size() != coordinateBytes) return bad;
    std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    std::unique_ptr<BIGNUM, BnFree> priv(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    // A valid scalar lies from 1 to the group order minus 1; 0 and the order itself are both
    // refused.
    if (!group || !priv || BN_is_zero(priv.get()) || BN_cmp(priv.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return bad;
    std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
    std::uint8_t pub[x963KeyBytes];
    // Derives the public point by multiplying the curve's generator by the scalar, so the imported
    // pair matches by construction.
    if (!point || EC_POINT_mul(group.get(), point.get(), priv.get(), nullptr, nullptr, nullptr) != 1 ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pub, sizeof pub, nullptr) !=
            sizeof pub)
        return bad;
    // The builder refers to priv and pub until OSSL_PARAM_BLD_to_param makes its own copy, so both
    // must stay alive up to that call.
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub) != 1)
        return bad;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    Pkey pkey = params ? keyFromParams(params.get(), EVP_PKEY_KEYPAIR) : nullptr;
    if (!pkey) return bad;
    return P256SigningKey(std::make_unique<Handle>(Handle{std::move(pkey)}));
}

Bytes P256SigningKey::publicKey() const {
    Bytes out(x963KeyBytes);
    std::size_t length = 0;
    // An empty result means failure. The length test also catches a shorter encoding, such as a
    // compressed point of 33 bytes.
    if (EVP_PKEY_get_octet_string_param(handle_->pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(),
                                        &length) != 1 ||
        length != x963KeyBytes)
        return {};
    return out;
}

Bytes P256SigningKey::privateScalar() const {
    // Must start as null: OpenSSL then allocates the number, and the unique_ptr below takes
    // ownership and wipes it.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(handle_->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return {};
    std::unique_ptr<BIGNUM, BnFree> priv(raw);
    Bytes out(coordinateBytes);
    // Keeps leading zeros, so the scalar 1 gives 31 zero bytes and 01. fromPrivateScalar insists
    // on 32 bytes and can read this back.
    if (BN_bn2binpad(priv.get(), out.data(), coordinateBytes) < 0) return {};
    return out;
}

base::Result<Bytes> P256SigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, handle_->pkey.get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        return base::Error{signingError, "P-256 signing failed"};
    Bytes der(length);
    if (EVP_DigestSign(md.get(), der.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        return base::Error{signingError, "P-256 signing failed"};
    // The real DER signature can be shorter than that maximum, so the unused tail is cut before
    // parsing.
    der.resize(length);
    return derSignatureToRaw(der);
}

}  // namespace tarnwick::remotekit
