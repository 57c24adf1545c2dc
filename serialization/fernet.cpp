#include "fernet.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base64.hpp"

namespace ks::fernet {

namespace {

constexpr std::uint8_t kVersion = 0x80;
constexpr std::size_t kTimeSize = 8;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kHeaderSize = 1 + kTimeSize + kIvSize;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kMacSize = 32;
// Plaintext is encrypted, signed and handed on this much at a time, so the
// ciphertext stays in cache between the three steps.
constexpr std::size_t kPiece = std::size_t{8} << 10;
// OpenSSL's cipher calls take int lengths, so decryption goes in pieces this long.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

// 16 bytes from the kernel's CSPRNG, asked for each time: cheaper than
// OpenSSL's generator, which checks its fork state and takes a lock on
// every call, and there is no state of our own for a fork to copy.
void fill_iv(std::span<std::uint8_t, kIvSize> iv) {
    std::size_t filled = 0;
    while (filled < iv.size()) {
        const ssize_t got = getrandom(iv.data() + filled, iv.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == ENOSYS) {
            if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) break;
            return;
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < iv.size()) throw std::runtime_error("no random bytes available for the Fernet IV");
}

void mac_update(EVP_MAC_CTX* ctx, std::span<const std::uint8_t> data) {
    if (EVP_MAC_update(ctx, data.data(), data.size()) != 1) throw std::runtime_error("HMAC-SHA256 failed");
}

std::array<std::uint8_t, kMacSize> mac_final(EVP_MAC_CTX* ctx) {
    std::array<std::uint8_t, kMacSize> mac;
    std::size_t size = 0;
    if (EVP_MAC_final(ctx, mac.data(), &size, mac.size()) != 1 || size != kMacSize) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return mac;
}

[[noreturn]] void refuse() { throw InvalidToken("Invalid Fernet token"); }

// Collects the raw token, for the token text.
class CollectingSink final : public ByteSink {
public:
    explicit CollectingSink(std::size_t size) { bytes_.reserve(size); }
    void write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    std::string text() const { return base64::encode(bytes_, base64::Alphabet::UrlSafe, true); }

private:
    std::vector<std::uint8_t> bytes_;
};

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

void write_token(TokenContexts& contexts, const Key& key, std::span<const std::uint8_t> plaintext,
                 std::uint64_t time, std::span<const std::uint8_t, 16> iv, ByteSink& sink) {
    // The header and the ciphertext gather here and are signed and handed on
    // together whenever the next piece might not fit: a small token goes in
    // one piece, and so through the MAC and the sink once.
    std::array<std::uint8_t, kHeaderSize + kPiece + 2 * kBlockSize> out;
    out[0] = kVersion;
    for (std::size_t i = 0; i < kTimeSize; ++i) out[1 + i] = static_cast<std::uint8_t>(time >> (56 - 8 * i));
    std::copy(iv.begin(), iv.end(), out.begin() + 1 + kTimeSize);
    std::size_t held = kHeaderSize;

    EVP_MAC_CTX* const mac = contexts.mac(key);
    EVP_CIPHER_CTX* const cipher = contexts.cipher(key, iv.data(), true);
    auto hand_on = [&] {
        const std::span<const std::uint8_t> done(out.data(), held);
        mac_update(mac, done);
        sink.write(done);
        held = 0;
    };
    for (std::size_t at = 0; at < plaintext.size(); at += kPiece) {
        const std::size_t piece = std::min(kPiece, plaintext.size() - at);
        // An update writes at most the piece and one block held back before.
        if (out.size() - held < piece + kBlockSize) hand_on();
        int size = 0;
        if (EVP_CipherUpdate(cipher, out.data() + held, &size, plaintext.data() + at, static_cast<int>(piece)) != 1) {
            throw std::runtime_error("AES-128-CBC failed");
        }
        held += static_cast<std::size_t>(size);
    }
    if (out.size() - held < kBlockSize) hand_on();
    int last = 0;
    if (EVP_CipherFinal_ex(cipher, out.data() + held, &last) != 1) throw std::runtime_error("AES-128-CBC failed");
    held += static_cast<std::size_t>(last);
    hand_on();
    sink.write(mac_final(mac));
}

void write_new_token(TokenContexts& contexts, const Key& key, std::span<const std::uint8_t> plaintext,
                     ByteSink& sink) {
    std::array<std::uint8_t, kIvSize> iv;
    fill_iv(iv);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    write_token(contexts, key, plaintext, static_cast<std::uint64_t>(std::max<decltype(seconds)>(seconds, 0)), iv,
                sink);
}

std::string make_token(const crypto::Algorithms& algorithms, const Key& key, std::span<const std::uint8_t> plaintext,
                       std::uint64_t time, std::span<const std::uint8_t, 16> iv) {
    CollectingSink sink(raw_token_size(plaintext.size()));
    TokenContexts contexts(algorithms);
    write_token(contexts, key, plaintext, time, iv, sink);
    return sink.text();
}

std::string encrypt(const crypto::Algorithms& algorithms, const Key& key, std::span<const std::uint8_t> plaintext) {
    CollectingSink sink(raw_token_size(plaintext.size()));
    TokenContexts contexts(algorithms);
    write_new_token(contexts, key, plaintext, sink);
    return sink.text();
}

std::span<std::uint8_t> open_raw(TokenContexts& contexts, const Key& key, std::span<std::uint8_t> raw_token) {
    // The shape is public, so it is checked first: at least one cipher block,
    // and whole blocks only.
    const std::size_t size = raw_token.size();
    if (size < kHeaderSize + kBlockSize + kMacSize || raw_token[0] != kVersion ||
        (size - kHeaderSize - kMacSize) % kBlockSize != 0) {
        refuse();
    }
    const auto signed_part = raw_token.first(size - kMacSize);
    EVP_MAC_CTX* const mac = contexts.mac(key);
    mac_update(mac, signed_part);
    if (CRYPTO_memcmp(mac_final(mac).data(), raw_token.last(kMacSize).data(), kMacSize) != 0) {
        refuse();
    }

    // In place: each call's output starts where its input did, or one
    // held-back block before it, which the cipher has already read.
    EVP_CIPHER_CTX* const cipher = contexts.cipher(key, raw_token.data() + 1 + kTimeSize, false);
    const auto ciphertext = signed_part.subspan(kHeaderSize);
    std::uint8_t* const plaintext = ciphertext.data();
    std::size_t written = 0;
    for (std::size_t at = 0; at < ciphertext.size(); at += kMaxCall) {
        const int piece = static_cast<int>(std::min(kMaxCall, ciphertext.size() - at));
        int step = 0;
        if (EVP_CipherUpdate(cipher, plaintext + written, &step, ciphertext.data() + at, piece) != 1) {
            throw std::runtime_error("AES-128-CBC failed");
        }
        written += static_cast<std::size_t>(step);
    }
    int last = 0;
    if (EVP_CipherFinal_ex(cipher, plaintext + written, &last) != 1) {
        OPENSSL_cleanse(plaintext, ciphertext.size());
        refuse();
    }
    return {plaintext, written + static_cast<std::size_t>(last)};
}

std::vector<std::uint8_t> read_token_text(std::span<const std::uint8_t> token) {
    try {
        return base64::decode(token, base64::Alphabet::UrlSafe);
    } catch (const base64::DecodeError&) {
        refuse();
    }
}

std::vector<std::uint8_t> decrypt(const crypto::Algorithms& algorithms, const Key& key,
                                  std::span<const std::uint8_t> token) {
    std::vector<std::uint8_t> data = read_token_text(token);
    TokenContexts contexts(algorithms);
    const std::span<std::uint8_t> plaintext = open_raw(contexts, key, data);
    return {plaintext.begin(), plaintext.end()};
}

}  // namespace ks::fernet
