#include "json/block_sink.hpp"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace ks::json {
namespace {

char* map_block() {
    void* block = mmap(nullptr, BlockSink::kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(block);
}

void unmap_block(char* block) noexcept { munmap(block, BlockSink::kBlockSize); }

// The blocks no writer is using, for every thread. A writer takes what it
// needs and gives it back, so a writer nested inside another one (through a
// hook) simply takes other blocks. Slots rather than a lock: nothing to
// hold across a fork, and nothing to wait for.
class FreeBlocks {
public:
    char* take() {
        for (auto& slot : slots_) {
            if (slot.load(std::memory_order_relaxed) == nullptr) continue;
            if (char* block = slot.exchange(nullptr, std::memory_order_acquire)) return block;
        }
        return map_block();
    }

    // Into the first empty slot, so that blocks given back in a text's order
    // are taken in that order next time; unmapped when every slot is full.
    void give(char* block) noexcept {
        for (auto& slot : slots_) {
            char* empty = nullptr;
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) {
                return;
            }
        }
        unmap_block(block);
    }

private:
    std::array<std::atomic<char*>, BlockSink::kKeptBlocks> slots_{};
};

// Constant-initialised and trivially destroyed: usable from any thread at
// any time, including while the process exits.
constinit FreeBlocks free_blocks;

}  // namespace

BlockSink::BlockSink() : current_(free_blocks.take()) {}

BlockSink::~BlockSink() {
    if (current_ == nullptr) return;
    for (const Filled& filled : filled_) free_blocks.give(filled.block);
    free_blocks.give(current_);
}

Window BlockSink::grow(void* self, Window current, std::size_t /*need: at most a block*/) {
    auto* sink = static_cast<BlockSink*>(self);
    const auto used = static_cast<std::size_t>(current.cursor - current.begin);
    char* block = free_blocks.take();
    try {
        sink->filled_.push_back({sink->current_, used});
    } catch (...) {
        free_blocks.give(block);
        throw;
    }
    sink->filled_size_ += used;
    sink->current_ = block;
    return {block, block, block + kBlockSize};
}

// First block first: the first blocks fill the first free slots, where the
// next writer looks first, and the later ones, when the slots are full, go.
void BlockSink::move_to(char* dest, const Window& last) {
    for (const Filled& filled : filled_) {
        std::memcpy(dest, filled.block, filled.size);
        dest += filled.size;
        free_blocks.give(filled.block);
    }
    filled_.clear();
    std::memcpy(dest, last.begin, static_cast<std::size_t>(last.cursor - last.begin));
    free_blocks.give(std::exchange(current_, nullptr));
}

}  // namespace ks::json
