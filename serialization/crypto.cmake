# The serializer's cryptographic core: Fernet tokens and SHA-2 digests on
# OpenSSL, plain C++ so it can be tested without the host.
add_library(ks_serialization_crypto STATIC
    "${CMAKE_CURRENT_LIST_DIR}/fernet.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/digest.cpp")
target_include_directories(ks_serialization_crypto PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(ks_serialization_crypto PUBLIC ks_common OpenSSL::Crypto)
set_target_properties(ks_serialization_crypto PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
