# Tests of the serializer's cryptographic core (included by this folder's CMakeLists.txt).
ks_add_gtest(fernet_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/fernet_test.cpp"
    LIBS ks_serialization_crypto OpenSSL::Crypto)
ks_add_gtest(digest_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/digest_test.cpp"
    LIBS ks_serialization_crypto)

