#include "fernet.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

#include "base64.hpp"

namespace ks::fernet {

namespace {

constexpr std::uint8_t kVersion = 0x80;
constexpr std::size_t kTimeSize = 8;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kHeaderSize = 1 + kTimeSize + kIvSize;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kHalfKey = 16;
// OpenSSL's cipher calls take int lengths, so long inputs go through in chunks.
constexpr std::size_t kChunk = std::size_t{1} << 30;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const std::uint8_t* signing_key(const Key& key) { return key.data(); }
const std::uint8_t* encryption_key(const Key& key) { return key.data() + kHalfKey; }

CipherCtx new_cipher(const Key& key, const std::uint8_t* iv, bool encrypting) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key(key), iv,
                                  encrypting ? 1 : 0) != 1) {
        throw std::runtime_error("AES-128-CBC set-up failed");
    }
    return ctx;
}

// Runs `in` through the cipher and its padding step, appending to `out`.
// Returns false when the final step refuses the input (bad padding).
bool run_cipher(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + in.size() + kBlockSize);
    std::size_t written = 0;
    for (std::size_t done = 0; done < in.size(); done += kChunk) {
        const int len = static_cast<int>(std::min(kChunk, in.size() - done));
        int step = 0;
        if (EVP_CipherUpdate(ctx, out.data() + start + written, &step, in.data() + done, len) != 1) {
            throw std::runtime_error("AES-128-CBC failed");
        }
        written += static_cast<std::size_t>(step);
    }
    int last = 0;
    const bool ok = EVP_CipherFinal_ex(ctx, out.data() + start + written, &last) == 1;
    out.resize(start + written + (ok ? static_cast<std::size_t>(last) : 0));
    return ok;
}

std::array<std::uint8_t, kMacSize> mac_of(const Key& key, std::span<const std::uint8_t> signed_part) {
    std::array<std::uint8_t, kMacSize> mac;
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), signing_key(key), kHalfKey, signed_part.data(), signed_part.size(), mac.data(),
             &size) == nullptr ||
        size != kMacSize) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return mac;
}

[[noreturn]] void refuse() { throw InvalidToken("Invalid Fernet token"); }

}  // namespace

Key parse_key(std::span<const std::uint8_t> key_text) {
    std::vector<std::uint8_t> raw;
    try {
        raw = base64::decode(key_text, base64::Alphabet::UrlSafe);
    } catch (const base64::DecodeError&) {
        raw.clear();
    }
    if (raw.size() != Key{}.size()) {
        throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes.");
    }
    Key key;
    std::copy(raw.begin(), raw.end(), key.begin());
    OPENSSL_cleanse(raw.data(), raw.size());
    return key;
}

std::string encode_key(const Key& key) { return base64::encode(key, base64::Alphabet::UrlSafe, true); }

std::string make_token(const Key& key, std::span<const std::uint8_t> plaintext, std::uint64_t time,
                       std::span<const std::uint8_t, 16> iv) {
    std::vector<std::uint8_t> token;
    token.reserve(kHeaderSize + plaintext.size() + kBlockSize + kMacSize);
    token.push_back(kVersion);
    for (int shift = 56; shift >= 0; shift -= 8) {
        token.push_back(static_cast<std::uint8_t>(time >> shift));
    }
    token.insert(token.end(), iv.begin(), iv.end());

    CipherCtx ctx = new_cipher(key, iv.data(), true);
    if (!run_cipher(ctx.get(), plaintext, token)) {
        throw std::runtime_error("AES-128-CBC failed");
    }
    const auto mac = mac_of(key, token);
    token.insert(token.end(), mac.begin(), mac.end());
    return base64::encode(token, base64::Alphabet::UrlSafe, true);
}

std::string encrypt(const Key& key, std::span<const std::uint8_t> plaintext) {
    std::array<std::uint8_t, kIvSize> iv;
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) {
        throw std::runtime_error("no random bytes available for the Fernet IV");
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return make_token(key, plaintext, static_cast<std::uint64_t>(std::max<decltype(seconds)>(seconds, 0)), iv);
}

std::vector<std::uint8_t> decrypt(const Key& key, std::span<const std::uint8_t> token) {
    std::vector<std::uint8_t> data;
    try {
        data = base64::decode(token, base64::Alphabet::UrlSafe);
    } catch (const base64::DecodeError&) {
        refuse();
    }
    // The shape is public, so it is checked first: at least one cipher block,
    // and whole blocks only.
    if (data.size() < kHeaderSize + kBlockSize + kMacSize || data[0] != kVersion ||
        (data.size() - kHeaderSize - kMacSize) % kBlockSize != 0) {
        refuse();
    }
    const std::span<const std::uint8_t> all(data);
    const auto signed_part = all.first(data.size() - kMacSize);
    const auto mac = mac_of(key, signed_part);
    if (CRYPTO_memcmp(mac.data(), all.last(kMacSize).data(), kMacSize) != 0) {
        refuse();
    }

    CipherCtx ctx = new_cipher(key, data.data() + 1 + kTimeSize, false);
    std::vector<std::uint8_t> plaintext;
    if (!run_cipher(ctx.get(), signed_part.subspan(kHeaderSize), plaintext)) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        refuse();
    }
    return plaintext;
}

}  // namespace ks::fernet
