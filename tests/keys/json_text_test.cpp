/*
 * Checks that each line break appends a newline, then two spaces per indent level.
 */
#include "json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ks::keys::json::append_line_break;

TEST(JsonText, LineBreakIndentsTwoSpacesPerLevel) {
    std::string out = "x";
    append_line_break(out, 0);
    append_line_break(out, 3);
    // Level 0 adds only the newline; level 3 adds a newline and six spaces.
    EXPECT_EQ(out, "x\n\n      ");
}

}  // namespace
