// The received body keeps every byte in order across its growth steps.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "received_body.hpp"

using ks::client::ReceivedBody;

TEST(ReceivedBody, KeepsEveryPieceInOrderAsItGrows) {
    ReceivedBody body;
    std::string expected;
    // Pieces of odd sizes cross several doublings, one far larger than the block before it.
    for (std::size_t size : {0, 1, 4095, 16384, 3, 70000, 0, 250001}) {
        const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        ASSERT_TRUE(body.append(piece));
        expected += piece;
        ASSERT_EQ(body.view(), expected);
    }
    ReceivedBody moved = std::move(body);
    EXPECT_EQ(moved.view(), expected);
    EXPECT_EQ(body.size(), 0u);
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    ASSERT_TRUE(moved.append("again"));
    EXPECT_EQ(moved.view(), "again");
}
