// The lattice module: ML-DSA key pairs, signing and verification.
//
// Load sequence: probe for the ML-DSA library beside this file, then define
// the level enumeration, the two level tables, the class of signature
// contexts, the key pair record, the signer, the verifier and the fallback
// notice, in that order.
#include "py_context.hpp"
#include "py_fallback.hpp"
#include "py_keypair.hpp"
#include "py_levels.hpp"
#include "py_module_def.hpp"
#include "py_publish.hpp"
#include "py_signer.hpp"
#include "py_verifier.hpp"

namespace ks::lattice {
namespace {

using ks::py::arg;
using ks::py::ClassBuilder;

// Fills the module in a fixed order, because later steps read what earlier ones stored: the level
// parameter needs state.default_level, and make_dataclass needs the keypair namespace already
// filled.
void exec(py::module_ m, State& state) {
    // Native errors first: the probe raises one.
    state.translate<IncompleteLibrary>(PyExc_OSError);
    // BadKey and UnknownLevel both reach the host as ValueError.
    state.translate<BadKey>(PyExc_ValueError);
    state.translate<UnknownLevel>(PyExc_ValueError);

    // An absent library leaves state.mldsa empty and OQS_AVAILABLE False; an incomplete one throws
    // IncompleteLibrary out of exec and fails the import.
    state.mldsa = load_mldsa(own_folder());
    m.attr("OQS_AVAILABLE") = py::bool_(state.mldsa.has_value());

    const py::object level_enum = make_level_enum();
    m.attr("LatticeLevel") = level_enum;
    state.default_level = level_enum.attr("LEVEL_65");
    // Maps each level to its kMechanisms name, for example LEVEL_65 to "Dilithium3"; mldsa_level
    // reads this table at each call, so edits by callers take effect.
    m.attr("LATTICE_ALGORITHMS") =
        make_table(level_enum, {kMechanisms[0].name, kMechanisms[1].name, kMechanisms[2].name});
    // Read by level_algorithm for every `algorithm` property, again at the time of the call.
    m.attr("LATTICE_ALG_NAMES") = make_table(level_enum, {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"});
    // The default is the enum member itself; shown_as only sets the text shown for it in
    // signatures.
    const ks::py::Param level = arg("level").shown_as("LatticeLevel.LEVEL_65") = state.default_level;
    const char* const algorithm_doc = "The algorithm identifier of the level, such as 'ML-DSA-65'.";

    ClassBuilder context(m, "SignatureContext", "An ML-DSA mechanism, with the secret key it signs with, if any.");
    context.property<&context_mechanism>("mechanism", "The mechanism name.")
        .method<&context_sign>("sign", {"message"}, "The signature of the message, as bytes.")
        .method<&context_verify>("verify", {"message", "signature", "public_key"},
                                 "True when the signature is valid for the message under the public key.")
        .method<&context_repr>("__repr__", {});
    // With the native-only base, instances come only from wrap_context's tp_alloc, never from
    // calling the class.
    state.context_class = context.build(py::make_tuple(make_native_only_base()));

    ClassBuilder keypair(m, "LatticeKeyPair");
    keypair.property<&level_algorithm>("algorithm", algorithm_doc)
        .method<&keypair_public_key_b64>("public_key_b64", {}, "The public key as base64 text.")
        .method<&keypair_private_key_b64>("private_key_b64", {}, "The secret key as base64 text.")
        .method<&keypair_repr>("__repr__", {}, "The fields, with the secret key's length in place of its bytes.");
    // The namespace carries the methods and doc into the dataclass; repr=False keeps keypair_repr,
    // which hides the secret key, in place of the generated repr that would print its bytes.
    keypair.ns()["__doc__"] = "One ML-DSA key pair: public key, secret key, level and key identifier.";
    const py::object builtins = py::module_::import("builtins");
    py::list fields;
    fields.append(py::make_tuple("public_key", builtins.attr("bytes")));
    fields.append(py::make_tuple("private_key", builtins.attr("bytes")));
    fields.append(py::make_tuple("level", level_enum));
    fields.append(py::make_tuple("key_id", builtins.attr("str")));
    // The order of `fields` sets the constructor's positional order: public_key, private_key,
    // level, key_id.
    state.keypair_class = py::module_::import("dataclasses")
                              .attr("make_dataclass")("LatticeKeyPair", fields, py::arg("namespace") = keypair.ns(),
                                                      py::arg("repr") = false, py::arg("module") = "lattice");
    m.attr("LatticeKeyPair") = state.keypair_class;

    ClassBuilder signer(m, "LatticeSigner", "Signs messages with one ML-DSA secret key at one level.");
    // key_id defaults to None, which the docstring says is replaced by the derived identifier.
    signer.init<&signer_init>({"private_key", level, arg("key_id") = py::none()},
                              "A signer over an ML-DSA secret key; key_id defaults to the derived key identifier.")
        .class_method<&signer_generate>("generate", {level, arg("key_id") = py::none()},
                                        "A signer over a newly generated key pair.")
        .static_method<&signer_generate_key_id>(
            "_generate_key_id", {"key_bytes"},
            "'ks-lattice-' and the first 16 hex digits of the SHA-256 digest of the key bytes.")
        .property<&signer_public_key>("public_key", "The public key that pairs with the secret key.")
        .property<&level_algorithm>("algorithm", algorithm_doc)
        .method<&signer_sign>("sign", {"message"}, "The signature of the message, as bytes.")
        .method<&signer_sign_b64>("sign_b64", {"message"}, "The signature of the message, as base64 text.")
        .method<&signer_export_keypair>("export_keypair", {}, "The key material as a new LatticeKeyPair.");
    m.attr("LatticeSigner") = signer.build();

    ClassBuilder verifier(m, "LatticeVerifier", "Verifies ML-DSA signatures against one public key at one level.");
    verifier.init<&verifier_init>({"public_key", level}, "A verifier for one ML-DSA public key at one level.")
        .class_method<&verifier_from_b64>("from_b64", {"public_key_b64", level},
                                          "A verifier for the public key given as base64 text.")
        .property<&level_algorithm>("algorithm", algorithm_doc)
        .method<&verifier_verify>(
            "verify", {"message", "signature"},
            "True when the signature is valid for the message; false otherwise, bad input included.")
        .method<&verifier_verify_b64>("verify_b64", {"message", "signature_b64"},
                                      "verify() for a base64 signature; false for text that does not decode.");
    m.attr("LatticeVerifier") = verifier.build();

    ClassBuilder fallback(m, "LatticeFallback",
                          "Tells whether ML-DSA is available; signs and verifies nothing itself.");
    // is_available returns the module's OQS_AVAILABLE as it is at the time of the call.
    fallback.static_method<&fallback_is_available>("is_available", {}, "The module's OQS_AVAILABLE.")
        .static_method<&fallback_get_warning>("get_warning", {}, "How to install the ML-DSA library.");
    m.attr("LatticeFallback") = fallback.build();
}

}  // namespace
}  // namespace ks::lattice

KS_MODULE(lattice, ks::lattice::State, "ML-DSA (FIPS 204) key pairs, signing and verification at levels 44, 65 and 87.",
          ks::lattice::exec)
