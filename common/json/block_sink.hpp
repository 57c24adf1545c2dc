// A sink for text bound for a new object whose size is not known in advance:
// the text goes into blocks of memory that the process keeps from one call to
// the next, and is copied once into the object made at its exact size.
//
// Memory fresh from the system costs a page fault per page, far more than a
// copy, so free blocks are kept for the next writer. They are kept once for
// the whole process, not per thread: a pool of idle threads that each wrote
// a large text then holds no more than the host's own writer would. Blocks
// are mapped and unmapped directly, past the allocator, so that neither
// taking nor dropping them moves its thresholds or leaves memory in a
// thread's arena.
#pragma once

#include <cstddef>
#include <vector>

#include "json/output_buffer.hpp"

namespace ks::json {

class BlockSink {
public:
    // A block holds the largest reserve; the process keeps kKeptBlocks free ones.
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    static constexpr std::size_t kKeptBlocks = 16;
    static_assert(kBlockSize >= OutputBuffer::kMaxReserve);

    BlockSink();
    ~BlockSink();
    BlockSink(const BlockSink&) = delete;
    BlockSink& operator=(const BlockSink&) = delete;

    // The first block, empty; give it to an OutputBuffer with &BlockSink::grow.
    Window window() const { return {current_, current_, current_ + kBlockSize}; }

    // Moves on to a fresh block; throws std::bad_alloc.
    static Window grow(void* self, Window current, std::size_t need);

    // The size of the text whose last block ends at `last`, the writer's
    // final window.
    std::size_t size(const Window& last) const { return filled_size_ + static_cast<std::size_t>(last.cursor - last.begin); }

    // Copies the text into `dest`, which has room for size(last) bytes, and
    // empties the sink. Each block goes back as soon as it is copied, so
    // that a large text is not held twice: past the blocks the process
    // keeps, each is unmapped on the way.
    void move_to(char* dest, const Window& last);

private:
    struct Filled {
        char* block;
        std::size_t size;
    };

    char* current_;               // the block being written, null once moved
    std::vector<Filled> filled_;  // the blocks before it, in order
    std::size_t filled_size_ = 0;
};

}  // namespace ks::json
