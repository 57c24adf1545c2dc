#include "text_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using ks::keys::TextBuffer;

// Grows a buffer across the small/large block boundary many times over.
TEST(TextBuffer, GrowsCopiesAndMovesAcrossLargeBlocks) {
    TextBuffer text;
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        const std::string piece = std::to_string(i) + (i % 7 ? "," : "\n");
        text += piece.c_str();
        expected += piece;
    }
    text.append(3 << 20, 'x');
    expected.append(3 << 20, 'x');
    ASSERT_EQ(std::string(text.begin(), text.end()), expected);

    TextBuffer copy = text;
    TextBuffer moved = std::move(text);
    copy.shrink_to_fit();
    EXPECT_EQ(std::string(copy.begin(), copy.end()), expected);
    EXPECT_EQ(std::string(moved.begin(), moved.end()), expected);

    TextBuffer big;
    big.reserve(5 << 20);  // a large block that is never written to its end
    big = "small";
    EXPECT_EQ(std::string(big.begin(), big.end()), "small");
}

}  // namespace
