# Tests of the serializer's cryptographic core (included by this folder's CMakeLists.txt).
ks_add_gtest(fernet_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/fernet_test.cpp"
    LIBS ks_serialization_crypto OpenSSL::Crypto)
ks_add_gtest(digest_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/digest_test.cpp"
    LIBS ks_serialization_crypto)

# Test-only command-line front end over the token functions, driven by
# test_fernet_interop.py (which finds it in this build folder); not installed.
add_executable(fernet_tool "${CMAKE_CURRENT_LIST_DIR}/fernet_tool.cpp")
target_link_libraries(fernet_tool PRIVATE ks_serialization_crypto)
ks_add_gtest(base64url_twice_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/base64url_twice_test.cpp"
    LIBS ks_serialization_crypto)
ks_add_gtest(crypto_algorithms_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/crypto_algorithms_test.cpp"
    LIBS ks_serialization_crypto OpenSSL::Crypto)
ks_add_gtest(token_contexts_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/token_contexts_test.cpp"
    LIBS ks_serialization_crypto)
