// The host-free half of the lattice module: finding the ML-DSA library, the
// signature context over it, and the key identifier derived from a secret key.
//
// KS_MLDSA_FOLDER is the build folder of libkestovar_mldsa.so and
// KS_INCOMPLETE_MLDSA the stand-in library that lacks an entry point.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "derived_key_id.hpp"
#include "mldsa_runtime.hpp"
#include "signature_context.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ks::lattice::BadKey;
using ks::lattice::MldsaApi;
using ks::lattice::SignatureContext;

// An empty folder of its own, removed with what it holds at the end.
class TempFolder {
public:
    // mkdtemp creates the folder under a unique name by filling in the X characters in place;
    // failure throws, because no test can run without the folder.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "ks-lattice-core-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Copying is deleted because two copies would both remove the same folder when destroyed.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // The path where a load from this folder looks for the library, as the incomplete-library
    // message below shows.
    fs::path library() const { return path_ / ks::lattice::kLibraryName; }

private:
    fs::path path_;
};

const MldsaApi& built_library() {
    // The library is loaded once, on first use, into a function-local static that every test
    // shares. If the lambda throws, the static stays uninitialized, so the next call tries again
    // and fails its own test.
    static const MldsaApi api = [] {
        const auto loaded = ks::lattice::load_mldsa(KS_MLDSA_FOLDER);
        if (!loaded) throw std::runtime_error("cannot open the built " + std::string(ks::lattice::kLibraryName));
        // The optional is dereferenced only after the emptiness check above.
        return *loaded;
    }();
    return api;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// --- mldsa_runtime -------------------------------------------------------

TEST(MldsaRuntime, FindsEveryEntryPointOfTheBuiltLibrary) {
    const auto api = ks::lattice::load_mldsa(KS_MLDSA_FOLDER);
    ASSERT_TRUE(api.has_value());
    // Each entry is cast to const void* so that function pointers of different types fit one
    // initializer list.
    for (const void* entry : {(const void*)api->sizes, (const void*)api->keypair, (const void*)api->sign,
                              (const void*)api->verify, (const void*)api->public_key, (const void*)api->strerror}) {
        EXPECT_NE(entry, nullptr);
    }
    ks_mldsa_sizes_t sizes{};
    // Level 65 must report the public key size that the FIPS 204 table below gives for it.
    EXPECT_EQ(api->sizes(65, &sizes), KS_MLDSA_OK);
    EXPECT_EQ(sizes.public_key_bytes, 1952u);
}

TEST(MldsaRuntime, AnAbsentOrUnopenableLibraryLeavesTheModuleWithout) {
    struct Case {
        const char* what;
        // Each case prepares the folder so that the library file is missing or cannot be opened as
        // a library.
        std::function<void(const TempFolder&)> prepare;
    };
    const Case cases[] = {
        {"empty folder", [](const TempFolder&) {}},
        {"text file under the library's name", [](const TempFolder& f) { std::ofstream(f.library()) << "not ELF"; }},
        {"empty file", [](const TempFolder& f) { std::ofstream{f.library()}; }},
        {"folder under the library's name", [](const TempFolder& f) { fs::create_directory(f.library()); }},
    };
    // A fresh folder for each case, so a file from one case never shows up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        c.prepare(folder);
        // Every one of these cases gives an empty result rather than an exception.
        EXPECT_FALSE(ks::lattice::load_mldsa(folder.path().string()).has_value());
    }
    // A folder that does not exist at all is handled the same way.
    EXPECT_FALSE(ks::lattice::load_mldsa("/nonexistent/ks-lattice-core").has_value());
}

TEST(MldsaRuntime, ALibraryWithoutAnEntryPointIsAnError) {
    TempFolder folder;
    // The copied library has the expected name but lacks an entry point, which load_mldsa reports
    // by throwing instead of returning empty.
    fs::copy_file(KS_INCOMPLETE_MLDSA, folder.library());
    try {
        ks::lattice::load_mldsa(folder.path().string());
        FAIL() << "the incomplete library was accepted";
    } catch (const ks::lattice::IncompleteLibrary& e) {
        // The message names the library's full path and the missing entry point.
        EXPECT_EQ(std::string(e.what()), folder.library().string() + " lacks the entry point ks_mldsa_public_key");
    }
}

// /proc/self/exe resolves to the program's absolute path; fs::equivalent compares the folders
// themselves, so different spellings of the same folder still match.
TEST(MldsaRuntime, OwnFolderIsTheFolderOfTheCodeThatAsks) {
    // The runtime is linked into this program, whose name may have been
    // given relative to the working folder.
    EXPECT_TRUE(fs::equivalent(ks::lattice::own_folder(), fs::read_symlink("/proc/self/exe").parent_path()));
}

// --- signature_context ---------------------------------------------------

struct Level {
    // The parameter-set number and the byte lengths of its public key, secret key and signature.
    int level;
    std::size_t public_key, secret_key, signature;
};

// The sizes FIPS 204 gives for each parameter set.
const Level kLevels[] = {
    {44, 1312, 2560, 2420},
    {65, 1952, 4032, 3309},
    {87, 2592, 4896, 4627},
};

// For each level: generate a key pair, check the sizes, sign, rebuild a context from the secret
// key, and verify with a context that holds no key.
TEST(SignatureContext, RoundTripAtEachLevel) {
    const Bytes message = bytes_of("pay 10 to alice");
    const Bytes other = bytes_of("pay 99 to alice");
    for (const Level& l : kLevels) {
        SCOPED_TRACE(l.level);
        const SignatureContext signer = SignatureContext::generate(built_library(), l.level);
        EXPECT_EQ(signer.level(), l.level);
        EXPECT_TRUE(signer.has_secret_key());
        EXPECT_EQ(signer.sizes().public_key_bytes, l.public_key);
        EXPECT_EQ(signer.sizes().secret_key_bytes, l.secret_key);
        EXPECT_EQ(signer.sizes().signature_bytes, l.signature);
        ASSERT_EQ(signer.public_key().size(), l.public_key);
        ASSERT_EQ(signer.secret_key().size(), l.secret_key);

        const Bytes signature = signer.sign(message);
        EXPECT_EQ(signature.size(), l.signature);

        // A context rebuilt from the secret key computes the same public key
        // and signs what the keyless one verifies.
        const SignatureContext rebuilt(built_library(), l.level, signer.secret_key().span());
        EXPECT_EQ(rebuilt.public_key(), signer.public_key());
        // public_key_of takes a secret key as an argument and must give the same public key as the
        // signer holds.
        EXPECT_EQ(rebuilt.public_key_of(signer.secret_key().span()), signer.public_key());

        const SignatureContext verifier(built_library(), l.level);
        EXPECT_FALSE(verifier.has_secret_key());
        // A context built from the level alone holds no key material.
        EXPECT_TRUE(verifier.public_key().empty());
        EXPECT_TRUE(verifier.verify(message, signature, signer.public_key()));
        // The rebuilt context's signature is not compared with the first one; it only has to
        // verify against the original public key.
        EXPECT_TRUE(verifier.verify(message, rebuilt.sign(message), signer.public_key()));
        EXPECT_FALSE(verifier.verify(other, signature, signer.public_key()));
        Bytes flipped = signature;
        // Flipping one bit in the middle of the signature must make verification fail.
        flipped[flipped.size() / 2] ^= 0x01;
        EXPECT_FALSE(verifier.verify(message, flipped, signer.public_key()));
        // Signing without a secret key is a usage error, thrown as std::logic_error.
        EXPECT_THROW(verifier.sign(message), std::logic_error);
    }
}

TEST(SignatureContext, OnlyTheThreeLevels) {
    // Zero, a negative value and the neighbours of each valid level are all refused, both by the
    // constructor and by generate.
    for (int level : {0, 43, 64, 66, 88, -65}) {
        SCOPED_TRACE(level);
        EXPECT_THROW(SignatureContext(built_library(), level), ks::lattice::UnknownLevel);
        EXPECT_THROW(SignatureContext::generate(built_library(), level), ks::lattice::UnknownLevel);
    }
}

TEST(SignatureContext, KeysAndSignaturesOfTheWrongLength) {
    for (const Level& l : kLevels) {
        SCOPED_TRACE(l.level);
        const SignatureContext signer = SignatureContext::generate(built_library(), l.level);
        const Bytes message = bytes_of("m");
        const Bytes signature = signer.sign(message);
        const Bytes& public_key = signer.public_key();
        // The secret key is copied so it can be resized without touching the signer.
        const Bytes secret_key(signer.secret_key().span().begin(), signer.secret_key().span().end());

        // Every length but the level's own, and the other levels' lengths.
        std::vector<std::size_t> sk_lengths{0, 1, l.secret_key - 1, l.secret_key + 1};
        // The lengths tried are empty, one byte, one short, one long, and the other levels' exact
        // lengths, none of which may pass at this level.
        std::vector<std::size_t> pk_lengths{0, 1, l.public_key - 1, l.public_key + 1};
        std::vector<std::size_t> sig_lengths{0, 1, l.signature - 1, l.signature + 1};
        for (const Level& other : kLevels) {
            if (other.level == l.level) continue;
            sk_lengths.push_back(other.secret_key);
            pk_lengths.push_back(other.public_key);
            sig_lengths.push_back(other.signature);
        }

        for (std::size_t length : sk_lengths) {
            SCOPED_TRACE("secret key of " + std::to_string(length));
            Bytes key = secret_key;
            // Growing pads the key with 0x11 bytes; shrinking cuts it short.
            key.resize(length, 0x11);
            // For level 44 and a 1-byte key, this gives "an ML-DSA-44 secret key is 2560 bytes
            // long, not 1".
            const std::string expected = "an ML-DSA-" + std::to_string(l.level) + " secret key is " +
                                         std::to_string(l.secret_key) + " bytes long, not " + std::to_string(length);
            try {
                SignatureContext(built_library(), l.level, key);
                ADD_FAILURE() << "accepted";
            } catch (const BadKey& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
            // public_key_of applies the same length check and also throws BadKey.
            EXPECT_THROW(signer.public_key_of(key), BadKey);
        }
        for (std::size_t length : pk_lengths) {
            SCOPED_TRACE("public key of " + std::to_string(length));
            Bytes key = public_key;
            key.resize(length, 0x11);
            // A public key of the wrong length shows up as a failed verification, not as an
            // exception.
            EXPECT_FALSE(signer.verify(message, signature, key));
        }
        for (std::size_t length : sig_lengths) {
            SCOPED_TRACE("signature of " + std::to_string(length));
            Bytes cut = signature;
            cut.resize(length, 0x00);
            // A signature of any wrong length likewise verifies as false rather than throwing.
            EXPECT_FALSE(signer.verify(message, cut, public_key));
        }
    }
}

TEST(SignatureContext, AMalformedSecretKeyIsRefused) {
    const SignatureContext signer = SignatureContext::generate(built_library(), 65);
    Bytes key(signer.secret_key().span().begin(), signer.secret_key().span().end());
    // The length stays right, so only a check of the key's content can refuse it.
    key[64] ^= 0x80;  // the stored hash of the public key
    try {
        SignatureContext(built_library(), 65, key);
        FAIL() << "accepted";
    } catch (const BadKey& e) {
        // A key of the right length but inconsistent content gets its own message, distinct from
        // the length error.
        EXPECT_EQ(std::string(e.what()),
                  "malformed ML-DSA-65 secret key: it is not a key that key generation can produce");
    }
}

// --- derived_key_id ------------------------------------------------------

TEST(DerivedKeyId, FirstSixteenHexDigitsOfSha256) {
    struct Case {
        Bytes key;
        const char* id;  // the digest's first 8 bytes, from `openssl dgst -sha256`
    };
    Bytes every_byte(256);
    // Bytes 0 through 255, in order.
    for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<std::uint8_t>(i);
    // Each id is ks-lattice- followed by the first 16 hex digits of the key's SHA-256 digest; the
    // keys range from empty to a million bytes.
    const Case cases[] = {
        {{}, "ks-lattice-e3b0c44298fc1c14"},
        {bytes_of("abc"), "ks-lattice-ba7816bf8f01cfea"},
        {bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "ks-lattice-248d6a61d20638b8"},
        {every_byte, "ks-lattice-40aff2e9d2d8922e"},
        {Bytes(4032, 0x00), "ks-lattice-782972264d2f448a"},
        {Bytes(1000000, 'a'), "ks-lattice-cdc76e5c9914fb92"},
    };
    for (const Case& c : cases) {
        // The trace shows the key's length, which tells the cases apart.
        SCOPED_TRACE(c.key.size());
        EXPECT_EQ(ks::lattice::derived_key_id(c.key), c.id);
    }
}

}  // namespace
