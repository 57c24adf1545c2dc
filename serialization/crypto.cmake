# The serializer's cryptographic core: Fernet tokens, SHA-2 digests and the
# encrypted form's double base64url on OpenSSL, plain C++ so it can be tested
# without the host.
add_library(ks_serialization_crypto STATIC
    "${CMAKE_CURRENT_LIST_DIR}/crypto_algorithms.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/fernet.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/token_contexts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/digest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/base64url_twice.cpp")
target_include_directories(ks_serialization_crypto PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(ks_serialization_crypto PUBLIC ks_common OpenSSL::Crypto)
set_target_properties(ks_serialization_crypto PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
