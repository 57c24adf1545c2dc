#include "json/block_sink.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ks::json {
namespace {

// The blocks this thread is not using. A writer takes what it needs and
// gives it back, so a writer nested inside another one (through a hook)
// simply takes other blocks.
class BlockPool {
public:
    BlockPool() { free_.reserve(BlockSink::kKeptBlocks); }
    ~BlockPool() {
        for (char* block : free_) std::free(block);
    }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    char* take() {
        if (!free_.empty()) {
            char* block = free_.back();
            free_.pop_back();
            return block;
        }
        auto* block = static_cast<char*>(std::malloc(BlockSink::kBlockSize));
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }

    // Never allocates: the room for kKeptBlocks is reserved up front. When
    // the pool is full, the one at the bottom, which would be taken last, goes.
    void give(char* block) noexcept {
        if (free_.size() == BlockSink::kKeptBlocks) {
            std::free(free_.front());
            free_.erase(free_.begin());
        }
        free_.push_back(block);
    }

private:
    std::vector<char*> free_;
};

BlockPool& pool() {
    thread_local BlockPool blocks;
    return blocks;
}

}  // namespace

BlockSink::BlockSink() : current_(pool().take()) {}

BlockSink::~BlockSink() {
    // Back in reverse, so that the first block is taken first next time
    // and the last ones are those freed when the pool is full.
    BlockPool& blocks = pool();
    blocks.give(current_);
    for (auto it = filled_.rbegin(); it != filled_.rend(); ++it) blocks.give(it->block);
}

Window BlockSink::grow(void* self, Window current, std::size_t /*need: at most a block*/) {
    auto* sink = static_cast<BlockSink*>(self);
    const auto used = static_cast<std::size_t>(current.cursor - current.begin);
    sink->filled_.reserve(sink->filled_.size() + 1);
    char* block = pool().take();
    sink->filled_.push_back({sink->current_, used});
    sink->filled_size_ += used;
    sink->current_ = block;
    return {block, block, block + kBlockSize};
}

void BlockSink::copy_to(char* dest, const Window& last) const {
    for (const Filled& f : filled_) {
        std::memcpy(dest, f.block, f.size);
        dest += f.size;
    }
    std::memcpy(dest, last.begin, static_cast<std::size_t>(last.cursor - last.begin));
}

}  // namespace ks::json
