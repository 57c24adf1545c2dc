#include "json/block_sink.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
    // Back in the order move_to() gives them.
    if (current_ == nullptr) return;
    BlockPool& blocks = pool();
    blocks.give(current_);
    for (auto it = filled_.rbegin(); it != filled_.rend(); ++it) blocks.give(it->block);
}

Window BlockSink::grow(void* self, Window current, std::size_t /*need: at most a block*/) {
    auto* sink = static_cast<BlockSink*>(self);
    const auto used = static_cast<std::size_t>(current.cursor - current.begin);
    char* block = pool().take();
    try {
        sink->filled_.push_back({sink->current_, used});
    } catch (...) {
        pool().give(block);
        throw;
    }
    sink->filled_size_ += used;
    sink->current_ = block;
    return {block, block, block + kBlockSize};
}

// Last block first: the first blocks go back last, so that they are taken
// first next time, and the pool, when full, frees the later ones.
void BlockSink::move_to(char* dest, const Window& last) {
    BlockPool& blocks = pool();
    std::size_t offset = filled_size_;
    std::memcpy(dest + offset, last.begin, static_cast<std::size_t>(last.cursor - last.begin));
    blocks.give(std::exchange(current_, nullptr));
    for (auto it = filled_.rbegin(); it != filled_.rend(); ++it) {
        offset -= it->size;
        std::memcpy(dest + offset, it->block, it->size);
        blocks.give(it->block);
    }
    filled_.clear();
}

}  // namespace ks::json
