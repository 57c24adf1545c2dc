// The head kept for an error answer is the final answer's, whatever interim
// answers came before it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "response_head.hpp"

using ks::client::ResponseHead;

namespace {

// Feeds each line in order to a fresh head and returns it for the checks.
ResponseHead feed(std::initializer_list<std::string_view> lines) {
    ResponseHead head;
    for (auto line : lines) head.add_line(line);
    return head;
}

}  // namespace

// The interim 100 answer and its blank line leave no trace; fields run from after the final status
// line through its closing blank line.
TEST(ResponseHead, KeepsReasonAndFieldsOfTheFinalAnswer) {
    const ResponseHead head = feed({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n",
                                    "Content-Type: text/plain\r\n", "Retry-After: 5\r\n", "\r\n"});
    EXPECT_EQ(head.reason(), "Not Found");
    EXPECT_EQ(head.fields(), "Content-Type: text/plain\r\nRetry-After: 5\r\n\r\n");
}

// A status line without reason text, one whose reason is a lone space, and bare LF endings all
// parse.
TEST(ResponseHead, ReasonMayBeAbsentOrHoldSpaces) {
    EXPECT_EQ(feed({"HTTP/2 503\r\n", "\r\n"}).reason(), "");
    EXPECT_EQ(feed({"HTTP/1.1 503 \r\n", "\r\n"}).reason(), "");
    EXPECT_EQ(feed({"HTTP/1.0 500 Internal Server Error\n", "\n"}).reason(), "Internal Server Error");
}

TEST(ResponseHead, StatusAndCloseOfTheFinalHead) {
    struct Case {
        std::initializer_list<std::string_view> lines;
        long status;
        bool complete;
    };
    // The status is read from the final head before it completes; a four-digit or non-numeric
    // status, a line without one, or no lines give 0, and only a closing blank line makes a head
    // complete.
    const Case cases[] = {
        {{"HTTP/1.1 100 Continue\r\n", "\r\n"}, 100, true},
        {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "X-A: 1\r\n"}, 404, false},
        {{"HTTP/1.1 404 Not Found\r\n", "X-A: 1\r\n", "\r\n"}, 404, true},
        {{"HTTP/2 503\r\n", "\n"}, 503, true},
        {{"HTTP/1.1 4040 Odd\r\n"}, 0, false},
        {{"HTTP/1.1 4x4 Odd\r\n"}, 0, false},
        {{"HTTP/1.1\r\n"}, 0, false},
        {{}, 0, false},
    };
    for (const auto& c : cases) {
        const ResponseHead head = feed(c.lines);
        // An empty case has no first line to print, so a placeholder marks it.
        const auto shown = c.lines.size() ? *c.lines.begin() : std::string_view("(no lines)");
        EXPECT_EQ(head.status(), c.status) << shown;
        EXPECT_EQ(head.complete(), c.complete) << shown;
    }
}
