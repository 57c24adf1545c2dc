// Throughput of the serializer's cryptographic core: Fernet tokens over
// plaintexts the size of one record's canonical JSON text and of a large batch,
// and the three checksums.
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "digest.hpp"
#include "fernet.hpp"

namespace {

// Runs `work` repeatedly for about a quarter of a second; returns MB/s over `bytes` per call.
double megabytes_per_second(std::size_t bytes, const std::function<void()>& work) {
    using clock = std::chrono::steady_clock;
    work();  // warm-up
    std::size_t calls = 0;
    const auto start = clock::now();
    auto elapsed = clock::duration::zero();
    while (elapsed < std::chrono::milliseconds(250)) {
        work();
        ++calls;
        elapsed = clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<double>(bytes) * static_cast<double>(calls) / seconds / 1e6;
}

}  // namespace

int main() {
    const ks::crypto::Algorithms algorithms;
    ks::fernet::Key key;
    std::iota(key.begin(), key.end(), std::uint8_t{0});
    for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20}) {
        const std::vector<std::uint8_t> plaintext(size, 'j');
        const std::string token = ks::fernet::encrypt(algorithms, key, plaintext);
        const std::vector<std::uint8_t> token_bytes(token.begin(), token.end());
        std::printf("fernet encrypt %7zu B: %8.1f MB/s\n", size,
                    megabytes_per_second(size, [&] { ks::fernet::encrypt(algorithms, key, plaintext); }));
        std::printf("fernet decrypt %7zu B: %8.1f MB/s\n", size,
                    megabytes_per_second(size, [&] { ks::fernet::decrypt(algorithms, key, token_bytes); }));
    }
    const std::vector<std::uint8_t> data(std::size_t{1} << 20, 'j');
    for (const char* algorithm : {"sha256", "sha384", "sha512"}) {
        std::printf("%s %7zu B:         %8.1f MB/s\n", algorithm, data.size(),
                    megabytes_per_second(data.size(), [&] { ks::digest::hex_digest(algorithms, algorithm, data); }));
    }
}
