#include "digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "hex.hpp"

namespace ks::digest {

namespace {

// Digests `data` with `md` into `out`, which holds at least EVP_MAX_MD_SIZE bytes.
unsigned int run_digest(const EVP_MD* md, std::span<const std::uint8_t> data, std::uint8_t* out) {
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) {
        throw std::runtime_error("SHA-2 digest failed");
    }
    return size;
}

const EVP_MD* digest_named(std::string_view algorithm) {
    if (algorithm == "sha256") return EVP_sha256();
    if (algorithm == "sha384") return EVP_sha384();
    if (algorithm == "sha512") return EVP_sha512();
    return nullptr;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    std::uint8_t out[EVP_MAX_MD_SIZE];
    run_digest(EVP_sha256(), data, out);
    std::array<std::uint8_t, 32> result;
    std::copy_n(out, result.size(), result.begin());
    return result;
}

std::optional<std::string> hex_digest(std::string_view algorithm, std::span<const std::uint8_t> data) {
    const EVP_MD* md = digest_named(algorithm);
    if (md == nullptr) return std::nullopt;
    std::uint8_t out[EVP_MAX_MD_SIZE];
    const unsigned int size = run_digest(md, data, out);
    return hex::lower(std::span<const std::uint8_t>(out, size));
}

}  // namespace ks::digest
