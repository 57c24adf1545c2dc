// Test-only command-line front end over ks::fernet, so that a script can drive
// the token functions with the published vectors and against other implementations.
//
//   fernet_tool make KEY TIME IV_HEX   plaintext on stdin, token on stdout
//   fernet_tool encrypt KEY            plaintext on stdin, token on stdout
//   fernet_tool decrypt KEY            token on stdin, plaintext on stdout
//
// Exit status: 0 done, 1 invalid token, 2 bad arguments or key.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fernet.hpp"

namespace {

std::vector<std::uint8_t> read_stdin() {
    std::vector<std::uint8_t> data;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) data.insert(data.end(), buffer, buffer + n);
    return data;
}

// An empty view may have a null data pointer, which fwrite must not get.
void write_stdout(std::string_view data) {
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stdout);
}

int usage() {
    std::cerr << "usage: fernet_tool make KEY TIME IV_HEX | encrypt KEY | decrypt KEY\n";
    return 2;
}

bool parse_iv(std::string_view hex, std::array<std::uint8_t, 16>& iv) {
    if (hex.size() != 2 * iv.size()) return false;
    for (std::size_t i = 0; i < iv.size(); ++i) {
        auto [end, error] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, iv[i], 16);
        if (error != std::errc() || end != hex.data() + 2 * i + 2) return false;
    }
    return true;
}

int run(const std::vector<std::string_view>& args) {
    if (args.size() < 2) return usage();
    const std::string_view command = args[0];
    const std::string_view key_text = args[1];
    const ks::fernet::Key key = ks::fernet::parse_key(
        std::span(reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()));
    const std::vector<std::uint8_t> input = read_stdin();
    const ks::crypto::Algorithms algorithms;

    if (command == "make" && args.size() == 4) {
        std::uint64_t time = 0;
        const std::string_view t = args[2];
        auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), time);
        std::array<std::uint8_t, 16> iv;
        if (error != std::errc() || end != t.data() + t.size() || !parse_iv(args[3], iv)) return usage();
        write_stdout(ks::fernet::make_token(algorithms, key, input, time, iv));
    } else if (command == "encrypt" && args.size() == 2) {
        write_stdout(ks::fernet::encrypt(algorithms, key, input));
    } else if (command == "decrypt" && args.size() == 2) {
        const auto plaintext = ks::fernet::decrypt(algorithms, key, input);
        write_stdout(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
    } else {
        return usage();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const ks::fernet::InvalidToken& e) {
        std::cerr << "invalid token: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }
}
