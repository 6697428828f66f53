/*
 * Implements the sealed model format. derive_keys turns the access key into an encryption key and
 * a MAC key by hashing a one-byte label followed by the key. encipher_model writes the header,
 * then the AES-256-CTR ciphertext, then the HMAC tag over both. decipher_model checks the file
 * step by step and deciphers only after the tag has matched. Key material lives in Keys, which
 * wipes both digests when it goes out of scope. One aes_ctr routine serves both directions, since
 * counter mode enciphers and deciphers with the same operation.
 */
#include "ModelCipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace modelutils {

namespace {

constexpr char kMagic[8] = {'Q', 'L', 'M', 'M', 'O', 'D', 'E', 'L'};
constexpr std::uint32_t kVersion = 1;
// The key check and the IV each keep the first 16 bytes of a 32-byte HMAC; the tag keeps all 32.
constexpr std::size_t kKeyCheckSize = 16, kIvSize = 16, kTagSize = 32;
constexpr std::size_t kHeaderSize = 8 + 4 + kKeyCheckSize + kIvSize + 8;  // 52
// Hashed without its terminating zero, since key_check passes sizeof minus one.
constexpr char kKeyCheckLabel[] = "quilmo model key check";

using Digest = std::array<std::uint8_t, 32>;

// Both derived keys stay together so that the destructor wipes each of them on every exit path,
// including a throw.
struct Keys {
    Digest enc, mac;
    ~Keys() {
        OPENSSL_cleanse(enc.data(), enc.size());
        OPENSSL_cleanse(mac.data(), mac.size());
    }
};

// For example, label 0x02 followed by the key bytes gives the MAC key. The buffer holds the key,
// so it is wiped before the string releases it.
Digest sha256_labelled(std::uint8_t label, const std::string& key) {
    Digest out{};
    std::string material(1, static_cast<char>(label));
    material += key;
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), out.data());
    OPENSSL_cleanse(material.data(), material.size());
    return out;
}

Keys derive_keys(const std::string& access_key) {
    // An empty key throws std::invalid_argument rather than ModelFileError. decipher_model reaches
    // this call only after its magic, version and size checks, so a non-model file is reported as
    // such first.
    if (access_key.empty()) throw std::invalid_argument("The model access key is empty");
    return {sha256_labelled(0x01, access_key), sha256_labelled(0x02, access_key)};
}

Digest hmac(const Digest& key, const std::uint8_t* data, std::size_t size) {
    Digest out{};
    unsigned int len = 0;
    // HMAC returns null on failure; a digest length other than 32 is treated as a failure too, so
    // callers always receive a full digest.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, size, out.data(), &len) ||
        len != out.size())
        throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

// Counter mode has no padding, so each update writes exactly its input and no final call is
// needed. Only the first 16 bytes at iv are used, as the initial counter block.
Bytes aes_ctr(const Digest& key, const std::uint8_t* iv, const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), iv) != 1)
        throw std::runtime_error("AES-256-CTR is not available");
    Bytes out(size);
    std::size_t done = 0;
    // EVP takes int lengths: feed large models in pieces.
    while (done < size) {
        // Pieces of at most 2^30 bytes keep the length within an int. A 2.5 GiB model goes in as
        // 1, 1 and 0.5 GiB, and the counter runs on across pieces inside the one context.
        const int piece = static_cast<int>(std::min<std::size_t>(size - done, 1u << 30));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), out.data() + done, &written, data + done, piece) != 1 || written != piece)
            throw std::runtime_error("AES-256-CTR failed");
        done += static_cast<std::size_t>(piece);
    }
    return out;
}

// Little-endian: byte i holds bits 8i to 8i+7, so put_u32(1) writes 01 00 00 00; the get functions
// below invert these.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}
std::uint64_t get_u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Depends only on the MAC key, so the same access key always yields the same check.
Digest key_check(const Keys& keys) {
    return hmac(keys.mac, reinterpret_cast<const std::uint8_t*>(kKeyCheckLabel), sizeof(kKeyCheckLabel) - 1);
}

}  // namespace

Bytes encipher_model(const Bytes& plaintext, const std::string& access_key) {
    const Keys keys = derive_keys(access_key);
    // For a 1000-byte model the output is 52 + 1000 + 32 = 1084 bytes.
    Bytes out(kHeaderSize + plaintext.size() + kTagSize);
    std::uint8_t* p = out.data();
    std::memcpy(p, kMagic, 8);
    put_u32(p + 8, kVersion);
    const Digest check = key_check(keys);
    std::memcpy(p + 12, check.data(), kKeyCheckSize);
    // The IV comes from the plaintext under the MAC key, so it must be computed before the cipher
    // runs; only its first 16 bytes are stored.
    const Digest iv = hmac(keys.mac, plaintext.data(), plaintext.size());
    std::memcpy(p + 28, iv.data(), kIvSize);
    put_u64(p + 44, plaintext.size());
    const Bytes cipher = aes_ctr(keys.enc, iv.data(), plaintext.data(), plaintext.size());
    std::copy(cipher.begin(), cipher.end(), p + kHeaderSize);
    // The tag is computed last because it covers the header and the ciphertext already in place:
    // bytes 0 to 1051 in the 1000-byte example.
    const Digest tag = hmac(keys.mac, p, kHeaderSize + plaintext.size());
    std::memcpy(p + kHeaderSize + plaintext.size(), tag.data(), kTagSize);
    return out;
}

Bytes decipher_model(const Bytes& sealed, const std::string& access_key, const std::string& source) {
    // Twelve bytes suffice to read the magic and the version, so a file of another version is
    // named as such before any size check.
    if (sealed.size() < 12 || std::memcmp(sealed.data(), kMagic, 8) != 0)
        throw ModelFileError("Not an enciphered model file: " + source);
    const std::uint32_t version = get_u32(sealed.data() + 8);
    if (version != kVersion)
        throw ModelFileError("Unsupported model file version " + std::to_string(version) + ": " + source);
    // Header and tag alone take 84 bytes; anything shorter cannot carry even an empty model.
    if (sealed.size() < kHeaderSize + kTagSize) throw ModelFileError("The model file is damaged (truncated): " + source);
    const Keys keys = derive_keys(access_key);
    const Digest check = key_check(keys);
    // The key check comes before the tag check, so a wrong key is reported as a wrong key rather
    // than as damage. CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (CRYPTO_memcmp(check.data(), sealed.data() + 12, kKeyCheckSize) != 0)
        throw ModelFileError("Wrong model access key for " + source);
    const std::uint64_t length = get_u64(sealed.data() + 44);
    // The stored length must equal the actual payload: a 1084-byte file must state 1000. This also
    // keeps the tag read below within the buffer.
    if (length != sealed.size() - kHeaderSize - kTagSize)
        throw ModelFileError("The model file is damaged (length mismatch): " + source);
    const Digest tag = hmac(keys.mac, sealed.data(), kHeaderSize + length);
    if (CRYPTO_memcmp(tag.data(), sealed.data() + kHeaderSize + length, kTagSize) != 0)
        throw ModelFileError("The model file is damaged (integrity check failed): " + source);
    // The IV is read back from offset 28; deciphering happens only after the tag has matched.
    return aes_ctr(keys.enc, sealed.data() + 28, sealed.data() + kHeaderSize, length);
}

}  // namespace modelutils
