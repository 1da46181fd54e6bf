/*
 * Makes a throwaway Ed25519 key pair in memory and hands out its public half and signatures over
 * chosen text. The constructor generates the pair and both methods read that one owned key, so a
 * signature from one object matches that object's publicKeyBase64() and not another's.
 */
#pragma once
// An Ed25519 key made for one test: its public half in the updater's form
// (base64 of the raw 32 bytes) and signatures in the feed's (base64).

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Terminal/Base64.h"

namespace tarnwick::test {

class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        key_.reset(key);
    }

    std::string publicKeyBase64() const {
        std::vector<std::uint8_t> raw(32);
        // OpenSSL reads the buffer's size from length and writes back the number of bytes used.
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
        return ansiloom::encodeBase64(raw);
    }

    std::string sign(std::string_view message) const {
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest stays null because Ed25519 does its own hashing; the message must then go
        // through EVP_DigestSign whole, in one call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx, signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(ctx);
        return ansiloom::encodeBase64(signature);
    }

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace tarnwick::test
