// The writer's output buffer over an in-place sink, the block sink and the
// streaming file sink: same text either way, geometric growth, pieces that fit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "json/block_sink.hpp"
#include "json/buffer_writes.hpp"
#include "json/fd_sink.hpp"
#include "json/output_buffer.hpp"

namespace {

using ks::json::OutputBuffer;
using ks::json::Window;

// An in-place sink over a std::string, as the host str sink works: the
// string is the final object, enlarged as the text grows, trimmed at the end.
class StringSink {
public:
    StringSink() : out_({nullptr, nullptr, nullptr}, &StringSink::grow, this) {}
    OutputBuffer& out() { return out_; }
    std::string finish() {
        text_.resize(static_cast<std::size_t>(out_.window().cursor - out_.window().begin));
        return std::move(text_);
    }
    int grows = 0;

private:
    static Window grow(void* sink, Window current, std::size_t need) {
        auto* self = static_cast<StringSink*>(sink);
        const std::size_t used = static_cast<std::size_t>(current.cursor - current.begin);
        self->text_.resize(ks::json::grown_capacity(current, need));
        ++self->grows;
        char* begin = self->text_.data();
        return {begin, begin + used, begin + self->text_.size()};
    }
    std::string text_;
    OutputBuffer out_;
};

// A file that the test reads back once the sink is done with it.
class TempFile {
public:
    TempFile() : file_(std::tmpfile()) {}
    ~TempFile() { std::fclose(file_); }
    int fd() const { return fileno(file_); }
    std::string contents() const {
        std::string text(static_cast<std::size_t>(lseek(fd(), 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(fd(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        return text;
    }

private:
    std::FILE* file_;
};

// A document of a few kinds of piece, with strings longer than one reserve.
void write_document(OutputBuffer& out) {
    const std::vector<std::uint8_t> latin(200'000, 0xe9);
    const std::vector<std::uint32_t> astral(30'000, 0x1f600);
    const std::string plain(3 * OutputBuffer::kMaxReserve + 5, 'p');
    out.put('[');
    ks::json::append_quoted(out, latin.data(), latin.size());
    out.append(", ");
    ks::json::append_double(out, 1e-05);
    out.append(", ");
    ks::json::append_quoted(out, astral.data(), astral.size());
    out.append(", ");
    out.append(plain);
    out.put(']');
}

std::string expected_document() {
    std::string text = "[\"";
    for (int i = 0; i < 200'000; ++i) text += "\\u00e9";
    text += "\", 1e-05, \"";
    for (int i = 0; i < 30'000; ++i) text += "\\ud83d\\ude00";
    text += "\", " + std::string(3 * OutputBuffer::kMaxReserve + 5, 'p') + "]";
    return text;
}

TEST(OutputBuffer, InPlaceSinkHoldsTheWholeText) {
    StringSink sink;
    write_document(sink.out());
    EXPECT_EQ(sink.finish(), expected_document());
}

TEST(OutputBuffer, InPlaceSinkGrowsGeometrically) {
    StringSink sink;
    for (int i = 0; i < (1 << 20); ++i) sink.out().put(static_cast<char>('a' + i % 26));
    EXPECT_LE(sink.grows, 14);  // 256 bytes doubled up to 1 MiB
    const std::string text = sink.finish();
    ASSERT_EQ(text.size(), std::size_t{1} << 20);
    EXPECT_EQ(text.substr(0, 3), "abc");
    EXPECT_EQ(text.back(), static_cast<char>('a' + ((1 << 20) - 1) % 26));
}

TEST(OutputBuffer, ReserveLendsRoomAndCommitKeepsOnlyWhatWasWritten) {
    StringSink sink;
    char* at = sink.out().reserve(1000);
    at[0] = 'x';
    at[1] = 'y';
    sink.out().commit(at + 2);
    sink.out().append("z");
    EXPECT_EQ(sink.finish(), "xyz");
}

TEST(OutputBuffer, FailedGrowthLeavesTheBufferAsItWas) {
    char storage[4];
    OutputBuffer out({storage, storage, storage + 4}, [](void*, Window, std::size_t) -> Window {
        throw std::bad_alloc();
    }, nullptr);
    out.append("abc");
    EXPECT_THROW(out.append("de"), std::bad_alloc);
    EXPECT_EQ(std::string(out.window().begin, out.window().cursor), "abc");
    EXPECT_EQ(out.window().end, storage + 4);
}

// A block sink with its buffer, as the writer of a new host object uses it.
class BlockText {
public:
    BlockText() : out_(sink_.window(), &ks::json::BlockSink::grow, &sink_) {}
    OutputBuffer& out() { return out_; }
    const char* first_block() const { return first_block_; }
    // Once: the sink is empty afterwards.
    std::string text() {
        std::string text(sink_.size(out_.window()), '\0');
        sink_.move_to(text.data(), out_.window());
        return text;
    }

private:
    ks::json::BlockSink sink_;
    OutputBuffer out_;
    const char* first_block_ = out_.window().begin;
};

TEST(BlockSink, HoldsTheWholeTextAcrossBlocks) {
    BlockText sink;
    write_document(sink.out());
    EXPECT_EQ(sink.text(), expected_document());
}

TEST(BlockSink, TwoSinksAliveAtOnceKeepTheirTextsApart) {
    // A writer nested in another one's hook takes its own blocks.
    BlockText outer;
    std::string expected_outer, expected_inner;
    {
        BlockText inner;
        for (int i = 0; i < 3000; ++i) {
            const std::string piece(97 + i % 300, static_cast<char>('a' + i % 26));
            outer.out().append(piece);
            expected_outer += piece;
            inner.out().append(piece.substr(1));
            expected_inner += piece.substr(1);
        }
        EXPECT_EQ(inner.text(), expected_inner);
    }
    outer.out().append("tail");
    EXPECT_EQ(outer.text(), expected_outer + "tail");
}

TEST(BlockSink, TheNextSinkWritesOnTheMemoryOfTheLastOne) {
    // More blocks than the thread keeps, twice: the second text is whole
    // and starts on the first block of the first.
    const std::size_t size = (ks::json::BlockSink::kKeptBlocks + 3) * ks::json::BlockSink::kBlockSize + 11;
    const char* first = nullptr;
    for (int round = 0; round < 2; ++round) {
        BlockText sink;
        if (round == 0) first = sink.first_block();
        EXPECT_EQ(sink.first_block(), first);
        std::string expected;
        for (std::size_t i = 0; expected.size() < size; ++i) {
            const std::string piece(1 + (i * 7919) % OutputBuffer::kMaxReserve, static_cast<char>('A' + round + i % 20));
            sink.out().append(piece);
            expected += piece;
        }
        EXPECT_EQ(sink.text(), expected);
    }
}

TEST(BlockSink, BlocksAThreadGaveBackServeTheNextThread) {
    // Free blocks belong to the process, not to the thread that used them:
    // a thread that has finished writing leaves nothing of its own behind.
    const char* first = nullptr;
    std::thread writer([&] {
        BlockText sink;
        first = sink.first_block();
        write_document(sink.out());
        EXPECT_EQ(sink.text(), expected_document());
    });
    writer.join();
    std::thread next([&] {
        BlockText sink;
        EXPECT_EQ(sink.first_block(), first);
        sink.out().append("next");
        EXPECT_EQ(sink.text(), "next");
    });
    next.join();
}

TEST(FdSink, StreamsTheSameTextThroughOneSmallBuffer) {
    TempFile file;
    ks::json::FdSink sink(file.fd(), 1);  // raised to the least it may hold
    write_document(sink.out());
    sink.flush();
    EXPECT_EQ(sink.out().window().end - sink.out().window().begin,
              static_cast<std::ptrdiff_t>(OutputBuffer::kMaxReserve));
    EXPECT_EQ(file.contents(), expected_document());
}

TEST(FdSink, RefusesAReserveBeyondItsBuffer) {
    TempFile file;
    ks::json::FdSink sink(file.fd());
    EXPECT_THROW(sink.out().reserve(OutputBuffer::kMaxReserve + 1), std::length_error);
}

TEST(FdSink, ReportsAFailedWrite) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ks::json::FdSink sink(ends[0]);  // the reading end cannot be written
    sink.out().append("text");
    EXPECT_THROW(sink.flush(), std::system_error);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
